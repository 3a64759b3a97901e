// The host's control functions: each stores one value and returns.
#include "host.h"

#include "../companion/protocol.h"
#include "../module/module.h"

// This host's mark (protocol.h), or null.
static HANDLE volatile hostMark;

void MarkHost() {
  if (hostMark || InCompanion()) return;
  WCHAR name[64];
  wsprintfW(name, L"%s%lu", TOVANA_HOST_MARK_PREFIX, GetCurrentProcessId());
  HANDLE mark = CreateEventW(nullptr, TRUE, FALSE, name);
  if (mark && InterlockedCompareExchangePointer(const_cast<PVOID*>(&hostMark), mark, nullptr) != nullptr)
    CloseHandle(mark);
}

void StopHostMark() {
  if (HANDLE mark = InterlockedExchangePointer(const_cast<PVOID*>(&hostMark), nullptr)) CloseHandle(mark);
}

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
  // Every button of this host goes with it.
  if (state == SHARING_OFF) StopHostMark();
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
