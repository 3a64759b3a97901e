// Taking the button off again: TovanaUnHookWindow, the host's SHARING_OFF,
// and what stays hooked when a thread, a process or a window was hooked more
// than once. This program is the host; tovana-target.exe is the target, and
// so is this program itself when started with --recorder, which shows one
// window whose own procedure logs the messages it receives and answers each
// request with a value of its own.
#include "target_queries.h"

#include <vector>

namespace {

bool IsOwnProc(HWND main, HWND window) {
  return Query(main, QUERY_WNDPROC_IS_OWN, reinterpret_cast<LPARAM>(window)) == 1;
}

// ---- reading the screen -----------------------------------------------------

// Waits until two reads a little apart agree: a paint under way is not the
// window's look.
bool GrabSettled(const RECT& area, std::vector<DWORD>* pixels) {
  std::vector<DWORD> previous;
  if (!GrabScreen(area, &previous)) return false;
  DWORD start = GetTickCount();
  for (;;) {
    PumpMessages(50);
    if (!GrabScreen(area, pixels)) return false;
    if (*pixels == previous) return true;
    if (GetTickCount() - start > 3000) return false;
    previous = *pixels;
  }
}

RECT ButtonRectOf(HWND window) {
  ExpectedButton e = {};
  if (!ComputeExpectedButton(window, ButtonWidth(), &e)) return RECT{0, 0, 0, 0};
  return e.rect;
}

bool ShowsStop(HWND window) { return WAIT_UNTIL(LookOf(window) == LOOK_STOP, 3000); }

// The place of the button, as it was before the window was hooked.
struct Before {
  RECT rect;
  std::vector<DWORD> pixels;
};

bool Remember(HWND window, Before* before) {
  before->rect = ButtonRectOf(window);
  return GrabSettled(before->rect, &before->pixels);
}

// The window's own caption is back where the button was.
bool ButtonGone(const Before& before) {
  return WAIT_UNTIL(
      [&] {
        std::vector<DWORD> now;
        return GrabScreen(before.rect, &now) && now == before.pixels;
      }(),
      3000);
}

// ---- the recording window (--recorder) ----------------------------------------

#define RECORDER_TITLE "Tovana Request Recorder"
// The own procedure's answers, each different, so that a request that
// returned another message's answer shows.
const LRESULT kCancelModeAnswer = 0x77, kKillFocusAnswer = 0x88, kHookAnswerBase = 1000;

bool Reply(HWND, UINT m, WPARAM wp, LPARAM, LRESULT* answer, unsigned*) {
  if (m == WM_CANCELMODE) *answer = kCancelModeAnswer;
  else if (m == WM_KILLFOCUS) *answer = kKillFocusAnswer;
  else if (m == HookMessage()) *answer = kHookAnswerBase + (static_cast<LRESULT>(wp) - TOVANA_CAPTION_ON);
  else return false;
  return true;
}

}  // namespace

// ---- cases --------------------------------------------------------------------

// The cases on a sample target act on its extra windows: the main window's
// procedure is the sample's query procedure, which QUERY_WNDPROC_IS_OWN does
// not count as the window's own.

// An unhook request: WM_CANCELMODE, WM_KILLFOCUS, then CAPTION_OFF with
// lParam 0, none of them withdrawn; a focus removal after them is the
// target's own doing.
const ExpectedMessage kUnhookRequests[] = {
    {WM_CANCELMODE, 0, 0, NOTIFIED},
    {WM_KILLFOCUS, 0, 0, NOTIFIED},
    {HOOK_MESSAGE, TOVANA_CAPTION_OFF, 0, WITH_CALLBACK},
    {WM_KILLFOCUS, ANY, ANY, NOT_SENT | MAYBE | REPEATED},
};

