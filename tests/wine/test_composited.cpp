// The button on a composited desktop: the sample target runs beside the
// stand-in compositor library (composited32/ or composited64/ of the output
// folder, dwm/dwmapi.cpp), which says that the compositor draws every frame
// and where the caption buttons are. The button then lives in a small
// overlay window beside those buttons: where it is, what it shows, how it
// follows its window, what its clicks do, and that it goes with the button.
// With the stand-in answering that composition is off, the button is the
// one painted into the frame, pixel for pixel.
//
// Each case runs at 96 and 144 DPI (the prefix's LogPixels, set by
// scales.h), against the target of TOVANA_TARGET_BITS. Where the
// overlay should be is worked out here from the window's rectangle and the
// caption buttons' bounds that the stand-in gives (the test asks it too);
// the button's sizes are the 96-DPI ones scaled.
#include "scales.h"
#include "target_queries.h"
#include "target_probes.h"

#include <set>
#include <string>
#include <vector>

namespace {

using scales::Line;
using scales::S;

const char kOverlayClass[] = "TovanaOverlay";

int TextWidth(const char* text) {
  return testlib::MeasureText(CreateFontA(S(-9), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                          CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FIXED_PITCH | FF_DONTCARE,
                                          "Verdana"),
                              text);
}

int ButtonWidthHere() {
  int a = TextWidth("Start Sharing"), b = TextWidth("Stop Sharing");
  return (a > b ? a : b) + S(24);
}

// ---- the target under the stand-in ---------------------------------------------

const char* StandInFolder(int bits) { return bits == 64 ? "composited64\\" : "composited32\\"; }

// The stand-in's answers, asked here as the library in the target asks them.
typedef HRESULT(WINAPI* WindowAttributeFn)(HWND, DWORD, void*, DWORD);
bool CaptionButtonBounds(HWND w, RECT* bounds) {
  static WindowAttributeFn attribute = []() -> WindowAttributeFn {
    char path[MAX_PATH];
    ProgramFolder(path, sizeof path);
    lstrcatA(path, StandInFolder(OwnBits()));
    lstrcatA(path, "dwmapi.dll");
    HMODULE m = LoadLibraryA(path);
    FARPROC p = m ? GetProcAddress(m, "DwmGetWindowAttribute") : NULL;
    return reinterpret_cast<WindowAttributeFn>(reinterpret_cast<void (*)()>(p));
  }();
  return attribute && attribute(w, 5, bounds, sizeof *bounds) == S_OK;
}

// Starts the copy of the sample beside the stand-in, loaded before the
// platform's library; `mode` is the stand-in's TOVANA_DWM (NULL: composited).
bool StartUnderStandIn(TestTarget* t, const char* mode, const char* args = "") {
  char overrides[512] = "";
  DWORD n = GetEnvironmentVariableA("WINEDLLOVERRIDES", overrides, sizeof overrides - 32);
  if (n >= sizeof overrides - 32) n = 0;
  lstrcpyA(overrides + n, n ? ";dwmapi=n,b" : "dwmapi=n,b");
  SetEnvironmentVariableA("WINEDLLOVERRIDES", overrides);
  SetEnvironmentVariableA("TOVANA_DWM", mode);
  std::string program = std::string(StandInFolder(TargetBits())) + TargetProgram(TargetBits());
  bool up = StartProgram(t, program.c_str(), args, TARGET_MAIN_TITLE);
  SetEnvironmentVariableA("TOVANA_DWM", NULL);
  return up;
}

HWND FindOverlay(DWORD process) {
  return FirstWindowOf(process, [](HWND w) -> bool { return HasClass(w, kOverlayClass); });
}

// Every top-level window of the process, hidden ones too.
std::set<HWND> TopLevelWindows(DWORD process) {
  std::vector<HWND> all = WindowsOf(process);
  return std::set<HWND>(all.begin(), all.end());
}

// A host and a target under the stand-in, its main window captured and in
// the foreground.
struct Composited : HostSession {
  HWND overlay = NULL;
  bool Launch(const char* mode, const char* args = "") {
    if (!StartHost(&host)) return false;
    TovanaSetMainWindow(host.window);
    return StartUnderStandIn(&target, mode, args);
  }
  bool Start(const char* mode = NULL) {
    if (!Launch(mode) || !Capture(target.main)) return false;
    if (mode) return true;
    overlay = WaitOverlay();
    return overlay != NULL;
  }
  HWND WaitOverlay() {
    HWND o = NULL;
    WAIT_UNTIL((o = FindOverlay(Process())) != NULL && IsWindowVisible(o), 5000);
    return o;
  }
};

// Whether `a` comes before `b` going down the z-order.
bool IsAbove(HWND a, HWND b) {
  for (HWND w = GetWindow(a, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
    if (w == b) return true;
  return false;
}

// ---- where the overlay should be ----------------------------------------------

struct Place {
  RECT rect;    // the overlay, in screen coordinates
  POINT anchor;  // the menu's top-left corner
  RECT band;    // the caption buttons' band, in screen coordinates
};

bool Expected(HWND w, Place* p) {
  RECT r, b;
  if (!GetWindowRect(w, &r) || !CaptionButtonBounds(w, &b)) return false;
  // The frame's caption strip, centred in the buttons' band, and the button
  // centred in it.
  int height = S(18), strip = GetSystemMetrics(SM_CYCAPTION) - 1;
  int stripTop = r.top + b.top + ((b.bottom - b.top) - strip) / 2;
  int right = r.left + b.left - S(2);
  int top = stripTop + (strip - height) / 2;
  p->rect = {right - ButtonWidthHere(), top, right, top + height};
  p->anchor = {p->rect.left, stripTop + (strip + height) / 2 + 1};
  p->band = {r.left + b.left, r.top + b.top, r.left + b.right, r.top + b.bottom};
  return true;
}

std::string Describe(const RECT& r) {
  char s[64];
  snprintf(s, sizeof s, "(%ld,%ld)-(%ld,%ld)", r.left, r.top, r.right, r.bottom);
  return s;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Waits until the overlay is visible where it should be for the window now.
bool WaitPlaced(HWND w, HWND overlay, DWORD ms = 3000) {
  Place p;
  RECT now = {};
  bool ok = WAIT_UNTIL(IsWindowVisible(overlay) && Expected(w, &p) && GetWindowRect(overlay, &now) &&
                           SameRect(now, p.rect),
                       ms);
  if (!ok) {
    Expected(w, &p);
    RECT wr = {};
    GetWindowRect(w, &wr);
    testlib::Out("  overlay at %s, visible %d; expected %s; window at %s, style %lx\n", Describe(now).c_str(),
                 IsWindowVisible(overlay), Describe(p.rect).c_str(), Describe(wr).c_str(),
                 static_cast<unsigned long>(GetWindowLongA(w, GWL_STYLE)));
  }
  return ok;
}

// The classic button's place at this scale (as test_dpi works it out).
RECT ClassicRect(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  LONG style = GetWindowLongA(w, GWL_STYLE);
  bool thick = (style & WS_THICKFRAME) != 0;
  int s = GetSystemMetrics(SM_CXSIZE);
  int fx = GetSystemMetrics(thick ? SM_CXFRAME : SM_CXDLGFRAME);
  int fy = GetSystemMetrics(thick ? SM_CYFRAME : SM_CYDLGFRAME);
  int reserved = fx + 2 + ((style & WS_SYSMENU) ? s : 0) + ((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) ? 2 * s - 2 : 0);
  int captionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
  int right = r.right - r.left - reserved - S(2);
  int top = fy + (captionHeight - S(18)) / 2;
  return {r.left + right - ButtonWidthHere(), r.top + top, r.left + right, r.top + top + S(18)};
}

// The pixels of a button-sized area, and where they differ from another's;
// the corner squares (one line wide) are left out.
struct Pixels {
  RECT area = {};
  std::vector<DWORD> p;
  // Once the area has settled (a repaint under way is not the look), and,
  // with `ready`, once that holds for it too; false when it never did (the
  // last look is kept all the same).
  bool Take(const RECT& r) {
    return Take(r, [](const testlib::Shot&) { return true; });
  }
  template <class F>
  bool Take(const RECT& r, F ready) {
    area = r;
    testlib::Shot s;
    bool settled = testlib::WaitSettledShot(r, &s, ready);
    p.clear();
    for (COLORREF c : s.pixels) p.push_back((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    return settled;
  }
  int Width() const { return area.right - area.left; }
  int Height() const { return area.bottom - area.top; }
};

int Differences(const Pixels& a, const Pixels& b, int* firstX, int* firstY) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.p.empty() || b.p.empty()) return -1;
  int n = 0, w = a.Width(), h = a.Height(), line = Line();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool corner = (x < line || x >= w - line) && (y < line || y >= h - line);
      if (corner || a.p[y * w + x] == b.p[y * w + x]) continue;
      if (n++ == 0) *firstX = x, *firstY = y;
    }
  return n;
}

// The border at the top of the fill, the last column before the arrow end:
// the look of the button there, read off the screen.
COLORREF FillBorder(const RECT& button) { return ScreenPixel(button.right - S(19) - 1, button.top); }
const COLORREF kStopBorder = RGB(0xB1, 0x28, 0x03), kStartBorder = RGB(0x50, 0x8E, 0x5A);

// ---- cases ------------------------------------------------------------------------

void OverlayBesideTheCaptionButtons() {
  Composited s;
  REQUIRE(s.Start());
  HWND o = s.overlay;
  CHECK_EQ(GetWindow(o, GW_OWNER), s.window);
  LONG style = GetWindowLongA(o, GWL_STYLE), ex = GetWindowLongA(o, GWL_EXSTYLE);
  CHECK_EQ(style & (WS_POPUP | WS_CAPTION | WS_CHILD), WS_POPUP);
  const LONG wanted = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
  CHECK_EQ(ex & (wanted | WS_EX_TOPMOST | WS_EX_APPWINDOW), wanted);
  CHECK(WaitPlaced(s.window, o));
  Place p;
  REQUIRE(Expected(s.window, &p));
  RECT r;
  GetWindowRect(o, &r);
  // Beside the caption buttons, within their band, and in the caption.
  CHECK_EQ(r.right + S(2), p.band.left);
  CHECK(r.top >= p.band.top && r.bottom <= p.band.bottom);
  RECT client;
  GetClientRect(s.window, &client);
  POINT clientTop = {0, 0};
  ClientToScreen(s.window, &clientTop);
  CHECK(r.bottom <= clientTop.y);
  // Just above its owner in the z-order.
  CHECK_EQ(GetWindow(o, GW_HWNDNEXT), s.window);
  // The window's own frame keeps the foreground, and the overlay is what
  // the mouse finds over the button.
  CHECK_EQ(GetForegroundWindow(), s.window);
  POINT middle = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  CHECK_EQ(WindowFromPoint(middle), o);
  // A captured window is shared: the stop look.
  CHECK(WAIT_UNTIL(FillBorder(r) == kStopBorder, 3000));

  // Another program's window brought to the top is above the overlay too;
  // once the hooked window is active again, the overlay is just above it.
  RegisterIconClass("TovanaCompositedCover", DefWindowProcA);
  HWND cover = CreateWindowExA(0, "TovanaCompositedCover", "Tovana Cover", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                               r.left - 40, r.top - 10, 300, 150, NULL, NULL, GetModuleHandleA(NULL), NULL);
  REQUIRE(cover != NULL);
  SetForegroundWindow(cover);
  CHECK(WAIT_UNTIL(IsAbove(cover, o) && IsAbove(o, s.window), 3000));
  CHECK(WindowFromPoint(middle) == cover);
  DestroyWindow(cover);
  CHECK(s.Activate());
  CHECK(WAIT_UNTIL(GetWindow(o, GW_HWNDNEXT) == s.window, 3000));
  CHECK_EQ(WindowFromPoint(middle), o);
}

// The overlay shows the pixels the frame path paints (the corners aside,
// where the caption shows through), and the frame outside it is the
// window's own, with nothing painted where the frame's button would be.
void SamePixelsAsTheFrameButton() {
  Pixels classic;
  {
    Composited off;
    REQUIRE(off.Start("off"));
    CHECK(FindOverlay(off.Process()) == NULL);
    RECT c = ClassicRect(off.window);
    REQUIRE(WAIT_UNTIL(FillBorder(c) == kStopBorder, 3000));
    Sync(off.window);
    REQUIRE(classic.Take(c));
  }
  Composited s;
  REQUIRE(s.Launch(NULL));
  s.window = s.target.main;
  REQUIRE(s.Activate());
  RECT wr;
  GetWindowRect(s.window, &wr);
  int fy = GetSystemMetrics(SM_CYFRAME);
  RECT band = {wr.left, wr.top + fy, wr.right, wr.top + fy + GetSystemMetrics(SM_CYCAPTION)};
  // Settled, with the caption in the active colour: the window is in the
  // foreground a moment before its thread puts the active caption on the
  // screen. (Sampled in the caption's top row, left of the icon: no text and
  // no overlay there.)
  POINT sample = {wr.left + GetSystemMetrics(SM_CXFRAME) + 1, band.top};
  auto active = [&](const testlib::Shot& x) -> bool {
    return GetForegroundWindow() == s.window && x.At(sample.x, sample.y) == GetSysColor(COLOR_ACTIVECAPTION);
  };
  Pixels before;
  REQUIRE(before.Take(band, active));
  REQUIRE(HookAndWait(s.window));
  HWND o = s.WaitOverlay();
  REQUIRE(o != NULL);
  REQUIRE(WaitPlaced(s.window, o));
  RECT r;
  GetWindowRect(o, &r);
  REQUIRE(WAIT_UNTIL(FillBorder(r) == kStopBorder, 3000));
  Sync(s.window);
  Pixels shown;
  REQUIRE(shown.Take(r));
  int x = 0, y = 0;
  int n = Differences(classic, shown, &x, &y);
  CHECK_MSG(n == 0, "%d pixels differ from the frame button's (%dx%d against %dx%d), the first at %d,%d", n,
            classic.Width(), classic.Height(), shown.Width(), shown.Height(), x, y);
  // The caption band outside the overlay is as it was before the hook.
  RECT bandNow = band;
  Pixels after;
  REQUIRE(after.Take(bandNow, active));
  int changed = 0, fx = 0, fyy = 0;
  for (int yy = 0; yy < after.Height(); ++yy)
    for (int xx = 0; xx < after.Width(); ++xx) {
      POINT at = {band.left + xx, band.top + yy};
      if (PtInRect(&r, at)) continue;
      size_t i = static_cast<size_t>(yy) * after.Width() + xx;
      if (after.p[i] != before.p[i] && changed++ == 0) fx = at.x, fyy = at.y;
    }
  CHECK_MSG(changed == 0, "%d pixels of the caption outside the overlay changed, the first at %d,%d", changed, fx, fyy);
}

// It moves in the window's own move, follows a resize, a maximise and a
// restore, hides while the window is minimised, hidden or without its
// caption, and a window too narrow for it has none.
void FollowsItsWindow() {
  Composited s;
  REQUIRE(s.Start());
  HWND w = s.window, o = s.overlay;
  SetWindowPos(w, NULL, 120, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  CHECK(WaitPlaced(w, o));
  SetWindowPos(w, NULL, 0, 0, S(640), S(260), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CHECK(WaitPlaced(w, o));
  ShowWindowAsync(w, SW_MAXIMIZE);
  CHECK(WAIT_UNTIL(IsZoomed(w), 3000));
  CHECK(WaitPlaced(w, o));
  ShowWindowAsync(w, SW_RESTORE);
  CHECK(WAIT_UNTIL(!IsZoomed(w), 3000));
  CHECK(WaitPlaced(w, o));
  ShowWindowAsync(w, SW_MINIMIZE);
  CHECK(WAIT_UNTIL(IsIconic(w), 3000));
  CHECK(WAIT_UNTIL(!IsWindowVisible(o), 3000));
  ShowWindowAsync(w, SW_RESTORE);
  CHECK(WAIT_UNTIL(!IsIconic(w), 3000));
  CHECK(WaitPlaced(w, o));
  ShowWindowAsync(w, SW_HIDE);
  CHECK(WAIT_UNTIL(!IsWindowVisible(w), 3000));
  CHECK(WAIT_UNTIL(!IsWindowVisible(o), 3000));
  ShowWindowAsync(w, SW_SHOWNA);
  CHECK(WaitPlaced(w, o));
  // Full screen the way programs do it: the caption goes, the window covers
  // the screen.
  LONG style = GetWindowLongA(w, GWL_STYLE);
  SetWindowLongA(w, GWL_STYLE, style & ~WS_CAPTION);
  SetWindowPos(w, NULL, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  CHECK(WAIT_UNTIL(!IsWindowVisible(o), 3000));
  SetWindowLongA(w, GWL_STYLE, style);
  SetWindowPos(w, NULL, 60, 60, S(480), S(200), SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  CHECK(WaitPlaced(w, o));
  // Too narrow: the caption buttons, the button and the icon do not fit.
  // (The platform takes this program's sizes for the target's scale, where
  // they are S(size) here.)
  SetWindowPos(w, NULL, 0, 0, S(240), 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CHECK(WAIT_UNTIL(!IsWindowVisible(o), 3000));
  SetWindowPos(w, NULL, 0, 0, S(480), S(200), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CHECK(WaitPlaced(w, o));
  CHECK_EQ(GetWindow(o, GW_HWNDNEXT), w);
  CHECK(FindOverlay(s.Process()) == o);
}

// A face click and the menu act as on the frame's button; the window stays
// the active one.
void ClicksAndMenu() {
  Composited s;
  REQUIRE(s.Start());
  HWND w = s.window, o = s.overlay;
  REQUIRE(WaitPlaced(w, o));
  Place p;
  REQUIRE(Expected(w, &p));
  // The face of a shared window asks the host to stop sharing.
  POINT face = {p.rect.right - S(25), p.rect.top + S(9)};
  REQUIRE(ClickAt(face));
  CHECK(WaitNotes(&s.host, 1, 3000));
  CHECK_NOTE_TABLE(&s.host, kStopSharing, NULL);
  CHECK_EQ(GetForegroundWindow(), w);
  CHECK(GetForegroundWindow() != o);
  ClearNotes(&s.host);
  REQUIRE(WaitOutOfModalLoops(w));
  // The arrow opens the menu just below the button's left edge.
  POINT arrow = {p.rect.right - S(10), p.rect.top + S(9)};
  REQUIRE(ClickForMenu(s, arrow));
  HWND menu = FindMenuWindow(s.Process());
  RECT mr = {};
  REQUIRE(menu && GetWindowRect(menu, &mr));
  CHECK_EQ(mr.left, p.anchor.x);
  CHECK_EQ(mr.top, p.anchor.y);
  REQUIRE(ChooseMenuItem(s.Process(), DOWNS_TOGGLE));
  CHECK(WaitNotes(&s.host, 1, 3000));
  CHECK_NOTE_TABLE(&s.host, kStopWindow, w);
  CHECK(WAIT_UNTIL(FillBorder(p.rect) == kStartBorder, 3000));
  ClearNotes(&s.host);
  REQUIRE(WaitOutOfModalLoops(w));
  // Not shared now: the face shares it.
  REQUIRE(ClickAt(face));
  CHECK(WaitNotes(&s.host, 1, 3000));
  CHECK_NOTE_TABLE(&s.host, kStartWindow, w);
  CHECK(WAIT_UNTIL(FillBorder(p.rect) == kStopBorder, 3000));
  CHECK_EQ(GetForegroundWindow(), w);
  ClearNotes(&s.host);
  REQUIRE(WaitOutOfModalLoops(w));

  // With another window in the foreground, a click on the overlay makes
  // the hooked window the active one, as a click on its title bar does.
  RegisterIconClass("TovanaCompositedOther", DefWindowProcA);
  HWND other = CreateWindowExA(0, "TovanaCompositedOther", "Tovana Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 600,
                               300, 150, NULL, NULL, GetModuleHandleA(NULL), NULL);
  REQUIRE(other != NULL);
  SetForegroundWindow(other);
  REQUIRE(WAIT_UNTIL(GetForegroundWindow() == other, 3000));
  REQUIRE(ClickAt(face));
  CHECK(WaitNotes(&s.host, 1, 3000));
  CHECK_NOTES(&s.host, {TOVANA_NOTIFY_STOP_SHARING, NULL});
  CHECK(WAIT_UNTIL(GetForegroundWindow() == w, 3000));
  DestroyWindow(other);
  ClearNotes(&s.host);
  REQUIRE(WaitOutOfModalLoops(w));

  // A disabled window (behind a modal dialog) takes no click on its button.
  EnableWindow(w, FALSE);
  REQUIRE(WAIT_UNTIL(!IsWindowEnabled(w), 3000));
  REQUIRE(ClickAt(face));
  CHECK_EQ(SettledNoteCount(&s.host, w), 0);
  EnableWindow(w, TRUE);
}

// The overlay goes with the button, and the target has the top-level
// windows it had before the hook: after an unhook, after sharing off, after
// the library left (on the window's thread or another), and with its window.
enum Leaving { UNHOOK, SHARING_OFF_, DETACH_HERE, DETACH_ELSEWHERE, WINDOW_DESTROYED };
struct LeavingRow {
  Leaving how;
  const char* name;
};
const LeavingRow kLeavings[] = {{UNHOOK, "unhook"},
                                {SHARING_OFF_, "sharing off"},
                                {DETACH_HERE, "library freed on the window's thread, then the window released"},
                                {DETACH_ELSEWHERE, "library freed on another thread, then the window released"},
                                {WINDOW_DESTROYED, "window destroyed"}};

void OverlayGoesWithTheButton() {
  for (const LeavingRow& row : kLeavings) {
    testlib::SetContext("%s", row.name);
    Composited s;
    REQUIRE(s.Launch(NULL, "--extra 1"));
    HWND main = s.target.main;
    HWND extra = WaitExtra(s.target, 0);
    REQUIRE(extra != NULL);
    HWND w = row.how == WINDOW_DESTROYED ? extra : main;
    s.window = w;
    std::set<HWND> before = TopLevelWindows(s.Process());
    REQUIRE(HookAndWait(w));
    HWND o = s.WaitOverlay();
    REQUIRE(o != NULL);
    switch (row.how) {
      case UNHOOK:
        TovanaUnHookWindow(w);
        CHECK(WAIT_UNTIL(!IsCaptured(w), 5000));
        break;
      case SHARING_OFF_:
        TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF);
        SendBounded(w, WM_NULL, 0, 0);
        break;
      case DETACH_HERE:
      case DETACH_ELSEWHERE:
        CHECK_EQ(AskAbout(main, QUERY_UNHOOK_RECORDED, w), 1);
        CHECK(LibraryLoaded(main));  // where it is, for LibraryMapped
        CHECK(Command(main, row.how == DETACH_HERE ? TARGET_RELEASE_LIBRARY : TARGET_RELEASE_LIBRARY_ELSEWHERE));
        // The captured window keeps the library, and its overlay stays.
        CHECK(Alive(main));
        CHECK(LibraryMapped(main));
        CHECK(IsWindow(o));
        TovanaUnHookWindow(w);
        CHECK(WAIT_UNTIL(!LibraryMapped(main), 10000));
        CHECK(Alive(main));
        CHECK_EQ(AskAbout(main, QUERY_WNDPROC_IS_OWN, w), 1);
        break;
      case WINDOW_DESTROYED:
        CHECK(Command(main, TARGET_DESTROY_WINDOW, reinterpret_cast<LPARAM>(extra)));
        CHECK(WAIT_UNTIL(!IsWindow(extra), 5000));
        break;
    }
    CHECK(WAIT_UNTIL(!IsWindow(o), 5000));
    std::set<HWND> after = TopLevelWindows(s.Process());
    if (row.how == WINDOW_DESTROYED) before.erase(extra);
    CHECK_MSG(after == before, "%d top-level windows before the hook, %d now", static_cast<int>(before.size()),
              static_cast<int>(after.size()));
    TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
    CHECK(Alive(main));
  }
}

// With the stand-in saying that there is no composition, or that the
// compositor does not draw this window's frame, the button is painted into
// the frame as without the stand-in, to the pixel; and the path follows
// composition switched off and on in the running program.
void FramePathWithoutComposition() {
  Pixels today;
  {
    HostSession plain;
    REQUIRE(plain.Launch());
    REQUIRE(plain.Capture(plain.target.main));
    RECT c = ClassicRect(plain.window);
    REQUIRE(WAIT_UNTIL(FillBorder(c) == kStopBorder, 3000));
    Sync(plain.window);
    REQUIRE(today.Take(c));
  }
  for (const char* mode : {"off", "nc-off"}) {
    testlib::SetContext("TOVANA_DWM=%s", mode);
    Composited s;
    REQUIRE(s.Start(mode));
    RECT c = ClassicRect(s.window);
    CHECK(WAIT_UNTIL(FillBorder(c) == kStopBorder, 3000));
    Sync(s.window);
    CHECK(FindOverlay(s.Process()) == NULL);
    Pixels shown;
    REQUIRE(shown.Take(c));
    CHECK(shown.p == today.p);
  }
  testlib::SetContext("switched in the running program");
  Composited s;
  REQUIRE(s.Start());
  char name[48];
  snprintf(name, sizeof name, "TovanaDwmOff-%lu", s.Process());
  HANDLE off = CreateEventA(NULL, TRUE, FALSE, name);
  REQUIRE(off != NULL);
  RECT c = ClassicRect(s.window);
  SetEvent(off);
  SendBounded(s.window, WM_DWMCOMPOSITIONCHANGED, 0, 0);
  CHECK(WAIT_UNTIL(!IsWindow(s.overlay), 3000));
  CHECK(WAIT_UNTIL(FillBorder(c) == kStopBorder, 3000));
  ResetEvent(off);
  SendBounded(s.window, WM_DWMCOMPOSITIONCHANGED, 0, 0);
  HWND o = s.WaitOverlay();
  CHECK(o != NULL);
  if (o) CHECK(WaitPlaced(s.window, o));
  // The frame is painted again without the button.
  CHECK(WAIT_UNTIL(FillBorder(c) != kStopBorder, 3000));
  CloseHandle(off);
}

// Without the caption buttons' bounds the metrics' reservation places it.
void WithoutBounds() {
  Composited s;
  REQUIRE(s.Start("no-bounds"));
  HWND o = s.WaitOverlay();
  REQUIRE(o != NULL);
  RECT c = ClassicRect(s.window), r = {};
  CHECK(WAIT_UNTIL(GetWindowRect(o, &r) && SameRect(r, c), 3000));
}

// Messages that other programs may send to any window: the overlay stays,
// says nothing to the host, and still works.
void StrayMessages() {
  Composited s;
  REQUIRE(s.Start());
  HWND o = s.overlay;
  const struct {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    const char* what;
  } rows[] = {
      {WM_USER + 1, 0, 0, "the private message that destroys it, without the process's id"},
      {WM_USER + 1, 0, 12345, "the same with another id"},
      {WM_USER + 2, 0, 0, "the private message that raises it"},
      {WM_CLOSE, 0, 0, "WM_CLOSE"},
      {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-3, -3), "a press outside its zones"},
      {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30000, 5), "a press far to the right"},
      {WM_MOUSEACTIVATE, 0, 0, "WM_MOUSEACTIVATE (answered MA_NOACTIVATE)"},
      {0x7FFF, 1, 2, "an unknown message"},
  };
  for (const auto& r : rows) {
    testlib::SetContext("%s", r.what);
    LRESULT answer = SendBounded(o, r.message, r.wParam, r.lParam);
    if (r.message == WM_MOUSEACTIVATE) CHECK_EQ(answer, MA_NOACTIVATE);
    CHECK(IsWindow(o));
    CHECK_EQ(SettledNoteCount(&s.host, s.window), 0);
  }
  testlib::SetContext("afterwards");
  CHECK(WaitPlaced(s.window, o));
  Place p;
  REQUIRE(Expected(s.window, &p));
  REQUIRE(ClickAt({p.rect.right - S(25), p.rect.top + S(9)}));
  CHECK(WaitNotes(&s.host, 1, 3000));
  CHECK_NOTES(&s.host, {TOVANA_NOTIFY_STOP_SHARING, NULL});
}

const scales::Case kCases[] = {
    {"overlay_beside_the_caption_buttons", OverlayBesideTheCaptionButtons},
    {"same_pixels_as_the_frame_button", SamePixelsAsTheFrameButton},
    {"follows_its_window", FollowsItsWindow},
    {"clicks_and_menu", ClicksAndMenu},
    {"overlay_goes_with_the_button", OverlayGoesWithTheButton},
    {"frame_path_without_composition", FramePathWithoutComposition},
    {"without_bounds_the_metrics_place_it", WithoutBounds},
    {"stray_messages_leave_the_overlay_alone", StrayMessages},
};

}  // namespace

int main(int argc, char** argv) { return scales::Main(argc, argv, kCases, {96, 144}, 170); }
