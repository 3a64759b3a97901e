// The test-only queries of tovana-target.exe (target_probes.h).
#include <windows.h>

#include "target_probes.h"
#include "tovanahook.h"

// The registry's pool block, seen from outside: a link and 144 entries of
// ten fields (a link, the window and the hold flag as two 32-bit values,
// the old procedure, the share state and the pending-release flag as two
// 32-bit values, the pending-capture flag in an address's room, the hook
// and two function addresses). Nothing else in the sample allocates that
// size.
enum { POOL_BLOCK_BYTES = sizeof(void*) + 144 * (6 * sizeof(void*) + 2 * 8) };

static LRESULT UnHookRecorded(HWND window) {
  typedef LRESULT(__cdecl * UnHookFn)(HWND);
  HMODULE library = GetModuleHandleA(TOVANA_LIBRARY_FILE);
  FARPROC p = library ? GetProcAddress(library, "TovanaUnHook") : nullptr;
  if (!p) return 0;
  reinterpret_cast<UnHookFn>(reinterpret_cast<void (*)()>(p))(window);
  return 1;
}

static LRESULT CountPoolBlocks() {
  HANDLE heap = GetProcessHeap();
  PROCESS_HEAP_ENTRY entry = {};
  LRESULT count = 0;
  if (!HeapLock(heap)) return -1;
  while (HeapWalk(heap, &entry))
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) && entry.cbData == POOL_BLOCK_BYTES) ++count;
  HeapUnlock(heap);
  return count;
}

// The loader's DLL notifications (ntdll), declared here as documented.
struct UnloadedDll {
  ULONG flags;
  const void* fullName;
  const void* baseName;
  void* base;
  ULONG size;
};
typedef VOID(CALLBACK* DllNotification)(ULONG reason, const UnloadedDll* data, void* context);
typedef LONG(NTAPI* RegisterDllNotification)(ULONG flags, DllNotification callback, void* context, void** cookie);
enum { DLL_UNLOADED = 2 };

// Runs on the unloading thread, under the loader lock, after the library's
// detach: an event is all it touches.
static VOID CALLBACK LibraryUnloaded(ULONG reason, const UnloadedDll* data, void* base) {
  if (reason != DLL_UNLOADED || !data || data->base != base) return;
  char name[64];
  wsprintfA(name, TARGET_LIBRARY_GONE_EVENT, GetCurrentProcessId());
  HANDLE gone = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
  if (!gone) return;
  SetEvent(gone);
  CloseHandle(gone);
}

static LRESULT WatchLibraryGone() {
  HMODULE library = GetModuleHandleA(TOVANA_LIBRARY_FILE);
  FARPROC p = GetProcAddress(GetModuleHandleA("ntdll.dll"), "LdrRegisterDllNotification");
  if (!library || !p) return 0;
  void* cookie = nullptr;
  auto registerNotification = reinterpret_cast<RegisterDllNotification>(reinterpret_cast<void (*)()>(p));
  return registerNotification(0, LibraryUnloaded, library, &cookie) == 0;
}

LRESULT TargetProbe(WPARAM query, LPARAM arg) {
  switch (query) {
    case QUERY_POOL_BLOCKS: return CountPoolBlocks();
    case QUERY_UNHOOK_RECORDED: return UnHookRecorded(reinterpret_cast<HWND>(arg));
    case QUERY_WATCH_LIBRARY_GONE: return WatchLibraryGone();
    default: return 0;
  }
}
