// Module entry: each subsystem starts at attach and stops at detach, in this
// order. Detach gives every window that still runs WindowProc its own
// procedure back before the code it points to goes away.
#include "module.h"

#include "../button/button.h"
#include "../capture/capture.h"
#include "../host/host.h"
#include "../ime/ime.h"

SHARED_SECTION volatile SharedState shared = {0, 0, SHARING_ON, 0, 0, 0, 2};

HINSTANCE moduleInstance;
HHOOK nextHook;

// Not sent to a handle that names no window: some such values
// (HWND_BROADCAST, HWND_TOPMOST) would reach every top-level window.
LRESULT RepaintFrame(HWND window) {
  if (!IsWindow(window)) return 0;
  return SendMessageTimeoutA(window, WM_NCPAINT, 1, 0, SMTO_ABORTIFHUNG, REPAINT_TIMEOUT_MS, nullptr);
}

static BOOL Attach(HINSTANCE instance) {
  Trace("Process Attach\n");
  nextHook = nullptr;
  StartKeeper();
  StartIme();
  moduleInstance = instance;
  DisableThreadLibraryCalls(instance);
  if (shared.hookMessage == 0) shared.hookMessage = RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME);
  if (!StartCapture()) return FALSE;
  StartNotify();
  return TRUE;
}

// What detach cannot give back (a window under a procedure on top of ours,
// a frame of the library on another thread) keeps the library: it pins
// itself and frees nothing that such a call could still use.
static BOOL Detach() {
  Trace("Process Detach\n");
  KeeperDetachBegins();
  StopIme();
  bool reached = ReleaseAllWindows();
  if (reached) {
    HMODULE self;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&RepaintFrame), &self);
    Trace("Staying loaded: a window subclassed over WindowProc can still call it");
    return TRUE;
  }
  if (!KeeperMayFree()) return TRUE;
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

#ifdef TOVANA_DIAGNOSTIC
void Trace(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  wvsprintfA(line, format, args);
  va_end(args);
  OutputDebugStringA(line);
}
#endif
