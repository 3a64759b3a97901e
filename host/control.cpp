// The host's control functions: each stores one value and returns.
#include "host.h"

#include "../module/module.h"

extern "C" {

HWND __cdecl TovanaSetMainWindow(HWND window) {
  HWND previous = WindowFromValue(shared.mainWindow);
  Trace("Setting MainWindow to %x", window);
  shared.mainWindow = HandleValue(window);
  SetLastError(MirrorToCompanion());
  return previous;
}

int __cdecl TovanaSetGlobalScreenShareState(int state) {
  Trace("Setting the global state to %d", state);
  shared.globalShareState = state;
  SetLastError(MirrorToCompanion());
  return state;
}

HHOOK __cdecl TovanaSetHookHandle(HHOOK hook) {
  Trace("***************************************HOOK set from IME as well");
  nextHook = hook;
  SetLastError(0);
  return hook;
}

int __cdecl TovanaGetButtonStateInfo(void) {
  SetLastError(0);
  return 0;
}
}