TEST_CASE(requests_reach_the_window_as_sent_messages_in_order) {
  TestTarget recorder;
  REQUIRE(StartProgram(&recorder, "test_unhook.exe", "--recorder", RECORDER_TITLE));
  HWND w = recorder.main;
  const UINT hook = HookMessage();

  // Each hook request is one "MSG_HOOK" carrying a hook of its own; the
  // low byte of the argument picks the code; the answer is the window's.
  struct Row {
    BOOL follow;
    WPARAM code;
  } rows[] = {{FALSE, TOVANA_CAPTION_ON},
              {TRUE, TOVANA_CAPTION_ON_FOLLOW},
              {256, TOVANA_CAPTION_ON},
              {0x101, TOVANA_CAPTION_ON_FOLLOW}};
  unsigned previousHook = 0;
  for (const Row& row : rows) {
    testlib::SetContext("follow 0x%x", static_cast<unsigned>(row.follow));
    REQUIRE(ClearLog(w));
    CHECK_EQ(TovanaSetHookWindow(w, row.follow), kHookAnswerBase + static_cast<LRESULT>(row.code - TOVANA_CAPTION_ON));
    MessageLog requests = ReadLog(w).Only({WM_CANCELMODE, WM_KILLFOCUS, hook});
    // From another thread, and not withdrawn should the host stop waiting
    // for the answer.
    const ExpectedMessage request[] = {{HOOK_MESSAGE, row.code, ANY, WITH_CALLBACK}};  // the row's own code
    CHECK_TABLE(requests, request);
    unsigned carried = requests.messages.empty() ? 0 : requests.messages[0].lParam;
    CHECK(carried != 0);
    CHECK(carried != previousHook);
    previousHook = carried;
    CHECK(WAIT_UNTIL(IsCaptured(w), 3000));
  }
  testlib::SetContext("");

  // Unhooking: WM_CANCELMODE, WM_KILLFOCUS, then CAPTION_OFF with lParam 0,
  // all sent (none of them withdrawn); the result is the answer to the last.
  // Anything after them is the target's own doing (the focus removal), not
  // another request.
  REQUIRE(ClearLog(w));
  CHECK_EQ(TovanaUnHookWindow(w), kHookAnswerBase + 2);
  CHECK_TABLE(ReadLog(w).Only({WM_CANCELMODE, WM_KILLFOCUS, hook}), kUnhookRequests);
  CHECK(WAIT_UNTIL(!IsCaptured(w), 3000));
  CHECK(IsOwnProc(w, w));
  StopTarget(&recorder);
}

