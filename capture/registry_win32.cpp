// The registry's platform: window test, process heap and critical section.
#include "registry.h"

#include "../module/handles.h"

bool RegistryWindowExists(uint32_t window) {
  return IsWindow(WindowFromValue(window)) != 0;
}
void* RegistryAlloc(RegistryHeap heap, size_t size) { return HeapAlloc(heap, 0, size); }
void RegistryFree(RegistryHeap heap, void* block) { HeapFree(heap, 0, block); }
void RegistryEnter(RegistryLock* lock) { EnterCriticalSection(lock); }
void RegistryLeave(RegistryLock* lock) { LeaveCriticalSection(lock); }
void RegistryLockStart(RegistryLock* lock) { InitializeCriticalSection(lock); }
void RegistryLockStop(RegistryLock* lock) { DeleteCriticalSection(lock); }
