// Clicks on the caption button and what the host hears of them: real clicks
// at the edges of the face and arrow zones, title-bar messages with other
// hit-test codes, a double-click, coordinates left of and above the screen,
// presses reported by a child window, and a host that is missing, gone or
// slow to answer.
//
// "Nothing was sent" is shown by what comes after: a known click follows and
// the host must have received exactly its notification and no other, or a
// round trip through the target's thread (SettledNoteCount) finds no more
// notifications than before.
#include "host_fixture.h"

namespace {

LPARAM ScreenPoint(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

POINT FaceMiddle(const ExpectedButton& e) {
  return {e.rect.left + (e.rect.right - e.rect.left - 20) / 2, e.rect.top + 9};
}

bool CloseMenu(DWORD process) {
  HWND menu = FindMenuWindow(process);
  if (menu) PostMessageA(menu, WM_CANCELMODE, 0, 0);
  return WaitMenuClosed(process);
}

// The closing mark: a title-bar press on the middle of the face, sent.
void PressFace(HostSession& s) {
  SendBounded(s.window, WM_NCLBUTTONDOWN, HTCAPTION, ScreenPoint(FaceMiddle(s.button)));
}

// The window procedure's answer, or -1 when the message did not get through.
LRESULT Answer(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(window, message, wp, lp, SMTO_ABORTIFHUNG, 5000, &answer)) return -1;
  return static_cast<LRESULT>(answer);
}

LRESULT ParentNotify(HWND window, WORD mouseMessage, POINT p) {
  return SendBounded(window, WM_PARENTNOTIFY, MAKEWPARAM(mouseMessage, 0), MAKELPARAM(p.x, p.y));
}

}  // namespace

// Real clicks on a shared window at the zone boundaries: the face from the
// left column to right - 21 asks the host to stop sharing (wParam NULL), the
// arrow from right - 20 opens the menu, and the column right of the button,
// the column left of it and the row below it belong to the title bar.
TEST_CASE(real_clicks_at_the_zone_edges) {
  HostSession s;
  REQUIRE(s.Start());
  enum Result { FACE, ARROW, OUTSIDE };
  struct Row {
    const char* name;
    bool fromRight;  // dx counts from the right edge instead of the left
    int dx, dy;
    Result result;
  };
  const Row rows[] = {
      {"face, left column, top row", false, 0, 0, FACE},
      {"face, left column, last row", false, 0, 17, FACE},
      {"face, right - 21", true, -21, 9, FACE},
      {"arrow, right - 20", true, -20, 9, ARROW},
      {"arrow, last column, last row", true, -1, 17, ARROW},
      {"right edge", true, 0, 9, OUTSIDE},
      {"left of the button", false, -1, 9, OUTSIDE},
      {"bottom edge", false, 10, 18, OUTSIDE},
  };
  for (const Row& r : rows) {
    testlib::SetContext("%s", r.name);
    ClearNotes(&s.host);
    POINT p = {(r.fromRight ? s.button.rect.right : s.button.rect.left) + r.dx, s.button.rect.top + r.dy};
    if (r.result == ARROW) {
      CHECK(ClickForMenu(s, p));
      PressKey(VK_ESCAPE);
      REQUIRE(WaitMenuClosed(s.Process()));
    } else {
      REQUIRE(ClickAt(p));
    }
    if (r.result == FACE) WaitNotes(&s.host, 1, 3000);
    CHECK(WaitOutOfModalLoops(s.window));
    REQUIRE(ClickAt(FaceMiddle(s.button)));
    WaitNotes(&s.host, r.result == FACE ? 2 : 1, 3000);
    if (r.result == FACE)
      CHECK_NOTE_TABLE(&s.host, kStopSharingTwice, NULL);
    else
      CHECK_NOTE_TABLE(&s.host, kStopSharing, NULL);
    CHECK(FindMenuWindow(s.Process()) == NULL);
    CHECK_EQ(LookAt(s.button), LOOK_STOP);
  }
}

