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
// A slim lock, like every lock of the library: nothing to start or stop, so
// a forced unload that leaves a frame running never meets a deleted lock.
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

// The first two flags fill what would be padding after the 32-bit values in
// the 64-bit twin.
struct SubclassData {
  SubclassData* next;
  uint32_t window;
  // 1 while the window's procedure chain holds WindowProc and the library
  // counts a hold for it (module/keeper.cpp); such an entry is never purged.
  int32_t holding;
  RegistryProc oldProc;
  int32_t shareState;
  // 1 once the window was released while someone else's procedure sat on
  // top of WindowProc: WindowProc passes everything on until it is on top
  // again, and gives the window its own procedure back then.
  int32_t releasePending;
  // 1 while the window waits to be captured at a later message: its capture
  // came while another thread held the loader's lock (HOLD_LATER,
  // module/keeper.cpp).
  int32_t capturePending;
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
  // How many entries have capturePending set: written under the lock, read
  // as a word without it (a hint, so that a thread's messages look for a
  // pending capture only while there is one).
  volatile int32_t pendingCaptures;
};

extern SubclassRegistry subclassRegistry;

// An entry is used only inside the registry's lock, the way the platform
// uses its own window records: a caller gets a copy, or has its change run
// under the lock, and never holds a pointer to an entry once the lock is
// left (another thread may recycle the entry for another window then). A
// change must not wait, send, or call anything that may: it runs under the
// lock. (The list operations that hand out pointers are registry_list.h's,
// for the registry itself and its tests.)
typedef void (*EntryChange)(SubclassData* entry, void* context);

// A copy of the window's entry; false when the window has none.
bool ReadSubclassData(uint32_t window, SubclassData* copy);
// Runs the change on the window's entry, if it has one, then copies the
// entry out (copy may be null); false when the window has none.
bool ChangeSubclassData(uint32_t window, EntryChange change, void* context, SubclassData* copy);
// The same, adding the window's entry first when it has none (a new entry
// is SHARED with nothing else set); false when no entry could be had.
bool AddSubclassData(uint32_t window, EntryChange change, void* context, SubclassData* copy);
// An EntryChange: sets (context non-null) or clears the entry's
// capturePending, keeping the registry's count.
void SetCapturePending(SubclassData* entry, void* pending);
// Entries that still count a hold for a window that no longer exists give
// it up; how many did.
int TakeGoneHolds();
void FreeSubclassPool();

// Supplied by the platform layer (or by a test).
bool RegistryWindowExists(uint32_t window);
void* RegistryAlloc(RegistryHeap heap, size_t size);
void RegistryFree(RegistryHeap heap, void* block);
void RegistryEnter(RegistryLock* lock);
void RegistryLeave(RegistryLock* lock);

#endif