TEST_CASE(unhook_takes_the_button_off_and_the_hook_away) {
  ScopedTarget scoped;
  REQUIRE(scoped.Start("--extra 1"));
  HWND main = scoped.t.main, w = scoped.Extra(0);
  REQUIRE(w);
  Before before;
  REQUIRE(Remember(w, &before));
  REQUIRE(HookAndWait(w));
  CHECK(ShowsStop(w));
  CHECK(!IsOwnProc(main, w));

  CHECK_EQ(TovanaUnHookWindow(w), 0);
  CHECK(WAIT_UNTIL(!IsCaptured(w), 3000));
  CHECK(IsOwnProc(main, w));
  CHECK(ButtonGone(before));
  REQUIRE(ClearLog(main));
  RedrawWindow(w, NULL, NULL, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  CHECK(WaitLogged(main, w, WM_NCPAINT));
  CHECK(ButtonGone(before));

  // The hook recorded for the window went with it: nothing of the library
  // runs on that thread any more, so WM_CANCELMODE captures nothing.
  SendBounded(w, WM_CANCELMODE, 0, 0);
  CHECK(Sync(w));
  CHECK(!IsCaptured(w));
  CHECK(IsOwnProc(main, w));
  CHECK_EQ(Query(main, QUERY_ALIVE), 1);
}

// Each request installs a hook of its own. The window used to keep only the
// latest one recorded, so the earlier hook stayed on the thread for good: it
// captured the released window again at its next WM_CANCELMODE, and every
// later sent message of the thread paid for it once more. The window now
// keeps one: a later request's hook replaces (and removes) the earlier one.
TEST_CASE(hooking_twice_leaves_no_hook_after_the_unhook) {
  ScopedTarget scoped;
  REQUIRE(scoped.Start("--extra 1"));
  HWND main = scoped.t.main, w = scoped.Extra(0);
  REQUIRE(w);
  CHECK_EQ(TovanaSetHookWindow(w, FALSE), 0);
  CHECK_EQ(TovanaSetHookWindow(w, FALSE), 0);
  REQUIRE(WAIT_UNTIL(IsCaptured(w), 5000));
  CHECK(ShowsStop(w));
  TovanaUnHookWindow(w);
  CHECK(WAIT_UNTIL(!IsCaptured(w), 3000));
  CHECK(IsOwnProc(main, w));
  // Nothing of the library runs on the thread any more.
  SendBounded(w, WM_CANCELMODE, 0, 0);
  CHECK(Sync(w));
  CHECK(!IsCaptured(w));
  CHECK(IsOwnProc(main, w));
  CHECK_EQ(Query(main, QUERY_ALIVE), 1);
}

TEST_CASE(two_windows_of_one_thread) {
  ScopedTarget scoped;
  REQUIRE(scoped.Start("--extra 2"));
  HWND main = scoped.t.main, first = scoped.Extra(0), second = scoped.Extra(1);
  REQUIRE(first && second);
  REQUIRE(MoveTo(second, 600, 300));
  Before secondBefore;
  REQUIRE(Remember(second, &secondBefore));
  REQUIRE(HookAndWait(first));
  REQUIRE(HookAndWait(second));
  CHECK(IsCaptured(first));
  CHECK(ShowsStop(first));
  CHECK(ShowsStop(second));

  TovanaUnHookWindow(second);
  CHECK(WAIT_UNTIL(!IsCaptured(second), 3000));
  CHECK(IsOwnProc(main, second));
  CHECK(ButtonGone(secondBefore));
  CHECK(IsCaptured(first));
  CHECK(!IsOwnProc(main, first));
  CHECK(ShowsStop(first));
  // The thread still carries the hook of the first window, so a
  // WM_CANCELMODE to the second captures it again.
  SendBounded(second, WM_CANCELMODE, 0, 0);
  CHECK(WAIT_UNTIL(IsCaptured(second), 3000));
  CHECK(ShowsStop(second));

  // Unhooking the first window removes the thread's last hook.
  TovanaUnHookWindow(first);
  CHECK(WAIT_UNTIL(!IsCaptured(first), 3000));
  CHECK(IsOwnProc(main, first));
  SendBounded(first, WM_CANCELMODE, 0, 0);
  CHECK(Sync(first));
  CHECK(!IsCaptured(first));
  CHECK_EQ(Query(main, QUERY_ALIVE), 1);
}

TEST_CASE(windows_of_two_processes) {
  ScopedTarget a, b;
  REQUIRE(a.Start("--extra 1"));
  REQUIRE(b.Start("--extra 1"));
  HWND wa = a.Extra(0), wb = b.Extra(0);
  REQUIRE(wa && wb && wa != wb);
  REQUIRE(MoveTo(wb, 600, 300));
  Before beforeA;
  REQUIRE(Remember(wa, &beforeA));
  REQUIRE(HookAndWait(wa));
  REQUIRE(HookAndWait(wb));
  CHECK(IsCaptured(wa));
  CHECK(ShowsStop(wa));
  CHECK(ShowsStop(wb));

  TovanaUnHookWindow(wa);
  CHECK(WAIT_UNTIL(!IsCaptured(wa), 3000));
  CHECK(IsOwnProc(a.t.main, wa));
  CHECK(ButtonGone(beforeA));
  CHECK(IsCaptured(wb));
  CHECK(!IsOwnProc(b.t.main, wb));
  CHECK(ShowsStop(wb));
  CHECK_EQ(Query(a.t.main, QUERY_ALIVE), 1);
  CHECK_EQ(Query(b.t.main, QUERY_ALIVE), 1);
}

TEST_CASE(sharing_off_releases_every_window_of_every_process) {
  ScopedTarget a, b;
  REQUIRE(a.Start("--extra 2"));
  REQUIRE(b.Start("--extra 1"));
  HWND renamed = a.Extra(0);
  HWND windows[] = {renamed, a.Extra(1), b.Extra(0)};
  HWND mains[] = {a.t.main, a.t.main, b.t.main};  // who answers for each
  for (HWND w : windows) REQUIRE(w);
  REQUIRE(MoveTo(windows[1], 600, 700));
  REQUIRE(MoveTo(windows[2], 600, 300));
  Before before[3];
  for (int i = 0; i < 3; ++i) REQUIRE(Remember(windows[i], &before[i]));
  for (HWND w : windows) REQUIRE(HookAndWait(w));
  for (HWND w : windows) CHECK(ShowsStop(w));
  REQUIRE(ClearLog(a.t.main));

  TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF);
  // The first message after the change releases the window and goes no
  // further: the text does not change and the own procedure never sees it.
  DWORD_PTR answer = 1;
  CHECK(SendMessageTimeoutA(renamed, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Renamed"), SMTO_ABORTIFHUNG, 5000,
                            &answer));
  CHECK_EQ(answer, 0);
  char title[64] = "";
  GetWindowTextA(renamed, title, sizeof title);
  CHECK_STREQ(title, "Tovana Extra 0");
  CHECK_SEQUENCE(ReadLog(a.t.main).Only({WM_SETTEXT}));
  // For the other two the query is the first message.
  for (int i = 0; i < 3; ++i) {
    testlib::SetContext("window %d", i);
    CHECK(!IsCaptured(windows[i]));
    CHECK(IsOwnProc(mains[i], windows[i]));
    CHECK(ButtonGone(before[i]));
  }
  testlib::SetContext("");
  // The next message reaches the window's own procedure.
  CHECK(SendMessageTimeoutA(renamed, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Renamed"), SMTO_ABORTIFHUNG, 5000,
                            &answer));
  CHECK_EQ(answer, TRUE);
  GetWindowTextA(renamed, title, sizeof title);
  CHECK_STREQ(title, "Renamed");
  CHECK_TABLE(ReadLog(a.t.main).Only({WM_SETTEXT}), kOneTextChange);

  // Each release took its window's hook away: with sharing on again,
  // WM_CANCELMODE captures nothing.
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
  for (int i = 0; i < 3; ++i) {
    testlib::SetContext("window %d", i);
    SendBounded(windows[i], WM_CANCELMODE, 0, 0);
    CHECK(Sync(windows[i]));
    CHECK(!IsCaptured(windows[i]));
  }
  testlib::SetContext("");
  CHECK_EQ(Query(a.t.main, QUERY_ALIVE), 1);
  CHECK_EQ(Query(b.t.main, QUERY_ALIVE), 1);
}