// A face click on a window that is not shared makes it shared before the host
// hears of it (NOTIFY_START_WINDOW with the window), and the button turns
// red; the next click asks to stop sharing.
TEST_CASE(face_click_shares_a_window_that_is_not_shared) {
  HostSession s;
  REQUIRE(s.Start());
  REQUIRE(MakeNotShared(s));
  LookProbe probe = {&s, LOOK_STOP};
  WatchLook(&s.host, &probe);
  REQUIRE(ClickAt(ButtonPoint(s.button, 10, 9)));
  CHECK(WaitLook(s.button, LOOK_STOP));
  WaitNotes(&s.host, 1, 3000);
  CHECK_NOTE_TABLE(&s.host, kStartWindow, s.window);
  CHECK_MSG(NoteAt(&s.host, 0).probed == LOOK_STOP, "look while the host was notified: %lu", NoteAt(&s.host, 0).probed);
  s.host.probe = NULL;
  REQUIRE(ClickAt(FaceMiddle(s.button)));
  WaitNotes(&s.host, 2, 3000);
  CHECK_NOTE_TABLE(&s.host, kStartThenStopSharing, s.window);
}

// A title-bar press with a hit-test code other than HTCAPTION goes to the
// window's own handling even on the button: nothing is sent (HTSYSMENU opens
// the system menu there).
TEST_CASE(other_hit_test_codes_are_passed_on) {
  HostSession s;
  REQUIRE(s.Start());
  const WPARAM codes[] = {HTCLIENT, HTSYSMENU, HTMENU};
  for (WPARAM code : codes) {
    testlib::SetContext("hit-test code %u", static_cast<unsigned>(code));
    PostMessageA(s.window, WM_NCLBUTTONDOWN, code, ScreenPoint(ButtonPoint(s.button, 10, 9)));
    if (code == HTSYSMENU) {
      CHECK(WaitMenuWindow(s.Process()) != NULL);
      CHECK(CloseMenu(s.Process()));
    }
    CHECK_EQ(SettledNoteCount(&s.host, s.window), 0);
  }
  testlib::SetContext("afterwards");
  PressFace(s);
  WaitNotes(&s.host, 1, 3000);
  CHECK_NOTE_TABLE(&s.host, kStopSharing, NULL);
}

// WM_MOUSEACTIVATE reaches the button's handling too, with its wParam (the
// top-level window) compared like a hit-test code and its lParam read as a
// point: normally it is passed on (the default answer, an MA_ value, never
// 0); with a wParam of 2 and a point on the face it is taken (0) and changes
// and sends nothing; on the arrow it opens the menu.
TEST_CASE(mouse_activate_is_tested_like_a_title_bar_press) {
  HostSession s;
  REQUIRE(s.Start());
  REQUIRE(MakeNotShared(s));
  LPARAM face = ScreenPoint(ButtonPoint(s.button, 10, 9));
  // The lParam is a point on the face in both: only wParam decides.
  LRESULT passed = Answer(s.window, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(s.window), face);
  CHECK_MSG(passed > 0, "answer %ld", static_cast<long>(passed));
  CHECK_EQ(Answer(s.window, WM_MOUSEACTIVATE, HTCAPTION, face), 0);
  CHECK_EQ(SettledNoteCount(&s.host, s.window), 0);
  CHECK_EQ(LookAt(s.button), LOOK_START);

  PostMessageA(s.window, WM_MOUSEACTIVATE, HTCAPTION, ScreenPoint(ArrowMiddle(s.button)));
  CHECK(WaitMenuWindow(s.Process()) != NULL);
  CHECK(CloseMenu(s.Process()));
  CHECK_EQ(SettledNoteCount(&s.host, s.window), 0);
}

// A double-click on the face of a window that is not shared: the press
// shares it, the double-click then asks to stop sharing; a double-click on
// the arrow opens the menu.
TEST_CASE(double_click_on_the_button) {
  HostSession s;
  REQUIRE(s.Start());
  REQUIRE(MakeNotShared(s));
  LPARAM face = ScreenPoint(ButtonPoint(s.button, 10, 9));
  SendBounded(s.window, WM_NCLBUTTONDOWN, HTCAPTION, face);
  SendBounded(s.window, WM_NCLBUTTONDBLCLK, HTCAPTION, face);
  WaitNotes(&s.host, 2, 3000);
  CHECK_NOTE_TABLE(&s.host, kStartThenStopSharing, s.window);
  CHECK(WaitLook(s.button, LOOK_STOP));

  PostMessageA(s.window, WM_NCLBUTTONDBLCLK, HTCAPTION, ScreenPoint(ArrowMiddle(s.button)));
  CHECK(WaitMenuWindow(s.Process()) != NULL);
  CHECK(CloseMenu(s.Process()));
  CHECK_EQ(SettledNoteCount(&s.host, s.window), 2);
}

