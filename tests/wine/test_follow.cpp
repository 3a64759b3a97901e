// Which windows of a hooked thread the library captures besides the one the
// host named: in follow mode the thread's windows that are created or
// activated later, and in any mode a window that receives WM_CANCELMODE.
// This program is the host; each case starts its own tovana-target.exe,
// since follow mode, once on, stays on in that process.
#include "target_queries.h"

namespace {

// Whether `window` shows the red button (after a bounded wait), or, for a
// window that is not captured, shows none (at once: nothing is coming).
bool ButtonAsExpected(HWND window, bool captured) {
  if (!captured) return LookOf(window) == LOOK_NONE;
  return WaitLookOf(window, LOOK_STOP);
}

}  // namespace

TEST_CASE(follow_mode_is_the_low_byte_of_the_argument) {
  struct Row {
    BOOL follow;
    bool follows;
  } rows[] = {{TRUE, true}, {FALSE, false}, {256, false}, {0x101, true}, {0xFF00, false}, {0x80, true}};
  for (const Row& row : rows) {
    testlib::SetContext("follow 0x%x", static_cast<unsigned>(row.follow));
    ScopedTarget scoped;
    if (!CHECK(scoped.Start(""))) continue;
    TestTarget& target = scoped.t;
    TovanaSetHookWindow(target.main, row.follow);
    CHECK(WAIT_UNTIL(IsCaptured(target.main), 5000));
    // A window the hooked thread creates afterwards.
    CHECK(Command(target.main, TARGET_CREATE_WINDOW, 1));
    HWND later = WaitVisibleWindow(target.process.dwProcessId, "Tovana Extra 1");
    if (CHECK(later != NULL)) {
      CHECK(Sync(later));
      CHECK_EQ(IsCaptured(later), row.follows);
      CHECK(ButtonAsExpected(later, row.follows));
    }
    CHECK_EQ(Query(target.main, QUERY_ALIVE), 1);
  }
}

TEST_CASE(follow_mode_captures_a_window_the_user_activates) {
  for (bool follow : {true, false}) {
    testlib::SetContext(follow ? "follow" : "no follow");
    ScopedTarget scoped;
    if (!CHECK(scoped.Start("--extra 1"))) continue;
    TestTarget& target = scoped.t;
    HWND other = WaitVisibleWindow(target.process.dwProcessId, "Tovana Extra 0");
    if (!CHECK(other != NULL)) continue;
    TovanaSetHookWindow(target.main, follow);
    CHECK(WAIT_UNTIL(IsCaptured(target.main), 5000));
    CHECK(Sync(other));
    CHECK(!IsCaptured(other));
    // A real click on its client area activates it.
    RECT r;
    GetWindowRect(other, &r);
    ClickScreen(r.left + 200, r.top + 90);
    CHECK(WAIT_UNTIL(GetForegroundWindow() == other, 3000));
    CHECK(Sync(other));
    CHECK_EQ(IsCaptured(other), follow);
    CHECK(ButtonAsExpected(other, follow));
    CHECK_EQ(Query(target.main, QUERY_ALIVE), 1);
  }
}

TEST_CASE(cancel_mode_captures_an_eligible_window_of_a_hooked_thread) {
  TestTarget target;
  REQUIRE(StartTarget(&target, "--all --extra 1 --threads 1"));
  DWORD pid = target.process.dwProcessId;
  TovanaSetHookWindow(target.main, FALSE);
  REQUIRE(WAIT_UNTIL(IsCaptured(target.main), 5000));
  struct Row {
    const char* title;
    bool captured;
    const char* why;
  } rows[] = {
      {"Tovana Extra 0", true, "eligible, hooked thread"},
      {"Tovana Tool", false, "tool window, hooked thread"},
      {"Tovana Thread 0.0", false, "eligible, thread without the hook"},
  };
  for (const Row& row : rows) {
    testlib::SetContext("%s", row.why);
    HWND w = WaitVisibleWindow(pid, row.title);
    if (!CHECK(w != NULL)) continue;
    CHECK(Sync(w));
    CHECK(!IsCaptured(w));
    SendBounded(w, WM_CANCELMODE, 0, 0);
    CHECK(Sync(w));
    CHECK_EQ(IsCaptured(w), row.captured);
    if (row.captured) CHECK(ButtonAsExpected(w, true));
  }
  testlib::SetContext("");
  CHECK_EQ(Query(target.main, QUERY_ALIVE), 1);
  StopTarget(&target);
}

TEST_CASE(follow_mode_stays_on_the_hooked_threads) {
  TestTarget target;
  REQUIRE(StartTarget(&target, ""));
  DWORD pid = target.process.dwProcessId;
  TovanaSetHookWindow(target.main, TRUE);
  REQUIRE(WAIT_UNTIL(IsCaptured(target.main), 5000));
  // A new user-interface thread of the same process, with windows of its own.
  CHECK(Command(target.main, TARGET_START_THREADS, 1));
  for (const char* title : {"Tovana Thread 0.0", "Tovana Thread 0.1"}) {
    testlib::SetContext("%s", title);
    HWND w = WaitVisibleWindow(pid, title);
    if (!CHECK(w != NULL)) continue;
    CHECK(Sync(w));
    CHECK(!IsCaptured(w));
    CHECK(ButtonAsExpected(w, false));
  }
  // The hooked thread still follows.
  testlib::SetContext("hooked thread");
  CHECK(Command(target.main, TARGET_CREATE_WINDOW, 7));
  HWND later = WaitVisibleWindow(pid, "Tovana Extra 7");
  if (CHECK(later != NULL)) {
    CHECK(Sync(later));
    CHECK(IsCaptured(later));
    CHECK(ButtonAsExpected(later, true));
  }
  CHECK_EQ(Query(target.main, QUERY_ALIVE), 1);
  StopTarget(&target);
}

int main(int argc, char** argv) {
  // Each case is bounded well below the default watchdog.
  if (!GetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", NULL, 0)) SetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", "15");
  return RunAllTests(argc, argv);
}
