// The host's requests for a window of another application.
#include "host.h"

#include "../module/module.h"

// Each message of a request waits at most TOVANA_REQUEST_TIMEOUT_MS for the
// target (and not at all for a thread the platform considers hung), so a hung
// target cannot hold the host. The messages are still sent messages, from one
// thread, so they reach the window in the order given.
//
// A handle that names no window is not sent to: the platform takes some such
// values (HWND_BROADCAST, HWND_TOPMOST) to mean every top-level window.
static LRESULT Request(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(window)) return 0;
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, TOVANA_REQUEST_TIMEOUT_MS, &answer);
  return static_cast<LRESULT>(answer);
}

extern "C" {

LRESULT __cdecl TovanaSetHookWindow(HWND window, BOOL follow) {
  LRESULT routed;
  if (RouteToCompanion(ROUTE_SET_HOOK, window, follow, &routed)) return routed;
  shared.globalShareState = SHARING_ON;
  Trace("TOVANA SETHOOKWINDOW: Setting HookWindow to %x", window);
  DWORD thread = GetWindowThreadProcessId(window, nullptr);
  // Thread 0 would ask for a hook on every thread of the desktop; a window
  // that names no thread gets no hook and no request, and answers 0 as a
  // request to a missing window would.
  if (thread == 0) return 0;
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROCRET, TovanaWindowCaptionHookProc, moduleInstance, thread);
  WPARAM code = (follow & 0xFF) ? TOVANA_CAPTION_ON_FOLLOW : TOVANA_CAPTION_ON;
  return Request(window, shared.hookMessage, code, reinterpret_cast<LPARAM>(hook));
}

LRESULT __cdecl TovanaUnHookWindow(HWND window) {
  LRESULT routed;
  if (RouteToCompanion(ROUTE_UNHOOK, window, FALSE, &routed)) return routed;
  Trace("TOVANAUNHOOKWINDOW:****");
  Request(window, WM_CANCELMODE, 0, 0);
  Request(window, WM_KILLFOCUS, 0, 0);
  Trace("TOVANAUNHOOKWINDOW: Sending CAPTION_OFF message for %x", window);
  return Request(window, shared.hookMessage, TOVANA_CAPTION_OFF, 0);
}
}
