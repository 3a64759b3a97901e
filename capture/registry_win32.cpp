// The registry's platform: window test, process heap and critical section.
#include "registry.h"

bool RegistryWindowExists(uint32_t window) {
  return IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(window))) != 0;
}
void* RegistryAlloc(RegistryHeap heap, size_t size) { return HeapAlloc(heap, 0, size); }
void RegistryFree(RegistryHeap heap, void* block) { HeapFree(heap, 0, block); }
void RegistryEnter(RegistryLock* lock) { EnterCriticalSection(lock); }
void RegistryLeave(RegistryLock* lock) { LeaveCriticalSection(lock); }
