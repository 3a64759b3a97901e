// The procedure that subclassed windows run: keeps the caption button on the
// title bar while the window's own code paints the frame.
#include "../button/button.h"
#include "../button/overlay.h"
#include "subclass.h"

// Without a layout (the window's procedure destroyed the window while
// handling the message) nothing is excluded from the frame and nothing is
// drawn: the window's own handling goes on as if there were no button.
static LRESULT HandleNcPaint(const SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam) {
  Trace("HandleNcPaint");
  HWND window = WindowOf(entry);
  CaptionLayout layout;
  if (!ReadCaptionLayout(window, &layout)) return CallOldProc(entry, message, wParam, lParam);
  Rect b = ButtonScreenRect(layout);
  HRGN button = CreateRectRgn(b.left, b.top, b.right, b.bottom);
  HRGN result = CreateRectRgn(0, 0, 1, 1);
  if (wParam <= 1) {
    RECT wr;
    GetWindowRect(window, &wr);
    HRGN whole = CreateRectRgnIndirect(&wr);
    CombineRgn(result, whole, button, RGN_DIFF);
    DeleteObject(whole);
  } else {
    CombineRgn(result, reinterpret_cast<HRGN>(wParam), button, RGN_DIFF);
  }
  LRESULT answer = CallOldProc(entry, message, reinterpret_cast<WPARAM>(result), lParam);
  DeleteObject(result);
  DeleteObject(button);
  // The window's own painting may have run other messages: read it again.
  SubclassData now;
  if (ReadSubclassData(window, &now)) DrawButton(window, layout, now.shareState);
  return answer;
}

// Read afresh: the caller may have waited, and the window's state may have
// changed meanwhile.
static void RedrawButton(HWND window) {
  SubclassData entry;
  CaptionLayout layout;
  if (ReadSubclassData(window, &entry) && ReadCaptionLayout(window, &layout))
    DrawButton(window, layout, entry.shareState);
}

// What the button is told of the window: the copy this message works with.
static CapturedWindow Told(const SubclassData* entry) { return {WindowOf(entry), entry->shareState}; }

// The host may have taken the button away while this thread waited for it
// (unhooked the window inside its notification, or turned sharing off): the
// button is drawn again only if the window still runs WindowProc. The
// window is the one the click came to, named before the handler ran: after
// a wait its entry may serve another window. A click passed on had no wait.
// The handlers' own last traces therefore come before this redraw's
// "DrawButton for %x" (button/clicks.cpp says where).
static LRESULT Clicked(HWND window, const SubclassData* entry, ClickResult result, UINT message, WPARAM wParam,
                       LPARAM lParam) {
  switch (result) {
    case CLICK_PASS: return CallOldProc(entry, message, wParam, lParam);
    case CLICK_REDRAW:
      if (IsSubclassed(window)) RedrawButton(window);
      return 0;
    default: return 0;
  }
}

static LRESULT HandleSetText(const SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam, LONG style) {
  HWND window = WindowOf(entry);
  SetWindowLongA(window, GWL_STYLE, style & ~WS_VISIBLE);
  LRESULT answer = CallOldProc(entry, message, wParam, lParam);
  SetWindowLongA(window, GWL_STYLE, style);
  RepaintFrame(window);
  return answer;
}

static LRESULT HandleCloseAndDestroy(const SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam) {
  Trace("Handle Close and Destroy");
  return CallOldProc(entry, message, wParam, lParam);
}

static LRESULT HandleNaive(const SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam) {
  Trace("HandleNaive");
  HWND window = WindowOf(entry);
  LRESULT answer = CallOldProc(entry, message, wParam, lParam);
  RedrawButton(window);
  return answer;
}

// Released while a procedure sat on top of ours: everything passes on, and
// the window gets its own procedure back at the first message after ours is
// on top again.
static LRESULT PassReleased(const SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam) {
  GiveProcBack(WindowOf(entry));
  return CallOldProc(entry, message, wParam, lParam);
}

// A window whose frame the desktop compositor draws has its button in an
// overlay window (button/overlay.cpp): nothing is painted into its frame and
// its title bar has no button to click, so its messages go to its own
// procedure and the overlay follows what they did. The messages that can
// change a window's path come here for every window.
static LRESULT PassOnForOverlay(const SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = WindowOf(entry);
  LRESULT answer = entry->oldProc && IsWindow(window) ? CallOldProc(entry, message, wParam, lParam) : 0;
  FollowWindow(window, message, wParam);
  return answer;
}

enum { WM_UNDOCUMENTED_AE = 0x00AE, WM_CLASS_DEFINED_D00 = 0x0D00 };