// A window pushed partly off the screen to the left and top: the press
// position in lParam has negative coordinates, which count as such.
TEST_CASE(click_coordinates_left_of_and_above_the_screen) {
  HostSession s;
  REQUIRE(s.Start());
  REQUIRE(SetWindowPos(s.window, NULL, -400, -20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  REQUIRE(WAIT_UNTIL(s.Locate() && s.button.window.left == -400, 3000));
  POINT face = ButtonPoint(s.button, 10, 9);
  REQUIRE(face.x < 0 && face.y < 0);
  struct Row {
    const char* name;
    POINT p;
    bool sends;
  };
  const Row rows[] = {
      {"face", face, true},
      {"left of the button", {s.button.rect.left - 1, face.y}, false},
      {"above the button", {face.x, s.button.rect.top - 1}, false},
      {"face, top-left corner", {s.button.rect.left, s.button.rect.top}, true},
  };
  int sent = 0;
  for (const Row& r : rows) {
    testlib::SetContext("%s at %ld,%ld", r.name, r.p.x, r.p.y);
    // Posted: a press beside the button goes on to the default handling,
    // which drags the window until the button is released; Escape ends that.
    PostMessageA(s.window, WM_NCLBUTTONDOWN, HTCAPTION, ScreenPoint(r.p));
    if (!r.sends) PressKey(VK_ESCAPE);
    if (r.sends) ++sent;
    CHECK_EQ(SettledNoteCount(&s.host, s.window), sent);
  }
  RECT now;
  CHECK(GetWindowRect(s.window, &now) && now.left == -400 && now.top == -20);
  for (int i = 0; i < sent; ++i) CHECK_EQ(NoteAt(&s.host, i).code, static_cast<DWORD>(TOVANA_NOTIFY_STOP_SHARING));
}

// Presses in child windows, reported with WM_PARENTNOTIFY. The position is
// placed relative to the child found under it (the window itself when it is
// in no child): on the face a shared window asks to stop sharing with the
// window in wParam, a window that is not shared becomes shared; on the arrow
// nothing is sent and no menu opens; other buttons and other places are
// passed on.
TEST_CASE(presses_reported_by_a_child_window) {
  HostSession s;
  REQUIRE(s.Start("--all"));
  HWND child = FindWindowExA(s.window, NULL, "BUTTON", NULL);
  REQUIRE(child != NULL);
  // Window coordinates of the button; with no child under them, they are
  // also the position in the notification.
  POINT face = {s.button.rect.left - s.button.window.left + 10, s.button.rect.top - s.button.window.top + 9};
  POINT arrow = {s.button.rect.right - s.button.window.left - 10, face.y};
  REQUIRE(ChildWindowFromPoint(s.window, face) == s.window);

  struct Row {
    const char* name;
    WORD mouse;
    POINT p;
    bool sends;
  };
  const Row rows[] = {
      {"face", WM_LBUTTONDOWN, face, true},
      {"face, double-click", WM_LBUTTONDBLCLK, face, true},
      {"arrow", WM_LBUTTONDOWN, arrow, false},
      {"face, right button", WM_RBUTTONDOWN, face, false},
      {"in the child", WM_LBUTTONDOWN, {20, 20}, false},
  };
  int sent = 0;
  for (const Row& r : rows) {
    testlib::SetContext("%s", r.name);
    ParentNotify(s.window, r.mouse, r.p);
    if (r.sends) ++sent;
    CHECK_EQ(SettledNoteCount(&s.host, s.window), sent);
    CHECK(FindMenuWindow(s.Process()) == NULL);
  }
  for (int i = 0; i < sent; ++i) {
    CHECK_EQ(NoteAt(&s.host, i).code, static_cast<DWORD>(TOVANA_NOTIFY_STOP_SHARING));
    CHECK(NoteAt(&s.host, i).window == s.window);
  }

  // The child moved so that it reaches above the client area: a press in it
  // near its top lands, relative to the child, on the face.
  testlib::SetContext("in the moved child");
  REQUIRE(SetWindowPos(child, NULL, 160, -20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  RECT cr;
  REQUIRE(WAIT_UNTIL(GetWindowRect(child, &cr) && cr.top < s.button.rect.top, 3000));
  POINT inChild = {170, 1};
  REQUIRE(ChildWindowFromPoint(s.window, inChild) == child);
  POINT lands = {inChild.x + cr.left, inChild.y + cr.top};  // in screen coordinates
  REQUIRE(lands.x >= s.button.rect.left && lands.x < s.button.rect.right - 20);
  REQUIRE(lands.y >= s.button.rect.top && lands.y < s.button.rect.bottom);
  ParentNotify(s.window, WM_LBUTTONDOWN, inChild);
  CHECK_EQ(SettledNoteCount(&s.host, s.window), ++sent);
  CHECK(NoteAt(&s.host, sent - 1).window == s.window);

  testlib::SetContext("not shared");
  REQUIRE(MakeNotShared(s));
  ParentNotify(s.window, WM_LBUTTONDOWN, face);
  CHECK(WaitLook(s.button, LOOK_STOP));
  WaitNotes(&s.host, 1, 3000);
  CHECK_NOTE_TABLE(&s.host, kStartWindow, s.window);
}

// Without a main window nothing reaches the host, yet the click's state
// change still happens.
TEST_CASE(no_main_window_no_notification) {
  HostSession s;
  REQUIRE(s.Start());
  REQUIRE(MakeNotShared(s));
  CHECK(TovanaSetMainWindow(NULL) == s.host.window);
  REQUIRE(ClickAt(ButtonPoint(s.button, 10, 9)));
  CHECK(WaitLook(s.button, LOOK_STOP));
  REQUIRE(ClickAt(FaceMiddle(s.button)));
  CHECK_EQ(SettledNoteCount(&s.host, s.window), 0);

  TovanaSetMainWindow(s.host.window);
  REQUIRE(ClickAt(ButtonPoint(s.button, 10, 9)));
  WaitNotes(&s.host, 1, 3000);
  CHECK_NOTE_TABLE(&s.host, kStopSharing, NULL);
}

// Each notification goes to the main window stored at that moment.
TEST_CASE(notifications_go_to_the_current_main_window) {
  HostSession s;
  REQUIRE(s.Start());
  TestHost other = {};
  REQUIRE(StartHost(&other));
  PressFace(s);
  WaitNotes(&s.host, 1, 3000);
  CHECK(TovanaSetMainWindow(other.window) == s.host.window);
  PressFace(s);
  WaitNotes(&other, 1, 3000);
  CHECK_NOTE_TABLE(&s.host, kStopSharing, NULL);
  CHECK_NOTE_TABLE(&other, kStopSharing, NULL);
  TovanaSetMainWindow(s.host.window);
  StopHost(&other);
}

// A main window that no longer exists: the send fails quietly, the state
// change stands, and the target goes on working.
TEST_CASE(main_window_that_is_gone) {
  HostSession s;
  REQUIRE(s.Start());
  REQUIRE(MakeNotShared(s));
  TestHost gone = {};
  REQUIRE(StartHost(&gone));
  HWND dead = gone.window;
  StopHost(&gone);
  REQUIRE(!IsWindow(dead));
  TovanaSetMainWindow(dead);
  REQUIRE(ClickAt(ButtonPoint(s.button, 10, 9)));
  CHECK(WaitLook(s.button, LOOK_STOP));
  CHECK(IsCaptured(s.window));

  TovanaSetMainWindow(s.host.window);
  REQUIRE(ClickAt(FaceMiddle(s.button)));
  WaitNotes(&s.host, 1, 3000);
  CHECK_NOTE_TABLE(&s.host, kStopSharing, NULL);
}

namespace {

const DWORD kStallMs = TOVANA_NOTIFY_TIMEOUT_MS + 1500;

DWORD Stall(const HostNote*, void*) {
  Sleep(kStallMs);  // a host that does not answer for a while
  return 0;
}

}  // namespace

// A host that does not answer holds the target's thread for at most the
// notification time-out: the click's handler goes on and redraws the button
// before the host has answered. The host still gets the notification, and
// the next one arrives as usual.
TEST_CASE(host_that_does_not_answer) {
  HostSession s;
  REQUIRE(s.Start());
  REQUIRE(MakeNotShared(s));
  s.host.probe = Stall;
  DWORD start = GetTickCount();
  REQUIRE(ClickAt(ButtonPoint(s.button, 10, 9)));
  bool redrawn = WaitLook(s.button, LOOK_STOP, kStallMs - 500);
  DWORD took = GetTickCount() - start;
  CHECK_MSG(redrawn, "the button was not redrawn within %lu ms", took);
  WaitNotes(&s.host, 1, kStallMs + 1000);
  s.host.probe = NULL;
  REQUIRE(ClickAt(FaceMiddle(s.button)));
  WaitNotes(&s.host, 2, 3000);
  CHECK_NOTE_TABLE(&s.host, kStartThenStopSharing, s.window);
}

TESTLIB_MAIN
