// Capturing a window of another application, end to end: this program is the
// host; tovana-target.exe is the target, and so is this program itself when
// started with --recorder, which shows one window whose own procedure
// records what reaches it (what the subclass passes on, and the update
// region it hands over for frame painting).
//
// Every check of the button reads the screen: the place comes from the
// fixture's own copy of the geometry, the look from the bitmaps' colours.
#include "target_queries.h"

#include <vector>

namespace {

// ---- the target's windows by their titles ------------------------------------

// A visible top-level window of that process with exactly that title (which
// may be empty), or NULL.
HWND FindWindowOf(DWORD process, const wchar_t* title) {
  return FirstWindowOf(process, [&](HWND w) -> bool {
    if (!IsWindowVisible(w)) return false;
    wchar_t text[256] = L"";
    GetWindowTextW(w, text, 256);
    return wcscmp(text, title) == 0;
  });
}

HWND WaitWindowOf(DWORD process, const wchar_t* title, DWORD ms = 5000) {
  HWND found = NULL;
  WAIT_UNTIL((found = FindWindowOf(process, title)) != NULL, ms);
  return found;
}

// ---- reading the screen -----------------------------------------------------

using testlib::Shot;

// The two looks, told apart by hue: the red stop pieces (borders 0xB12803,
// fills from 0xFF8E78 to 0xDD0C0A) and the green start pieces (0x508E5A,
// 0xB1D3B6 to 0x5CA367). Caption blue and grey, white text and the system
// buttons are neither.
bool IsRed(COLORREF c) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  return c != CLR_INVALID && r >= 140 && g <= r - 60 && b <= r - 60;
}
bool IsGreen(COLORREF c) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  return c != CLR_INVALID && g >= 100 && g >= r + 25 && g >= b + 15;
}
bool IsButtonColour(COLORREF c) { return IsRed(c) || IsGreen(c); }

enum Look { RED, GREEN };
const char* LookName(Look look) { return look == RED ? "red" : "green"; }

char lastLookProblem[256];

// Whether the button of `look` is on the screen exactly at the expected
// rectangle: the arrow end's column from the top border to the bottom
// border, both outer borders, nothing of the button's colours just outside,
// and nothing of the other look inside. The reason for a failure is kept in
// lastLookProblem.
bool ShowsButton(HWND window, Look look) {
  ExpectedButton e;
  if (!ComputeExpectedButton(window, ButtonWidth(), &e)) {
    snprintf(lastLookProblem, sizeof lastLookProblem, "no window rectangle");
    return false;
  }
  const RECT b = e.rect;
  RECT area = {b.left - 2, b.top - 2, b.right + 2, b.bottom + 2};
  // Judged once the area has settled: a repaint under way is not the look.
  Shot shot;
  testlib::TakeSettledShot(area, &shot, 1000);
  if (shot.pixels.empty()) {
    snprintf(lastLookProblem, sizeof lastLookProblem, "screen not readable");
    return false;
  }
  bool (*is)(COLORREF) = look == RED ? IsRed : IsGreen;
  bool (*other)(COLORREF) = look == RED ? IsGreen : IsRed;
  auto fail = [&](const char* what, int x, int y) {
    snprintf(lastLookProblem, sizeof lastLookProblem, "%s look, button (%ld,%ld)-(%ld,%ld): %s at (%d,%d) is %06lx",
             LookName(look), b.left, b.top, b.right, b.bottom, what, x, y,
             static_cast<unsigned long>(shot.At(x, y)));
    return false;
  };
  // The arrow end's column 14: border, highlight, fill rows, light row, border.
  int x = b.right - 5;
  for (int y = b.top; y < b.bottom; ++y) {
    if (y == b.top + 1 || y == b.bottom - 2) continue;
    if (!is(shot.At(x, y))) return fail("arrow end not in the look", x, y);
  }
  if (IsButtonColour(shot.At(x, b.top - 1))) return fail("button colour above the button", x, b.top - 1);
  if (IsButtonColour(shot.At(x, b.bottom))) return fail("button colour below the button", x, b.bottom);
  for (int y = b.top + 2; y < b.bottom - 2; ++y) {
    if (!is(shot.At(b.left, y))) return fail("left border not in the look", b.left, y);
    if (!is(shot.At(b.right - 1, y))) return fail("right border not in the look", b.right - 1, y);
    if (IsButtonColour(shot.At(b.left - 1, y))) return fail("button colour left of the button", b.left - 1, y);
    if (IsButtonColour(shot.At(b.right, y))) return fail("button colour right of the button", b.right, y);
  }
  for (int y = b.top; y < b.bottom; ++y)
    for (int xx = b.left; xx < b.right; ++xx)
      if (other(shot.At(xx, y))) return fail("pixel of the other look", xx, y);
  return true;
}

