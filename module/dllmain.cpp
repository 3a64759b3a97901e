// Module entry: each subsystem starts at attach and stops at detach, in this
// order. Detach gives every window that still runs WindowProc its own
// procedure back before the code it points to goes away. The only file of
// module/ that knows the subsystems: it composes them, and nothing depends
// on it.
#include "module.h"

#include "../button/button.h"
#include "../button/overlay.h"
#include "../capture/capture.h"
#include "../host/host.h"
#include "../ime/ime.h"

static BOOL Attach(HINSTANCE instance) {
  Trace("Process Attach\n");
  nextHook = nullptr;
  StartKeeper(WindowReachedFromOutside);
  StartIme();
  moduleInstance = instance;
  DisableThreadLibraryCalls(instance);
  // Every process registers the same number; the first one publishes it.
  if (shared.hookMessage == 0)
    PublishOnce(reinterpret_cast<volatile LONG*>(&shared.hookMessage),
                static_cast<LONG>(RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME)));
  if (!StartCapture()) return FALSE;
  StartNotify();
  return TRUE;
}

static BOOL Detach() {
  Trace("Process Detach\n");
  KeeperDetachBegins();
  StopIme();
  ReleaseAllWindows();
  StopOverlays();
  StopButton();
  StopCapture();
  StopNotify();
  StopKeeper();
  return TRUE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  Trace("DllMain: ************************The reason for call; %d", reason);
  if (reason == DLL_PROCESS_DETACH) return Detach();
  if (reason == DLL_PROCESS_ATTACH) return Attach(instance);
  return TRUE;
}
