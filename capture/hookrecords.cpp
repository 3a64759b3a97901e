// The hook under which each window was hooked, recorded in the target
// process so that taking the button off removes exactly that hook.
#include "subclass.h"

// 0 and all bits set both mean that no hook is recorded.
static bool Recorded(HHOOK hook) { return hook && hook != reinterpret_cast<HHOOK>(~static_cast<uintptr_t>(0)); }

bool HasRecordedHook(const SubclassData* entry) { return Recorded(entry->hook); }

struct HookRecord {
  HHOOK hook;
  void* where;
};
static void WriteHook(SubclassData* e, void* record) {
  HookRecord* r = static_cast<HookRecord*>(record);
  e->hook = r->hook;
  r->where = e;
}
// Takes the recorded hook out of the entry, for the caller to remove.
static void TakeHook(SubclassData* e, void* hook) {
  *static_cast<HHOOK*>(hook) = e->hook;
  if (Recorded(e->hook)) e->hook = nullptr;
}

extern "C" {

// The result is the entry's address as the export has always answered it:
// a token, non-null when the window has an entry, never used as a pointer.
void* __cdecl TovanaSetHookHandleAndThread(HWND window, HHOOK hook, DWORD) {
  Trace("Setting Hook to:  %x", hook);
  nextHook = hook;
  HookRecord record = {hook, nullptr};
  ChangeSubclassData(HandleValue(window), WriteHook, &record, nullptr);
  return record.where;
}

// The record is cleared with the hook: a handle kept after its hook is gone
// may name another hook later, which the next request for the window would
// then remove.
LRESULT __cdecl TovanaUnHook(HWND window) {
  HHOOK hook = nullptr;
  if (ChangeSubclassData(HandleValue(window), TakeHook, &hook, nullptr)) {
    Trace("Unhooking %x", window);
    if (Recorded(hook)) {
      UnhookWindowsHookEx(hook);
      Trace("Unhooking successful");
    }
  }
  return RepaintFrame(window);
}
}

// Every request installs a hook of its own on the window's thread, and each
// hook of the library runs the caption hook once more for every later sent
// message of that thread: measured under Wine, a sent message cost 56 µs
// after one request, 275 µs after 10 and 553 µs after 100 (it levels off
// beyond about 25 hooks), and the release removed only the last hook. A
// window keeps one: the hook of its latest request is recorded, and the hook
// recorded before it, which nothing would remove any more, goes. The thread
// keeps a hook of the library all the while (the new one), so windows
// captured under the old one are still reached by later requests.
//
// A request that carried no hook (the host could not install one, and an
// earlier hook of the library brought it) leaves the recorded hook in place,
// so that taking the button off still removes it.
void RecordRequestHook(HWND window, HHOOK hook) {
  SubclassData entry;
  bool listed = ReadSubclassData(window, &entry);
  HHOOK older = listed ? entry.hook : nullptr;
  TovanaSetHookHandleAndThread(window, hook, GetWindowThreadProcessId(window, nullptr));
  if (!listed || !Recorded(older) || older == hook) return;
  if (!hook) {
    HookRecord keep = {older, nullptr};
    ChangeSubclassData(HandleValue(window), WriteHook, &keep, nullptr);
    return;
  }
  UnhookWindowsHookEx(older);
}