// Pixels of the button's colours in the area of the screen, once it has
// settled.
int ButtonColouredIn(const RECT& area) {
  Shot shot;
  testlib::TakeSettledShot(area, &shot, 1000);
  if (shot.pixels.empty()) return -1;
  int n = 0;
  for (COLORREF c : shot.pixels) n += IsButtonColour(c);
  return n;
}

// The caption strip: from the frame's inner left edge to its inner right
// edge, over the caption's height.
RECT CaptionStrip(HWND window) {
  ExpectedButton e = {};
  if (!ComputeExpectedButton(window, ButtonWidth(), &e)) return RECT{0, 0, 0, 0};
  LONG style = GetWindowLongA(window, GWL_STYLE);
  int fx = GetSystemMetrics((style & WS_THICKFRAME) ? SM_CXFRAME : SM_CXDLGFRAME);
  RECT r = {e.window.left + fx, e.captionTop, e.window.right - fx, e.captionTop + e.captionHeight};
  return r;
}

// Pixels of the button's colours in the window's top rows (its caption, or
// the top of the client area of a window without one), left of the icon
// excluded.
int ButtonColouredPixels(HWND window) {
  RECT wr;
  if (!GetWindowRect(window, &wr)) return -1;
  RECT area = {wr.left + 24, wr.top, wr.right, wr.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION)};
  return ButtonColouredIn(area);
}

// Pixels of `after` outside `skip` that differ from `before` (same area).
int ChangedOutside(const Shot& before, const Shot& after, const RECT& skip) {
  int n = 0;
  for (int y = before.area.top; y < before.area.bottom; ++y)
    for (int x = before.area.left; x < before.area.right; ++x) {
      POINT p = {x, y};
      if (PtInRect(&skip, p)) continue;
      n += before.At(x, y) != after.At(x, y);
    }
  return n;
}

// The caption strip of `window` once it has settled in the look of the
// window's activation state (and, with `like`, in the same state as that
// earlier shot), so that two shots of it differ only by what the test did.
bool GrabSettled(HWND window, Shot* shot, const Shot* like = NULL) {
  RECT area = CaptionStrip(window);
  ExpectedButton e = {};
  ComputeExpectedButton(window, ButtonWidth(), &e);
  // Between the title's text and the button's place.
  POINT sample = {e.rect.left - 10, e.captionTop + e.captionHeight / 2};
  return testlib::WaitSettledShot(area, shot, [&](const Shot& s) -> bool {
    COLORREF c = s.At(sample.x, sample.y);
    return c == CaptionColourOf(window) && (!like || like->At(sample.x, sample.y) == c);
  });
}

void MoveMouseAway() { MoveMouse(GetSystemMetrics(SM_CXSCREEN) - 5, GetSystemMetrics(SM_CYSCREEN) - 5); }

// ---- the recording window (--recorder) ----------------------------------------

#define RECORDER_TITLE "Tovana Recorder"
const LRESULT kHookAnswer = 0x4D2;  // the own procedure's answer to "MSG_HOOK"

