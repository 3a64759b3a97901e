// The button in a window of its own, for frames that the desktop compositor
// draws (overlay.h).
//
// The overlay is a layered, non-activating tool popup owned by the hooked
// window and made on that window's thread, so that it lives in the window's
// z-order band (just above it, never above other applications' windows), is
// hidden and destroyed with it, and is moved by the window's own
// WM_WINDOWPOSCHANGED on the same thread: no timer, no thread, no trail.
// It shows the pieces that the frame path paints, at the same size and
// scale; only the four corner pixels (blended towards the caption in the
// pieces) are cut off by a window region, so that the caption shows there.
// A region and not per-pixel alpha: a popup whose pixels are alpha-blended
// lets the mouse through to the window below on some platforms.
#include "overlay.h"

#include "../module/module.h"
#include "button.h"
#include "button_parts.h"
#include "pieces.h"

enum {
  DWMWA_NCRENDERING_ENABLED_ = 1,
  DWMWA_CAPTION_BUTTON_BOUNDS_ = 5,
  WDA_EXCLUDEFROMCAPTURE_ = 0x11,
  // Sent to an overlay by another thread of the process (detach, or a call
  // that did not come on the window's thread), with the process's id in
  // lParam: destroy yourself. Without that id (a stray message from another
  // program) nothing happens.
  OVERLAY_GO = WM_USER + 1,
  // Posted by its owner's activation: raise yourself above the owner again
  // once the activation is over.
  OVERLAY_RESTACK = WM_USER + 2,
  // How long detach waits for a window's thread to destroy its overlay.
  DETACH_WAIT_MS = 1000,
  // Windows of one process with an overlay at the same time; a window beyond
  // that keeps the button in its frame.
  MOST_OVERLAYS = 256,
};

static const char OVERLAY_CLASS[] = "TovanaOverlay";

volatile LONG overlayOwners;

// ---- the compositor's functions, looked up at run time ------------------------

typedef HRESULT(WINAPI* IsCompositionEnabledFn)(BOOL*);
typedef HRESULT(WINAPI* WindowAttributeFn)(HWND, DWORD, void*, DWORD);

// Loaded by the first window that needs them, on that window's thread (never
// from DllMain, where loading is not allowed), and kept for the rest of the
// process: freeing a library at detach would again be a load-lock operation.
// Two threads that look at once load it twice, which costs one reference.
static void* volatile isCompositionEnabled;
static void* volatile windowAttribute;
static volatile LONG dwmLooked;

static void LookUpDwm() {
  if (Published(&dwmLooked)) return;
  HMODULE dwm = LoadLibraryA("dwmapi.dll");
  if (dwm) {
    PublishOnce(&isCompositionEnabled, reinterpret_cast<void*>(GetProcAddress(dwm, "DwmIsCompositionEnabled")));
    PublishOnce(&windowAttribute, reinterpret_cast<void*>(GetProcAddress(dwm, "DwmGetWindowAttribute")));
  }
  PublishOnce(&dwmLooked, 1);
}

static WindowAttributeFn Attribute() { return reinterpret_cast<WindowAttributeFn>(Published(&windowAttribute)); }

// Composition on for the desktop, and the compositor drawing this window's
// frame (a window that draws its own frame, or a platform without the
// functions, keeps the frame path).
static bool CompositorDrawsFrame(HWND window) {
  LookUpDwm();
  IsCompositionEnabledFn enabled = reinterpret_cast<IsCompositionEnabledFn>(Published(&isCompositionEnabled));
  WindowAttributeFn attribute = Attribute();
  if (!enabled || !attribute) return false;
  BOOL on = FALSE;
  if (enabled(&on) != S_OK || !on) return false;
  BOOL drawn = FALSE;
  return attribute(window, DWMWA_NCRENDERING_ENABLED_, &drawn, sizeof drawn) == S_OK && drawn;
}