// Returns true and the message's result when the dispatch table handles it.
static bool Dispatch(const SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam, LONG style, LRESULT* answer) {
  HWND window = WindowOf(entry);
  switch (message) {
    case WM_DESTROY:
      Trace(" WindowProc WM_DESTROY");
      *answer = HandleCloseAndDestroy(entry, message, wParam, lParam);
      return true;
    case WM_CLOSE:
    case WM_QUIT:
      Trace("#### WindowProc WM_CLOSE");
      *answer = HandleCloseAndDestroy(entry, message, wParam, lParam);
      return true;
    case WM_NCDESTROY:
      Trace("WindowProc WM_NCDESTORY");
      *answer = HandleCloseAndDestroy(entry, message, wParam, lParam);
      return true;
    case WM_SETTEXT: *answer = HandleSetText(entry, message, wParam, lParam, style); return true;
    case WM_NCPAINT: *answer = HandleNcPaint(entry, message, wParam, lParam); return true;
    case WM_MOUSEACTIVATE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      *answer = Clicked(window, entry, HandleButton(Told(entry), message, wParam, lParam), message, wParam, lParam);
      return true;
    case WM_PARENTNOTIFY: {
      WORD low = LOWORD(wParam);
      Trace("LOWORD %d", low);
      if (low != WM_LBUTTONDOWN && low != WM_LBUTTONDBLCLK) return false;
      *answer = Clicked(window, entry, HandleButtonForParent(Told(entry), wParam, lParam), message, wParam, lParam);
      return true;
    }
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_WINDOWPOSCHANGED:
    case WM_STYLECHANGED:
    case WM_DISPLAYCHANGE:
    case WM_NCACTIVATE:
    case WM_SYNCPAINT:
    case WM_UNDOCUMENTED_AE:
    case WM_SYSCOMMAND:
    case WM_CAPTURECHANGED:
    case WM_CLASS_DEFINED_D00: *answer = HandleNaive(entry, message, wParam, lParam); return true;
    default: return false;
  }
}

static LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(window)) {
    Trace("Unsubclassing at WindowProc entry");
    Trace("UnSubclassing %x", window);
    IsSubclassed(window);
    return 0;
  }
  // A copy, for the length of this message (registry.h).
  SubclassData copy;
  if (!ReadSubclassData(window, &copy)) {
    Trace("Unable to Locate %x", window);
    return 0;
  }
  const SubclassData* entry = &copy;
  if (entry->releasePending) return PassReleased(entry, message, wParam, lParam);
  if (shared.globalShareState == SHARING_OFF) {
    Trace("Getting a subclass window message fow hwnd: %x even though we should be unsubclassed. Unsubclass and return",
          window);
    ReleaseWindow(window);
    TovanaUnHook(window);
    return 0;
  }
  if (message == shared.controlMessage) {
    switch (wParam) {
      case TOVANA_CTRL_IS_SUBCLASSED: return 1;
      case TOVANA_CTRL_REDRAW_BUTTON:
        if (!RedrawOverlay(window)) RedrawButton(window);
        return 0;
      case TOVANA_CTRL_RESTORE_PROC:
        DropOverlay(window);
        GiveProcBack(window);
        return 0;
      default: return 0;
    }
  }
  // A window captured without a hook of its own (follow mode) may have no
  // hook of the library left on its thread to carry the host's release.
  if (message == shared.hookMessage && wParam == TOVANA_CAPTION_OFF && !HasRecordedHook(entry)) {
    LRESULT answer = CallOldProc(entry, message, wParam, lParam);
    TurnCaptionOff(window);
    return answer;
  }
  if (OverlayConcerns(window, message)) return PassOnForOverlay(entry, message, wParam, lParam);
  if (IsIconic(window)) {
    Trace("Not the most recent window so did nothing");
  } else {
    LONG style = GetWindowLongA(window, GWL_STYLE);
    const LONG required = WS_VISIBLE | WS_CAPTION;
    LRESULT answer;
    if ((style & required) == required && Dispatch(entry, message, wParam, lParam, style, &answer)) return answer;
  }
  if (entry->oldProc && IsWindow(window)) return CallOldProc(entry, message, wParam, lParam);
  return 0;
}

// Counted for the keeper (module/keeper.cpp) from entry to return: the
// window's own procedure, the menu and the notifications run inside.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  char marker = 0;
  EnterLibraryFrame(&marker);
  LRESULT answer = Handle(window, message, wParam, lParam);
  // The window's last message: its chain is gone, and its hold with it.
  if (message == WM_NCDESTROY) WindowGone(window);
  LeaveLibraryFrame(&marker);
  return answer;
}