TEST_CASE(sharing_paused_keeps_the_buttons) {
  ScopedTarget scoped;
  REQUIRE(scoped.Start("--extra 1"));
  HWND main = scoped.t.main, w = scoped.Extra(0);
  REQUIRE(w);
  REQUIRE(HookAndWait(w));
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_PAUSED);
  CHECK(IsCaptured(w));
  REQUIRE(ClearLog(main));
  RedrawWindow(w, NULL, NULL, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  CHECK(WaitLogged(main, w, WM_NCPAINT));
  CHECK(ShowsStop(w));
  CHECK(IsCaptured(w));
  CHECK(!IsOwnProc(main, w));
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
}

TEST_CASE(unhook_of_a_window_that_is_not_hooked) {
  ScopedTarget scoped;
  REQUIRE(scoped.Start("--extra 1"));
  HWND main = scoped.t.main, w = scoped.Extra(0);
  REQUIRE(w);
  HWND gone = DestroyedWindow("TovanaUnhookGone");
  REQUIRE(gone);
  struct Row {
    const char* name;
    HWND window;
  } rows[] = {{"NULL", NULL},
              {"0x12345678", reinterpret_cast<HWND>(0x12345678)},
              {"destroyed", gone},
              {"never hooked", w}};
  for (const Row& row : rows) {
    testlib::SetContext("%s", row.name);
    DWORD start = GetTickCount();
    CHECK_EQ(TovanaUnHookWindow(row.window), 0);
    CHECK(GetTickCount() - start < 2000);  // a hang guard, not a speed goal
  }
  testlib::SetContext("");
  CHECK(Sync(w));
  CHECK(!IsCaptured(w));
  CHECK(IsOwnProc(main, w));
  CHECK_EQ(Query(main, QUERY_LIBRARY_LOADED), 0);
  CHECK_EQ(Query(main, QUERY_ALIVE), 1);
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--recorder") == 0)
    return RunRecorder(RECORDER_TITLE, Reply);
  // Each case is bounded well below the default watchdog.
  if (!GetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", NULL, 0)) SetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", "15");
  return RunAllTests(argc, argv);
}
