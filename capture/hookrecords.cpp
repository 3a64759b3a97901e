// The hook under which each window was hooked, recorded in the target
// process so that taking the button off removes exactly that hook.
#include "subclass.h"

extern "C" {

void* __cdecl TovanaSetHookHandleAndThread(HWND window, HHOOK hook, DWORD) {
  Trace("Setting Hook to:  %x", hook);
  nextHook = hook;
  SubclassData* entry = FindSubclassData(window);
  if (entry) entry->hook = hook;
  return entry;
}

LRESULT __cdecl TovanaUnHook(HWND window) {
  SubclassData* entry = FindSubclassData(window);
  if (entry) {
    Trace("Unhooking %x", window);
    HHOOK hook = entry->hook;
    if (hook && hook != reinterpret_cast<HHOOK>(~static_cast<uintptr_t>(0))) {
      UnhookWindowsHookEx(hook);
      Trace("Unhooking successful");
    }
  }
  return RepaintFrame(window);
}
}
