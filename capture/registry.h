// The per-process registry of subclassed windows: a list sorted by descending
// handle value, fed from a pool of fixed-size heap blocks under one lock.
// Plain list logic over 32-bit handle values; the platform supplies only the
// window test, the heap and the lock, so it also builds without Windows.
#ifndef TOVANA_REGISTRY_H
#define TOVANA_REGISTRY_H

#include <stddef.h>
#include <stdint.h>

#include "../module/handles.h"

#if defined(_WIN32)
#include <windows.h>
typedef LRESULT(WINAPI* CallProcFn)(WNDPROC, HWND, UINT, WPARAM, LPARAM);
// SetWindowLongA/W, or in the 64-bit twin SetWindowLongPtrA/W (procslot.h).
typedef LONG_PTR(WINAPI* SetLongFn)(HWND, int, LONG_PTR);
typedef HANDLE RegistryHeap;
typedef SRWLOCK RegistryLock;
typedef HHOOK RegistryHook;
typedef WNDPROC RegistryProc;
#else
#include <pthread.h>
typedef void* CallProcFn;
typedef void* SetLongFn;
typedef void* RegistryHeap;
typedef pthread_mutex_t RegistryLock;
typedef void* RegistryHook;
typedef void* RegistryProc;
#endif

struct SubclassData {
  SubclassData* next;
  uint32_t window;
  RegistryProc oldProc;
  int32_t shareState;
  RegistryHook hook;
  CallProcFn callProc;
  SetLongFn setLong;
};

#if defined(_WIN32)
inline HWND WindowOf(const SubclassData* entry) { return WindowFromValue(entry->window); }
#endif

enum { ENTRIES_PER_BLOCK = 144 };

struct SubclassBlock {
  SubclassBlock* link;
  SubclassData entries[ENTRIES_PER_BLOCK];
};

// The lock starts unlocked in a zero-initialised registry (SRWLOCK_INIT is
// all zeros, as is the stand-in's mutex initialiser): no start, no stop.
struct SubclassRegistry {
  SubclassData* entries;
  SubclassData* freeEntries;
  SubclassBlock* blocks;
  RegistryHeap heap;
  RegistryLock lock;
};

extern SubclassRegistry subclassRegistry;

SubclassData* FindSubclassData(uint32_t window);
SubclassData* FindOrAddSubclassData(uint32_t window);
bool PurgeSubclassData();
void GrowSubclassPool();
void FreeSubclassPool();

// Supplied by the platform layer (or by a test).
bool RegistryWindowExists(uint32_t window);
void* RegistryAlloc(RegistryHeap heap, size_t size);
void RegistryFree(RegistryHeap heap, void* block);
void RegistryEnter(RegistryLock* lock);
void RegistryLeave(RegistryLock* lock);

#endif