// The detail of a WM_NCPAINT: what its update region holds. A region handle
// means something only in the process that received it.
enum {
  REGION_GIVEN = 1,       // a region, not 0 or 1
  BUTTON_IN_REGION = 2,   // the button's centre lies in it
  CAPTION_IN_REGION = 4,  // so does a caption point left of the button
};

bool Reply(HWND w, UINT m, WPARAM wp, LPARAM, LRESULT* answer, unsigned* detail) {
  if (m == HookMessage()) {
    *answer = kHookAnswer;
    return true;
  }
  if (m == WM_NULL) {
    *answer = 0;
    return true;
  }
  if (m == WM_NCPAINT && wp > 1) {
    HRGN region = reinterpret_cast<HRGN>(wp);
    *detail = REGION_GIVEN;
    ExpectedButton e;
    if (ComputeExpectedButton(w, ButtonWidth(), &e)) {
      if (PtInRegion(region, (e.rect.left + e.rect.right) / 2, (e.rect.top + e.rect.bottom) / 2))
        *detail |= BUTTON_IN_REGION;
      if (PtInRegion(region, e.rect.left - 40, e.captionTop + e.captionHeight / 2)) *detail |= CAPTION_IN_REGION;
    }
  }
  return false;
}

POINT FacePoint(const ExpectedButton& e) { return ButtonPoint(e, 10, 9); }

