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
  StartKeeper();
  StartIme();
  moduleInstance = instance;
  // Every process registers the same number; the first one publishes it.
  if (shared.hookMessage == 0)
    PublishOnce(reinterpret_cast<volatile LONG*>(&shared.hookMessage),
                static_cast<LONG>(RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME)));
  if (!StartCapture()) return FALSE;
  StartButton({ReadWindowShareState, ChangeWindowShareState});
  StartNotify();
  return TRUE;
}

// What detach cannot give back (a window under a procedure on top of ours,
// a frame of the library on another thread) keeps the library: it pins
// itself and frees nothing that such a call could still use.
// At the end of the process (reserved not null) the other threads are gone
// already, whatever frames of the library they were in: nothing is waited
// for then.
static BOOL Detach(bool processEnds) {
  Trace("Process Detach\n");
  KeeperDetachBegins();
  StopIme();
  bool reached = ReleaseAllWindows();
  StopOverlays();
  if (reached) {
    PinLibrary();
    Trace("Staying loaded: a window subclassed over WindowProc can still call it");
    return TRUE;
  }
  if (!processEnds && !KeeperMayFree()) return TRUE;
  StopButton();
  StopCapture();
  StopNotify();
  StopHostMark();
  StopKeeper();
  return TRUE;
}

// A thread's start and end are seen (a thread that ends takes its captured
// windows with it, and their holds must go), before the trace, which stays
// the trace of the process's attach and detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_THREAD_DETACH) CaptureThreadEnds();
  if (reason == DLL_THREAD_ATTACH || reason == DLL_THREAD_DETACH) return TRUE;
  Trace("DllMain: ************************The reason for call; %d", reason);
  if (reason == DLL_PROCESS_DETACH) return Detach(reserved != nullptr);
  if (reason == DLL_PROCESS_ATTACH) return Attach(instance);
  return TRUE;
}
