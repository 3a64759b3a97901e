// The library's way into a target thread: after each sent message, capture
// the windows the host asked for (and, in follow mode, the thread's new and
// activated windows), or release one.
#include "subclass.h"

#include "../button/overlay.h"

volatile LONG followNewWindows;

static LRESULT Chain(int code, WPARAM wParam, LPARAM lParam) {
  HHOOK hook = nextHook;
  if (hook) return CallNextHookEx(hook, code, wParam, lParam);
  Trace("NULL HOOK");
  return 0;
}

static bool Captures(const CWPRETSTRUCT* m, UINT hookMessage) {
  switch (m->message) {
    case WM_CREATE:
    case WM_INITDIALOG: return followNewWindows != 0;
    case WM_ACTIVATE: return m->wParam != 0 && followNewWindows != 0;
    case WM_CANCELMODE: return true;
    default:
      return m->message == hookMessage && (m->wParam == TOVANA_CAPTION_ON || m->wParam == TOVANA_CAPTION_ON_FOLLOW);
  }
}

// A capture never waits for another thread. While this thread waited for a
// busy one (a frame repaint waits up to REPAINT_TIMEOUT_MS), it would handle
// the sent messages queued behind the one in hand, the host's release of this
// very window among them; once the wait ended, the platform would go on to
// the next hook of the library on this thread (one for each window hooked
// here), which handles the message in hand once more and captures the
// released window again. So a window of another thread (the one that was
// current, which may belong to any process) gets its repaint request queued
// instead; a window of this thread is repainted at once, as before.
static void RepaintWithoutWaiting(HWND window) {
  if (!window || !IsWindow(window)) return;
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
    RepaintFrame(window);
  else
    SendNotifyMessageA(window, WM_NCPAINT, 1, 0);
}

// A capture that had to wait for the loader (SubclassWindow) still records
// the request's hook and follow mode at once, and does the rest at a later
// message of the window (request null).
static void Capture(HWND window, const CWPRETSTRUCT* request, UINT hookMessage) {
  HWND old = WindowFromValue(shared.currentWindow);
  if (!window || !IsWindow(window)) {
    Trace("%x NOT A WINDOW *******", window);
    return;
  }
  bool now = SubclassWindow(window);
  if (now) ChooseButtonPath(window);
  if (request && request->message == hookMessage) RecordRequestHook(window, reinterpret_cast<HHOOK>(request->lParam));
  if (request && request->wParam == TOVANA_CAPTION_ON_FOLLOW) followNewWindows = 1;
  if (!now) return;
  HWND current = WindowFromValue(shared.currentWindow);
  if (current != old && old) {
    Trace("Erasing Old window: %x", old);
    RepaintWithoutWaiting(old);
  }
  SendMessageA(window, shared.controlMessage, TOVANA_CTRL_REDRAW_BUTTON, 0);
  // A frame that the compositor draws shows nothing painted into it, and the
  // overlay's own redraw came just above: only a frame with the button in
  // it is repainted.
  if (!HasOverlay(current)) RepaintWithoutWaiting(current);
}

void TurnCaptionOff(HWND window) {
  Trace("TOVANA TURN CAPTION OFF");
  SetFocus(nullptr);
  UnSubclassWindow(window);
  TovanaUnHook(window);
}

// The messages HandleHook acts on or traces: the five system ones below, and
// the host's registered one, whose number lies in the registered range (or
// is 0 where its registration failed). Everything else (nearly every message
// of a hooked thread) is decided from its number alone, before any other
// read.
static inline bool MayConcernHook(UINT message) {
  const uint32_t low = 1u << WM_CREATE | 1u << WM_ACTIVATE | 1u << WM_KILLFOCUS | 1u << WM_CANCELMODE;
  static_assert(WM_CANCELMODE < 32, "the low messages fit one word");
  if (message >= 32) return message == WM_INITDIALOG || message >= 0xC000;
  return ((low >> message) & 1) || (message == 0 && shared.hookMessage == 0);
}

// Out of line: the procedure's own path for a message it does not concern
// itself with stays a few instructions with a small frame.
NOT_INLINED static LRESULT HandleHook(int code, WPARAM wParam, LPARAM lParam) {
  const CWPRETSTRUCT* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  UINT hookMessage = shared.hookMessage;
  UINT message = m->message;
  if (message == WM_CREATE || message == WM_ACTIVATE || message == WM_KILLFOCUS || message == WM_CANCELMODE ||
      message == hookMessage)
    Trace("Receiving message for %x : %x lParam: %x, wParam: %x TOVANA_CAPTION: %x", m->hwnd, message, m->lParam,
          m->wParam, hookMessage);
  // Only what the hook acts on is counted as a frame (module/keeper.cpp):
  // it may wait, and release the window it acts on. A message passed by
  // does neither, and runs while the platform calls a hook of this
  // library, which keeps it loaded for the call.
  char marker = 0;
  if (Captures(m, hookMessage)) {
    EnterLibraryFrame(&marker);
    Capture(m->hwnd, m, hookMessage);
    LeaveLibraryFrame(&marker);
  } else if (m->message == hookMessage && m->wParam == TOVANA_CAPTION_OFF) {
    EnterLibraryFrame(&marker);
    TurnCaptionOff(m->hwnd);
    LeaveLibraryFrame(&marker);
  } else if (subclassRegistry.pendingCaptures != 0 && message != WM_DESTROY && message != WM_NCDESTROY) {
    // A capture that waited for the loader, at the window's next message
    // (but not at its last ones: WindowProc put in then would never see the
    // window's end).
    EnterLibraryFrame(&marker);
    if (CapturePending(m->hwnd)) Capture(m->hwnd, nullptr, hookMessage);
    LeaveLibraryFrame(&marker);
  }
  return Chain(code, wParam, lParam);
}

extern "C" LRESULT CALLBACK TovanaWindowCaptionHookProc(int code, WPARAM wParam, LPARAM lParam) {
  const CWPRETSTRUCT* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  // While a capture waits for the loader (SubclassWindow), every message
  // may be the window's next.
  if (code == HC_ACTION && m && (MayConcernHook(m->message) || subclassRegistry.pendingCaptures != 0))
    return HandleHook(code, wParam, lParam);
  return Chain(code, wParam, lParam);
}