// Takes style bits off a window of another process and has its frame
// recomputed.
void DropStyle(HWND w, LONG bits) {
  SetWindowLongA(w, GWL_STYLE, GetWindowLongA(w, GWL_STYLE) & ~bits);
  SetWindowPos(w, NULL, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

// ---- cases --------------------------------------------------------------------

TEST_CASE(hooked_window_runs_the_subclass_and_shows_the_red_button) {
  TestTarget target;
  REQUIRE(StartTarget(&target, "--extra 1"));
  // The extra window, not the main one: the main window runs the sample's
  // query procedure, which QUERY_WNDPROC_IS_OWN does not count as its own.
  HWND w = WaitWindowOf(target.process.dwProcessId, L"Tovana Extra 0");
  REQUIRE(w);
  Shot before;
  REQUIRE(GrabSettled(w, &before));
  CHECK_EQ(SendBounded(w, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0), 0);
  CHECK_EQ(Query(target.main, QUERY_WNDPROC_IS_OWN, reinterpret_cast<LPARAM>(w)), 1);

  // The sample's procedure answers "MSG_HOOK" through DefWindowProc.
  CHECK_EQ(TovanaSetHookWindow(w, FALSE), 0);
  REQUIRE(WAIT_UNTIL(IsCaptured(w), 5000));
  CHECK_EQ(Query(target.main, QUERY_WNDPROC_IS_OWN, reinterpret_cast<LPARAM>(w)), 0);
  CHECK_EQ(Query(target.main, QUERY_LIBRARY_LOADED), 1);
  // Only 102 is a question; the other codes answer 0.
  for (WPARAM code : {WPARAM(0), WPARAM(103), WPARAM(106), WPARAM(TOVANA_CTRL_REDRAW_BUTTON)}) {
    testlib::SetContext("WM_NULL %u", static_cast<unsigned>(code));
    CHECK_EQ(SendBounded(w, WM_NULL, code, 0), 0);
  }
  testlib::SetContext("");

  // A newly captured window is shared: the red stop look, and nothing else
  // of the title bar changed (the title, the system buttons).
  CHECK_MSG(WAIT_UNTIL(ShowsButton(w, RED), 3000), "%s", lastLookProblem);
  ExpectedButton e;
  REQUIRE(ComputeExpectedButton(w, ButtonWidth(), &e));
  Shot after;
  REQUIRE(GrabSettled(w, &after, &before));
  CHECK_EQ(ChangedOutside(before, after, e.rect), 0);

  // The window's own procedure still paints the frame: a frame repaint
  // request (wParam 1) and a repaint the platform makes reach it, and the
  // button stays.
  REQUIRE(ClearLog(target.main));
  SendBounded(w, WM_NCPAINT, 1, 0);
  CHECK(WaitLogged(target.main, w, WM_NCPAINT));
  CHECK_MSG(WAIT_UNTIL(ShowsButton(w, RED), 3000), "after WM_NCPAINT 1: %s", lastLookProblem);
  REQUIRE(ClearLog(target.main));
  RedrawWindow(w, NULL, NULL, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  CHECK(WaitLogged(target.main, w, WM_NCPAINT));
  CHECK_MSG(WAIT_UNTIL(ShowsButton(w, RED), 3000), "after RedrawWindow: %s", lastLookProblem);

  // A wider window: the button moves with the right edge, and where it was
  // the window's own caption shows again.
  REQUIRE(ClearLog(target.main));
  RECT old = e.rect;
  RECT wr;
  GetWindowRect(w, &wr);
  const LONG wider = wr.right - wr.left + 120;
  SetWindowPos(w, NULL, 0, 0, wider, wr.bottom - wr.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  REQUIRE(WAIT_UNTIL(GetWindowRect(w, &wr) && wr.right - wr.left == wider, 3000));
  CHECK(WaitLogged(target.main, w, WM_NCPAINT));
  CHECK_MSG(WAIT_UNTIL(ShowsButton(w, RED), 3000), "after widening: %s", lastLookProblem);
  CHECK(WAIT_UNTIL(ButtonColouredIn(old) == 0, 3000));
  CHECK_EQ(Query(target.main, QUERY_ALIVE), 1);
  StopTarget(&target);
}

// Two hook requests, each sent from another thread and not withdrawn should
// the host stop waiting.
const ExpectedMessage kTwoHookRequests[] = {{HOOK_MESSAGE, TOVANA_CAPTION_ON, ANY, WITH_CALLBACK},
                                            {HOOK_MESSAGE, TOVANA_CAPTION_ON, ANY, WITH_CALLBACK}};
// The window's own frame painting, with a region that leaves the button out.
const ExpectedMessage kFramePaintsWithoutTheButton[] = {
    {WM_NCPAINT, ANY, ANY, REPEATED, REGION_GIVEN | CAPTION_IN_REGION}};
// Once WindowProc is gone, the control query reaches the window's procedure.
const ExpectedMessage kControlQueryPassedOn[] = {{WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0, SENT}};

TEST_CASE(the_subclass_passes_on_all_but_the_control_message) {
  TestTarget recorder;
  REQUIRE(StartProgram(&recorder, "test_capture.exe", "--recorder", RECORDER_TITLE));
  HWND w = recorder.main;
  const UINT hook = HookMessage();

  // The request returns whatever the window's own procedure answers, before
  // and after the window runs the subclass.
  CHECK_EQ(TovanaSetHookWindow(w, FALSE), kHookAnswer);
  REQUIRE(WAIT_UNTIL(IsCaptured(w), 5000));
  CHECK_EQ(AskAbout(w, QUERY_WNDPROC_IS_OWN, w), 0);
  CHECK_EQ(TovanaSetHookWindow(w, FALSE), kHookAnswer);
  // Sent from another thread and not withdrawn, should the host stop waiting.
  CHECK_TABLE(ReadLog(w).Only({hook}), kTwoHookRequests);
  CHECK_MSG(WAIT_UNTIL(ShowsButton(w, RED), 3000), "%s", lastLookProblem);

  // The control message never reaches the window's procedure.
  REQUIRE(ClearLog(w));
  CHECK_EQ(SendBounded(w, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0), 1);
  CHECK_EQ(SendBounded(w, WM_NULL, 0, 0), 0);
  CHECK_EQ(SendBounded(w, WM_NULL, 103, 0), 0);
  CHECK_EQ(SendBounded(w, WM_NULL, TOVANA_CTRL_REDRAW_BUTTON, 0), 0);
  CHECK_SEQUENCE(ReadLog(w).Only({WM_NULL}));

  // Frame painting: the window's procedure gets a region that leaves the
  // button out, whether the request named the whole window (1) or the
  // platform handed over an update region.
  struct PaintRow {
    const char* name;
    bool sent;
  } rows[] = {{"WM_NCPAINT 1", true}, {"RedrawWindow frame", false}};
  for (const PaintRow& row : rows) {
    testlib::SetContext("%s", row.name);
    REQUIRE(ClearLog(w));
    if (row.sent)
      SendBounded(w, WM_NCPAINT, 1, 0);
    else
      RedrawWindow(w, NULL, NULL, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    CHECK(WaitLogged(w, w, WM_NCPAINT));
    CHECK_TABLE(ReadLog(w).Only({WM_NCPAINT}), kFramePaintsWithoutTheButton);
    CHECK_MSG(WAIT_UNTIL(ShowsButton(w, RED), 3000), "%s", lastLookProblem);
  }
  testlib::SetContext("");

  // 105 gives the window its own procedure back and leaves the rest; the
  // hook still on the thread captures it again at the next WM_CANCELMODE.
  CHECK_EQ(SendBounded(w, WM_NULL, TOVANA_CTRL_RESTORE_PROC, 0), 0);
  CHECK_EQ(AskAbout(w, QUERY_WNDPROC_IS_OWN, w), 1);
  REQUIRE(ClearLog(w));
  CHECK_EQ(SendBounded(w, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0), 0);
  CHECK_TABLE(ReadLog(w).Only({WM_NULL}), kControlQueryPassedOn);
  SendBounded(w, WM_CANCELMODE, 0, 0);
  CHECK(WAIT_UNTIL(IsCaptured(w), 3000));
  CHECK_EQ(AskAbout(w, QUERY_WNDPROC_IS_OWN, w), 0);
  CHECK_MSG(WAIT_UNTIL(ShowsButton(w, RED), 3000), "captured again: %s", lastLookProblem);
  StopTarget(&recorder);
}

TEST_CASE(only_windows_with_a_caption_and_a_title_get_the_button) {
  TestTarget target;
  REQUIRE(StartTarget(&target, "--all --extra 2"));
  DWORD pid = target.process.dwProcessId;
  // A title with '#' further on: an extra window renamed, and moved clear
  // of the others so that its caption can be read.
  HWND renamed = WaitWindowOf(pid, L"Tovana Extra 0");
  REQUIRE(renamed);
  SetWindowTextA(renamed, "Share #1");
  REQUIRE(MoveTo(renamed, 700, 760));
  // Half a caption each way. The sample's "Tovana Border" is created as an
  // overlapped window, which the platform always gives a full caption
  // (style 0x14c80000), so the missing half is taken off here.
  HWND border = WaitWindowOf(pid, L"Tovana Border");
  REQUIRE(border);
  DropStyle(border, WS_DLGFRAME);
  REQUIRE_EQ(GetWindowLongA(border, GWL_STYLE) & WS_CAPTION, WS_BORDER);
  HWND dlgFrame = WaitWindowOf(pid, L"Tovana Extra 1");
  REQUIRE(dlgFrame);
  REQUIRE(MoveTo(dlgFrame, 200, 860));
  DropStyle(dlgFrame, WS_BORDER);
  REQUIRE_EQ(GetWindowLongA(dlgFrame, GWL_STYLE) & WS_CAPTION, WS_DLGFRAME);

  struct Row {
    const wchar_t* title;
    bool eligible;
    const char* why;
  } rows[] = {
      {L"Tovana Popup", false, "no caption"},
      {L"Tovana Border", false, "WS_BORDER without WS_DLGFRAME"},
      {L"Tovana Extra 1", false, "WS_DLGFRAME without WS_BORDER"},
      {L"Tovana Tool", false, "tool window"},
      {L"", false, "untitled"},
      {L"#Tovana Hash", false, "title begins with #"},
      {L"Tovana Dialog", true, "dialog frame"},
      {L"Share #1", true, "# further on"},
  };
  for (const Row& row : rows) {
    testlib::SetContext("%s", row.why);
    HWND w = WaitWindowOf(pid, row.title);
    if (!CHECK(w != NULL)) continue;
    CHECK_EQ(TovanaSetHookWindow(w, FALSE), 0);
    CHECK(Alive(target.main));
    if (row.eligible) {
      CHECK(WAIT_UNTIL(IsCaptured(w), 3000));
      CHECK_EQ(Query(target.main, QUERY_WNDPROC_IS_OWN, reinterpret_cast<LPARAM>(w)), 0);
      CHECK_MSG(WAIT_UNTIL(ShowsButton(w, RED), 3000), "%s", lastLookProblem);
    } else {
      CHECK(!IsCaptured(w));
      CHECK_EQ(Query(target.main, QUERY_WNDPROC_IS_OWN, reinterpret_cast<LPARAM>(w)), 1);
      RedrawWindow(w, NULL, NULL, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
      CHECK(Alive(target.main));
      PumpMessages(100);
      CHECK_EQ(ButtonColouredPixels(w), 0);
    }
  }
  testlib::SetContext("");
  CHECK_EQ(Query(target.main, QUERY_ALIVE), 1);
  StopTarget(&target);
}

TEST_CASE(unicode_window_keeps_its_texts_and_its_button) {
  TestTarget target;
  REQUIRE(StartTarget(&target, "--all"));
  HWND u = WaitWindowOf(target.process.dwProcessId, L"Tovana \u00dcnicode \u2713");
  REQUIRE(u);
  REQUIRE(IsWindowUnicode(u));
  CHECK_EQ(TovanaSetHookWindow(u, FALSE), 0);
  REQUIRE(WAIT_UNTIL(IsCaptured(u), 5000));
  CHECK(IsWindowUnicode(u));
  CHECK_MSG(WAIT_UNTIL(ShowsButton(u, RED), 3000), "%s", lastLookProblem);

  const wchar_t* text = L"Gr\u00fc\u00dfe \u2713 \u65e5\u672c";
  LONG style = GetWindowLongA(u, GWL_STYLE);
  REQUIRE(ClearLog(target.main));
  DWORD_PTR answer = 0;
  CHECK(SendMessageTimeoutW(u, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &answer));
  CHECK_EQ(answer, TRUE);
  CHECK_TABLE(ReadLog(target.main).Only({WM_SETTEXT}), kOneTextChange);
  wchar_t back[64] = L"";
  GetWindowTextW(u, back, 64);
  CHECK(wcscmp(back, text) == 0);
  wchar_t got[64] = L"";
  CHECK(SendMessageTimeoutW(u, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(got), SMTO_ABORTIFHUNG, 5000, &answer));
  CHECK_EQ(answer, wcslen(text));
  CHECK(wcscmp(got, text) == 0);
  // The style that was hidden for the text change is back as it was.
  CHECK_EQ(GetWindowLongA(u, GWL_STYLE), style);
  CHECK(IsCaptured(u));
  CHECK(IsWindowUnicode(u));
  CHECK_MSG(WAIT_UNTIL(ShowsButton(u, RED), 3000), "after WM_SETTEXT: %s", lastLookProblem);
  StopTarget(&target);
}

TEST_CASE(clicks_on_the_button_reach_the_host) {
  TestHost host;
  REQUIRE(StartHost(&host));
  TovanaSetMainWindow(host.window);
  TestTarget target;
  if (!StartTarget(&target, "")) {
    StopHost(&host);
    REQUIRE(false);
  }
  HWND w = target.main;
  DWORD pid = target.process.dwProcessId;
  ExpectedButton e;
  bool ready = HookAndWait(w) && ComputeExpectedButton(w, ButtonWidth(), &e);
  CHECK(ready);
  if (ready) {
    CHECK_MSG(WAIT_UNTIL(ShowsButton(w, RED), 3000), "%s", lastLookProblem);

    // The face of a shared window asks the host to stop sharing altogether.
    POINT face = FacePoint(e);
    CHECK(ClickAt(face));
    CHECK(WaitNotes(&host, 1, 3000));
    CHECK_NOTE_TABLE(&host, kStopSharing, NULL);
    MoveMouseAway();
    CHECK_MSG(WAIT_UNTIL(ShowsButton(w, RED), 3000), "after the face: %s", lastLookProblem);

    // The arrow opens the menu; its third item stops sharing this window.
    ClearNotes(&host);
    POINT arrow = ArrowMiddle(e);
    CHECK(ClickAt(arrow));
    HWND menu = WaitMenuWindow(pid);
    CHECK(menu != NULL);
    if (menu) {
      CHECK_EQ(NoteCount(&host), 0);
      CHECK(ChooseMenuItem(pid, DOWNS_TOGGLE));
      CHECK(WaitNotes(&host, 1, 3000));
      CHECK_NOTE_TABLE(&host, kStopWindow, w);
      MoveMouseAway();
      CHECK_MSG(WAIT_UNTIL(ShowsButton(w, GREEN), 3000), "after the menu: %s", lastLookProblem);

      // The face of a window that is not shared starts sharing it.
      ClearNotes(&host);
      CHECK(ClickAt(face));
      CHECK(WaitNotes(&host, 1, 3000));
      CHECK_NOTE_TABLE(&host, kStartWindow, w);
      MoveMouseAway();
      CHECK_MSG(WAIT_UNTIL(ShowsButton(w, RED), 3000), "after the second face: %s", lastLookProblem);
    }
    CHECK(IsCaptured(w));
    CHECK_EQ(Query(w, QUERY_ALIVE), 1);
  }
  StopTarget(&target);
  StopHost(&host);
}

TEST_CASE(hook_request_for_a_window_that_does_not_exist) {
  TestTarget target;
  REQUIRE(StartTarget(&target, ""));
  HWND gone = DestroyedWindow("TovanaCaptureOwn");
  REQUIRE(gone);

  struct Row {
    const char* name;
    HWND window;
  } rows[] = {{"NULL", NULL}, {"0x12345678", reinterpret_cast<HWND>(0x12345678)}, {"destroyed", gone}};
  for (const Row& row : rows) {
    testlib::SetContext("%s", row.name);
    DWORD start = GetTickCount();
    CHECK_EQ(TovanaSetHookWindow(row.window, TRUE), 0);
    // Far below the request bound: nothing is waited for.
    CHECK(GetTickCount() - start < 2000);
  }
  testlib::SetContext("");

  // No hook for every thread: neither a window of this thread created now
  // nor the running target's window is captured by WM_CANCELMODE, and the
  // library was never loaded into the target.
  HWND own = CreateWindowExA(0, "TovanaCaptureOwn", "Tovana Own", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 900, 800, 300,
                             120, NULL, NULL, GetModuleHandleA(NULL), NULL);
  REQUIRE(own);
  SendMessageA(own, WM_CANCELMODE, 0, 0);
  PumpMessages(50);
  CHECK_EQ(SendMessageA(own, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0), 0);
  SendBounded(target.main, WM_CANCELMODE, 0, 0);
  CHECK(Alive(target.main));
  CHECK(!IsCaptured(target.main));
  CHECK_EQ(Query(target.main, QUERY_LIBRARY_LOADED), 0);
  DestroyWindow(own);
  StopTarget(&target);
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--recorder") == 0)
    return RunRecorder(RECORDER_TITLE, Reply);
  // Each case is bounded well below the default watchdog.
  if (!GetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", NULL, 0)) SetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", "15");
  return RunAllTests(argc, argv);
}