// The caption buttons' bounds in window coordinates.
static bool CaptionButtonBounds(HWND window, Rect* bounds) {
  WindowAttributeFn attribute = Attribute();
  RECT r;
  if (!attribute || attribute(window, DWMWA_CAPTION_BUTTON_BOUNDS_, &r, sizeof r) != S_OK || r.right < r.left)
    return false;
  *bounds = {r.left, r.top, r.right, r.bottom};
  return true;
}

// Where bounds cannot be read the metrics' reservation stands in for them.
static bool OverlayLayout(HWND owner, CaptionLayout* layout) {
  Rect bounds;
  bool known = CaptionButtonBounds(owner, &bounds);
  return ReadCaptionLayoutWithin(owner, known ? &bounds : nullptr, layout);
}

// ---- which window has which overlay -------------------------------------------

// A slot is taken and given back by the owner's thread only (with an
// interlocked claim, since windows of other threads take other slots at the
// same time); every other thread only reads. No lock, no allocation.
struct OverlaySlot {
  volatile LONG owner;  // the owner's handle value, 0 for a free slot
  HWND volatile overlay;
};
static OverlaySlot slots[MOST_OVERLAYS];
static volatile LONG slotsInUse;  // no slot at or beyond this index was ever taken

static int SlotOf(HWND window) {
  LONG value = static_cast<LONG>(HandleValue(window));
  LONG used = slotsInUse;
  for (LONG i = 0; i < used; ++i)
    if (slots[i].owner == value) return i;
  return -1;
}

static HWND OverlayOf(HWND window) {
  int i = SlotOf(window);
  return i < 0 ? nullptr : slots[i].overlay;
}

bool HasOverlay(HWND window) { return OverlayOf(window) != nullptr; }

static int ClaimSlot(HWND window) {
  LONG value = static_cast<LONG>(HandleValue(window));
  for (LONG i = 0; i < MOST_OVERLAYS; ++i) {
    if (InterlockedCompareExchange(&slots[i].owner, value, 0) != 0) continue;
    for (LONG used = slotsInUse; used <= i; used = slotsInUse)
      InterlockedCompareExchange(&slotsInUse, i + 1, used);
    return i;
  }
  return -1;
}

// Called when the overlay is destroyed, whoever destroys it (the button
// going, or the platform destroying the owner and with it its owned windows).
static void ForgetOverlay(HWND overlay) {
  LONG used = slotsInUse;
  for (LONG i = 0; i < used; ++i) {
    if (slots[i].overlay != overlay) continue;
    slots[i].overlay = nullptr;
    InterlockedExchange(&slots[i].owner, 0);
    InterlockedDecrement(&overlayOwners);
    return;
  }
}

// ---- painting and placing ------------------------------------------------------

static void Paint(HWND overlay) {
  HWND owner = GetWindow(overlay, GW_OWNER);
  int32_t state;
  CaptionLayout layout;
  if (!ReadShareState(owner, &state) || !OverlayLayout(owner, &layout)) return;
  DrawButton(overlay, LayoutAtButtonOrigin(layout, CurrentButtonSize(layout.dpi)), state);
}

// The button's rectangle without its four corner squares, one line wide.
static HRGN RoundEnds(int32_t width, int32_t height, int32_t line) {
  HRGN ends = CreateRectRgn(0, line, width, height - line);
  HRGN middle = CreateRectRgn(line, 0, width - line, height);
  if (ends && middle) CombineRgn(ends, ends, middle, RGN_OR);
  if (middle) DeleteObject(middle);
  return ends;
}

static void Hide(HWND overlay) {
  if (IsWindowVisible(overlay))
    SetWindowPos(overlay, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// Shown only while the window shows a caption: not while it is minimised or
// hidden, nor in a full-screen state without a caption, nor when its caption
// is too narrow to hold the button.
static void Place(HWND owner, HWND overlay) {
  const LONG shown = WS_VISIBLE | WS_CAPTION;
  CaptionLayout layout;
  if ((GetWindowLongA(owner, GWL_STYLE) & shown) != shown || IsIconic(owner) || !OverlayLayout(owner, &layout)) {
    Hide(overlay);
    return;
  }
  ButtonSize size = CurrentButtonSize(layout.dpi);
  Rect r = ButtonScreenRect(layout, size);
  int32_t w = r.right - r.left, h = r.bottom - r.top;
  RECT now;
  GetWindowRect(overlay, &now);
  bool resized = now.right - now.left != w || now.bottom - now.top != h;
  if (resized) SetWindowRgn(overlay, RoundEnds(w, h, LineWidth(layout.dpi)), FALSE);
  // Just above the owner: below whatever is directly above it. Placed after
  // a topmost window it would become topmost itself.
  UINT flags = SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_SHOWWINDOW;
  HWND above = GetWindow(owner, GW_HWNDPREV);
  if (above == overlay) flags |= SWP_NOZORDER;
  if (!above || (GetWindowLongA(above, GWL_EXSTYLE) & WS_EX_TOPMOST)) above = HWND_TOP;
  SetWindowPos(overlay, above, r.left, r.top, w, h, flags);
  if (resized) InvalidateRect(overlay, nullptr, FALSE);
}

bool RedrawOverlay(HWND window) {
  if (overlayOwners == 0) return false;
  HWND overlay = OverlayOf(window);
  if (!overlay) return false;
  InvalidateRect(overlay, nullptr, FALSE);
  UpdateWindow(overlay);
  return true;
}

// Without a window manager, Wine raises a window that is clicked active
// above its owned popups on the X display, though not in its own z-order:
// clicks on the overlay would then go to the window under it. The active
// window is the top one but for its own popups, so just above it is the top
// or just below the first of those: put there once the activation is over
// (below the owner first, where the platform allows it, so that the move is
// one), the overlay is raised on the display too. Elsewhere this moves
// nothing for long.
static void Restack(HWND owner, HWND overlay) {
  if (!owner || !IsWindowVisible(overlay) || GetForegroundWindow() != owner) return;
  const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
  SetWindowPos(overlay, owner, 0, 0, 0, 0, keep);
  HWND above = GetWindow(owner, GW_HWNDPREV);
  while (above && (above == overlay || !IsWindowVisible(above))) above = GetWindow(above, GW_HWNDPREV);
  if (!above || GetWindow(above, GW_OWNER) != owner) above = HWND_TOP;
  SetWindowPos(overlay, above, 0, 0, 0, 0, keep);
}

// ---- clicks ---------------------------------------------------------------------

// The zones, the state changes, the notifications and the menu's place are
// the title bar's (clicks.cpp), worked out with the overlay's layout. A
// click on a title bar activates its window; one on the overlay activates
// the owner instead of the overlay. A disabled window (one behind a modal
// dialog) takes no clicks on its title bar, nor on its overlay.
static void Click(HWND overlay, LPARAM lParam) {
  HWND owner = GetWindow(overlay, GW_OWNER);
  // A copy of the window's state: the menu's modal loop and the
  // notifications below may run any message meanwhile.
  CapturedWindow captured = {owner, 0};
  CaptionLayout layout;
  if (!ReadShareState(owner, &captured.shareState) || !IsWindowEnabled(owner) || !OverlayLayout(owner, &layout)) return;
  if (GetForegroundWindow() != owner) SetForegroundWindow(owner);
  POINT p = {static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  ClientToScreen(overlay, &p);
  ButtonSize size = CurrentButtonSize(layout.dpi);
  Rect button = ButtonRect(layout, size);
  Trace("Overlay click for %x at %d,%d", owner, p.x, p.y);
  switch (ButtonZoneAt(button, size.arrowZone, p.x - layout.windowOrigin.x, p.y - layout.windowOrigin.y)) {
    case ZONE_FACE: ApplyShareStep(owner, FACE_CLICK); break;
    case ZONE_ARROW: DrawMenu(captured, layout); break;
    default: return;
  }
  // The host may have taken the button away while this thread waited for
  // it: the overlay and its entry are then gone.
  if (SendMessageA(owner, shared.controlMessage, TOVANA_CTRL_IS_SUBCLASSED, 0)) RedrawOverlay(owner);
}

// ---- the overlay window ----------------------------------------------------------

static LRESULT HandleOverlay(HWND overlay, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(overlay, &ps);
      EndPaint(overlay, &ps);
      Paint(overlay);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: Click(overlay, lParam); return 0;
    case OVERLAY_GO:
      if (static_cast<DWORD>(lParam) != GetCurrentProcessId()) return 0;
      DestroyWindow(overlay);
      return 1;
    case OVERLAY_RESTACK: Restack(GetWindow(overlay, GW_OWNER), overlay); return 0;
    // It goes with the button only: a close from outside (a program closing
    // every window of this process) leaves it alone.
    case WM_CLOSE: return 0;
    case WM_NCDESTROY: ForgetOverlay(overlay); break;
    default: break;
  }
  return DefWindowProcA(overlay, message, wParam, lParam);
}

// Counted for the keeper, as every procedure of the library.
static LRESULT CALLBACK OverlayProc(HWND overlay, UINT message, WPARAM wParam, LPARAM lParam) {
  char marker = 0;
  EnterLibraryFrame(&marker);
  LRESULT answer = HandleOverlay(overlay, message, wParam, lParam);
  LeaveLibraryFrame(&marker);
  return answer;
}

// Registered by the first overlay of the process, unregistered at detach.
// Two threads registering at once: the second finds the class there.
static volatile LONG classRegistered;

static bool RegisterOverlayClass() {
  if (Published(&classRegistered)) return true;
  WNDCLASSEXA c = {};
  c.cbSize = sizeof c;
  c.style = CS_DBLCLKS;
  c.lpfnWndProc = OverlayProc;
  c.hInstance = moduleInstance;
  c.hCursor = LoadCursorA(nullptr, reinterpret_cast<const char*>(IDC_ARROW));
  c.hIcon = LoadIconA(nullptr, reinterpret_cast<const char*>(IDI_APPLICATION));
  c.lpszClassName = OVERLAY_CLASS;
  if (!RegisterClassExA(&c) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    Trace("Overlay class not registered: error %d", GetLastError());
    return false;
  }
  PublishOnce(&classRegistered, 1);
  return true;
}

// The host shares the window's picture, and the button is not part of it.
// Where the platform cannot leave a window out of captures (before the
// exclusion existed, or where it fails), the overlay stays in the picture:
// said once per process in the trace, and the overlay works all the same.
static volatile LONG toldCaptured;

static void LeaveOutOfCaptures(HWND overlay) {
  typedef BOOL(WINAPI * DisplayAffinityFn)(HWND, DWORD);
  HMODULE user = GetModuleHandleA("user32.dll");
  DisplayAffinityFn set = ProcAs<DisplayAffinityFn>(user ? GetProcAddress(user, "SetWindowDisplayAffinity") : nullptr);
  if (set && set(overlay, WDA_EXCLUDEFROMCAPTURE_)) return;
  DWORD error = GetLastError();
  if (InterlockedExchange(&toldCaptured, 1) == 0)
    Trace("Overlay %x stays in captures: SetWindowDisplayAffinity failed with error %d", overlay, error);
}

static HWND MakeOverlay(HWND owner) {
  if (!RegisterOverlayClass()) return nullptr;
  int slot = ClaimSlot(owner);
  if (slot < 0) {
    Trace("No overlay for %x: too many in this process", owner);
    return nullptr;
  }
  HWND overlay = CreateWindowExA(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, OVERLAY_CLASS, "", WS_POPUP, 0,
                                 0, 0, 0, owner, nullptr, moduleInstance, nullptr);
  if (!overlay) {
    Trace("No overlay for %x: CreateWindowEx failed with error %d", owner, GetLastError());
    InterlockedExchange(&slots[slot].owner, 0);
    return nullptr;
  }
  SetLayeredWindowAttributes(overlay, 0, 255, LWA_ALPHA);
  LeaveOutOfCaptures(overlay);
  slots[slot].overlay = overlay;
  InterlockedIncrement(&overlayOwners);
  Trace("Overlay %x for %x", overlay, owner);
  return overlay;
}

// ---- the path of a window --------------------------------------------------------

// A window that changes path has its frame painted again: without the
// button when the overlay takes over, with it when the frame path does. At
// capture the caption hook repaints the frame itself right after.
static void ChoosePath(HWND window, bool repaint) {
  int32_t state;  // only whether the window is still captured
  if (!ReadShareState(window, &state)) return;
  bool compositor = CompositorDrawsFrame(window);
  HWND overlay = overlayOwners ? OverlayOf(window) : nullptr;
  if (compositor && !overlay) {
    overlay = MakeOverlay(window);
    if (!overlay) return;
    Place(window, overlay);
    if (repaint) RepaintFrame(window);
  } else if (!compositor && overlay) {
    DropOverlay(window);
    if (repaint) RepaintFrame(window);
  } else if (overlay) {
    Place(window, overlay);
    RedrawOverlay(window);
  }
}

void ChooseButtonPath(HWND window) { ChoosePath(window, false); }

void FollowWindow(HWND window, UINT message, WPARAM wParam) {
  if (MayChangePath(message)) {
    ChoosePath(window, true);
    return;
  }
  switch (message) {
    case WM_ACTIVATE: {
      HWND overlay = LOWORD(wParam) != WA_INACTIVE ? OverlayOf(window) : nullptr;
      if (overlay) PostMessageA(overlay, OVERLAY_RESTACK, 0, 0);
      break;
    }
    case WM_WINDOWPOSCHANGED:
    case WM_STYLECHANGED:
    case WM_SETTINGCHANGE:
    case WM_DISPLAYCHANGE: {
      HWND overlay = OverlayOf(window);
      if (overlay) Place(window, overlay);
      break;
    }
    default: break;
  }
}

// On another thread an overlay cannot be destroyed: it is asked to go.
static void Destroy(HWND overlay) {
  if (GetWindowThreadProcessId(overlay, nullptr) == GetCurrentThreadId()) {
    DestroyWindow(overlay);
  } else {
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(overlay, OVERLAY_GO, 0, static_cast<LPARAM>(GetCurrentProcessId()), SMTO_ABORTIFHUNG,
                        DETACH_WAIT_MS, &answer);
  }
}

void DropOverlay(HWND window) {
  if (overlayOwners == 0) return;
  HWND overlay = OverlayOf(window);
  if (overlay) Destroy(overlay);
}

// No window whose procedure is the library's may outlive it. An overlay
// whose thread does not answer in time is given the platform's default
// procedure and hidden instead, and a close is queued for it: the default
// procedure destroys it once its thread goes on, with no code of the
// library.
void StopOverlays() {
  LONG used = slotsInUse;
  for (LONG i = 0; i < used; ++i) {
    HWND overlay = slots[i].overlay;
    if (overlay && IsWindow(overlay)) {
      Destroy(overlay);
      if (IsWindow(overlay)) {
        Trace("Overlay %x left inert: its thread did not answer", overlay);
        SetWindowLongPtrA(overlay, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
        ShowWindowAsync(overlay, SW_HIDE);
        PostMessageA(overlay, WM_CLOSE, 0, 0);
      }
    }
    slots[i].overlay = nullptr;
    slots[i].owner = 0;
  }
  slotsInUse = 0;
  overlayOwners = 0;
  if (InterlockedExchange(&classRegistered, 0)) UnregisterClassA(OVERLAY_CLASS, moduleInstance);
}
