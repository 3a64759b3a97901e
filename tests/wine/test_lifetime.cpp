// What the library costs a target and how it behaves around its own
// lifetime there, beyond the moments of test_unload.cpp: a thread holding
// the loader lock sends to a captured window, messages arrive a few at a
// time for a while, an exception (here a long jump) of the application
// unwinds through WindowProc, a window captured in follow mode is released
// by its own handle, and many requests pile up for a hung window.
//
// Must hold: the target lives and answers; no thread of the library runs
// while nothing is being released; and where every window has been
// released and the library freed, it has left.
#include "target_queries.h"

#include <set>

namespace {

// The target frees the library once from a worker thread and waits for it.
bool FreeOnce(HWND main) {
  LRESULT before = Ask(main, QUERY_RELEASES_DONE);
  return LibraryLoaded(main) && SendBounded(main, CommandMessage(), TARGET_RELEASE_LIBRARY_AFTER, 0) == 1 &&
         WAIT_UNTIL(Ask(main, QUERY_RELEASES_DONE) > before, 5000);
}

// Whether every thread of the process is one of these.
bool OnlyThreads(DWORD process, const std::set<DWORD>& these) {
  for (DWORD id : ThreadsOf(process))
    if (!these.count(id)) return false;
  return true;
}

// A window of the main thread captured, with the hook that captured it
// gone again (the target removes the one recorded for it), so that no hook
// of the library takes part in what the case does.
struct Captured {
  HostSession s;
  HWND w = NULL;
  bool Start(bool follow = false) {
    if (!s.Launch("--extra 1")) return false;
    w = WaitExtra(s.target, 0);
    if (!w) return false;
    TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
    TovanaSetHookWindow(w, follow);
    return WAIT_UNTIL(IsCaptured(w), 5000);
  }
  HWND main() const { return s.target.main; }
};

// Released by the host, freed by the target: gone within the bound.
void CheckReleasedAndGone(Captured& c) {
  TovanaUnHookWindow(c.w);
  CHECK(WAIT_UNTIL(!IsCaptured(c.w), 5000));
  CHECK_EQ(AskAbout(c.main(), QUERY_WNDPROC_IS_OWN, c.w), 1);
  if (LibraryLoaded(c.main())) CHECK(FreeOnce(c.main()));
  CHECK_MSG(WAIT_UNTIL(!LibraryMapped(c.main()), 10000), "the library stayed after every window was released");
  CHECK(ProcessRuns(c.s.target));
  CHECK(Answers(c.w));
}

}  // namespace

// A thread that holds the loader lock (as every library's DllMain runs)
// sends to a captured window of another thread, after a second in which no
// message passed the library: nothing on the message path waits for the
// loader, so the window answers at once and its own procedure gets the
// message. A paint of the frame too: the button's drawing (its font
// included) asks nothing of the loader.
TEST_CASE(lifetime_send_under_the_loader_lock_is_answered) {
  struct Send {
    WPARAM command;
    UINT logged;
  };
  const Send sends[] = {{TARGET_SEND_UNDER_LOADER_LOCK, TARGET_LOADER_SEND_MESSAGE},
                        {TARGET_PAINT_UNDER_LOADER_LOCK, WM_NCPAINT}};
  Captured c;
  REQUIRE(c.Start());
  REQUIRE(DropHook(c.main(), c.w));
  for (const Send& s : sends) {
    REQUIRE(ClearLog(c.main()));
    Sleep(1200);  // the idle second itself, not a wait for an effect
    REQUIRE(SendBounded(c.main(), CommandMessage(), s.command, reinterpret_cast<LPARAM>(c.w)) == 1);
    LRESULT ms = -1;
    CHECK(WAIT_UNTIL((ms = Ask(c.main(), QUERY_LOADER_SEND_MS)) != -1, 10000));
    CHECK_MSG(ms >= 0 && ms < 1000, "message %#x: the send under the loader lock took %ld (-2: timed out)", s.logged,
              static_cast<long>(ms));
    CHECK(WaitLogged(c.main(), c.w, s.logged, 3000));
    CHECK(IsCaptured(c.w));
  }
  CheckReleasedAndGone(c);
}

// The first capture of a window takes the library's reference to itself,
// a call into the loader; here another thread of the target holds the
// loader's lock and sends to that window meanwhile. The request does not
// wait for the lock: the window's thread takes the send at once, and the
// window is captured at its next message once the lock is free, with its
// button. The target calls the library's caption hook procedure itself, as
// the platform does after a message: under Wine the platform's own call of
// a hook of another process takes the loader's lock around every call
// (with one of the library's hooks on the thread, a send under that lock
// times out even to a window captured long before), which the platform
// this library serves does not do for a library it has loaded.
TEST_CASE(lifetime_first_capture_under_another_threads_loader_lock_does_not_wait) {
  Captured c;
  REQUIRE(c.Start());
  REQUIRE(DropHook(c.main(), c.w));
  // Released: once the thread that gives the library's reference back has
  // ended, the library holds nothing of itself, and stays mapped for the
  // platform's hook.
  DWORD pid = c.s.Process();
  std::set<DWORD> before = ThreadsOf(pid);
  TovanaUnHookWindow(c.w);
  REQUIRE(WAIT_UNTIL(!IsCaptured(c.w), 5000));
  REQUIRE(WAIT_UNTIL(OnlyThreads(pid, before), 5000));
  REQUIRE(LibraryLoaded(c.main()));
  REQUIRE(ClearLog(c.main()));
  CHECK_EQ(SendBounded(c.main(), CommandMessage(), TARGET_CAPTURE_UNDER_LOADER_LOCK, reinterpret_cast<LPARAM>(c.w),
                       20000),
           1);
  LRESULT ms = Ask(c.main(), QUERY_LOADER_SEND_MS);
  CHECK_MSG(ms >= 0 && ms < 1000, "the send under the loader lock took %ld (-2: timed out)", static_cast<long>(ms));
  CHECK(WaitLogged(c.main(), c.w, TARGET_LOADER_SEND_MESSAGE, 3000));
  CHECK_MSG(!IsCaptured(c.w), "captured while another thread held the loader lock");
  CHECK_EQ(SendBounded(c.main(), CommandMessage(), TARGET_CALL_CAPTION_HOOK, reinterpret_cast<LPARAM>(c.w)), 1);
  CHECK(WAIT_UNTIL(IsCaptured(c.w), 3000));
  CHECK(WaitLookOf(c.w, LOOK_STOP));
  CHECK(ProcessRuns(c.s.target));
  CheckReleasedAndGone(c);
}

// A message every 200 ms for 10 s to a captured window: the library starts
// no thread (a look at the process's threads after each message would see
// one that lived for a while), and the window's own procedure gets every
// message.
TEST_CASE(lifetime_messages_now_and_then_start_no_thread) {
  Captured c;
  REQUIRE(c.Start());
  REQUIRE(DropHook(c.main(), c.w));
  DWORD pid = c.s.Process();
  std::set<DWORD> before = ThreadsOf(pid), seen;
  REQUIRE(!before.empty());
  REQUIRE(ClearLog(c.main()));
  enum { MESSAGES = 50 };
  for (int i = 0; i < MESSAGES; ++i) {
    SendBounded(c.w, WM_USER + 61, i, 0);
    for (DWORD id : ThreadsOf(pid))
      if (!before.count(id)) seen.insert(id);
    Sleep(200);  // the pace of the messages
  }
  CHECK_MSG(seen.empty(), "%u threads appeared in the target", static_cast<unsigned>(seen.size()));
  // Read again for a while: one read of the log can fail on a loaded machine.
  size_t logged = 0;
  CHECK_MSG(WAIT_UNTIL((logged = ReadLog(c.main()).Only({WM_USER + 61}).messages.size()) == MESSAGES, 5000),
            "the window's own procedure got %u of the %d messages", static_cast<unsigned>(logged), MESSAGES);
  CheckReleasedAndGone(c);
}

// The window's own procedure leaves by a long jump to the application's
// code further up (the way an exception caught there unwinds), past
// WindowProc's frame: the window works on, and once it is released the
// library can still leave.
TEST_CASE(lifetime_jump_through_windowproc_leaves_the_library_free_to_go) {
  Captured c;
  REQUIRE(c.Start());
  REQUIRE(DropHook(c.main(), c.w));
  for (int round = 0; round < 3; ++round)
    CHECK_EQ(SendBounded(c.main(), CommandMessage(), TARGET_JUMP_OUT_OF, reinterpret_cast<LPARAM>(c.w)), 1);
  CHECK(ProcessRuns(c.s.target));
  CHECK(Answers(c.w));
  CHECK(IsCaptured(c.w));
  REQUIRE(ClearLog(c.main()));
  RedrawWindow(c.w, NULL, NULL, RDW_FRAME | RDW_INVALIDATE);
  CHECK(WaitLogged(c.main(), c.w, WM_NCPAINT, 3000));
  CheckReleasedAndGone(c);
}

// Follow mode captures a window created later on the thread; the window
// hooked with follow mode is released first (its hook goes with it), then
// the followed one by its own handle: with no hook of the library left on
// the thread, WindowProc carries the release.
TEST_CASE(lifetime_window_captured_by_follow_mode_is_released_by_its_own_handle) {
  Captured c;
  REQUIRE(c.Start(true));
  HWND main = c.main();
  Command(main, TARGET_CREATE_WINDOW, 5);
  HWND followed = WaitProcessWindow(c.s.Process(), "Tovana Extra 5", 5000);
  REQUIRE(followed != NULL);
  REQUIRE(WAIT_UNTIL(IsCaptured(followed), 5000));
  TovanaUnHookWindow(c.w);
  CHECK(WAIT_UNTIL(!IsCaptured(c.w), 5000));
  CHECK(IsCaptured(followed));
  ExpectedButton button;
  REQUIRE(ComputeExpectedButton(followed, ButtonWidth(), &button));
  CHECK(WaitLook(button, LOOK_STOP));

  TovanaUnHookWindow(followed);
  CHECK(WAIT_UNTIL(!IsCaptured(followed), 5000));
  CHECK_EQ(AskAbout(main, QUERY_WNDPROC_IS_OWN, followed), 1);
  CHECK(WaitLook(button, LOOK_NONE));
  if (LibraryLoaded(main)) CHECK(FreeOnce(main));
  CHECK_MSG(WAIT_UNTIL(!LibraryMapped(main), 10000), "the library stayed after every window was released");
  CHECK(Answers(followed));
}

// The application frees the library more often than it loaded it (twice,
// from a worker) while the window's thread is inside WindowProc, blocked
// in the window's own procedure: detach gives the window its procedure
// back and waits for the frame to end before the image goes; the thread
// returns into code that is still there, and the library leaves after.
TEST_CASE(lifetime_forced_unload_waits_for_a_running_frame) {
  HostSession s;
  REQUIRE(s.Start());
  HWND main = s.target.main;
  REQUIRE(DropHook(main, main));
  REQUIRE(LibraryLoaded(main));
  LRESULT before = Ask(main, QUERY_RELEASES_DONE);
  for (int i = 0; i < 2; ++i) REQUIRE(SendBounded(main, CommandMessage(), TARGET_RELEASE_LIBRARY_AFTER, 1000) == 1);
  REQUIRE(Command(main, TARGET_HANG, 4000));
  CHECK_MSG(WaitForSingleObject(s.target.process.hProcess, 6000) == WAIT_TIMEOUT, "the target died");
  CHECK(WAIT_UNTIL(Ask(main, QUERY_RELEASES_DONE) >= before + 2, 10000));
  CHECK(ProcessRuns(s.target));
  CHECK(Alive(main));
  CHECK(WAIT_UNTIL(!LibraryMapped(main), 10000));
  CHECK_EQ(AskAbout(main, QUERY_WNDPROC_IS_OWN, main), 1);
  CHECK(!IsCaptured(main));
  CHECK(Answers(main));
}

// 300 requests for a window whose thread is hung: every one after the
// first returns at once (the first may wait out its bound), and once the
// thread wakes, the window answers within 2 s, captured; the host's release
// then leaves no hook of the library on the thread (a WM_CANCELMODE, which
// any such hook would capture the window for, finds none).
TEST_CASE(lifetime_requests_for_a_hung_window_coalesce) {
  HostSession s;
  REQUIRE(s.Launch(""));
  HWND main = s.target.main;
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
  enum { HANG_MS = 9000, REQUESTS = 300 };
  DWORD hungAt = GetTickCount();
  REQUIRE(Command(main, TARGET_HANG, HANG_MS));
  // Hung once a message is no longer taken within 100 ms.
  REQUIRE(WAIT_UNTIL(!SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 100, NULL), 3000));
  DWORD slowest = 0;
  for (int i = 0; i < REQUESTS; ++i) {
    DWORD start = GetTickCount();
    TovanaSetHookWindow(main, FALSE);
    DWORD spent = GetTickCount() - start;
    if (i > 0 && spent > slowest) slowest = spent;
  }
  CHECK_MSG(slowest < 200, "a request after the first took %lu ms", static_cast<unsigned long>(slowest));
  DWORD wakes = hungAt + HANG_MS;
  REQUIRE(WAIT_UNTIL(static_cast<LONG>(GetTickCount() - wakes) >= 0, HANG_MS + 1000));
  bool answered = WAIT_UNTIL(IsCaptured(main), 4000);
  DWORD after = GetTickCount() - wakes;
  CHECK_MSG(answered && after <= 2000, "captured %lu ms after the thread woke (answered: %d)",
            static_cast<unsigned long>(after), answered);
  TovanaUnHookWindow(main);
  CHECK(WAIT_UNTIL(!IsCaptured(main), 5000));
  SendBounded(main, WM_CANCELMODE, 0, 0);
  CHECK(Alive(main));
  CHECK_MSG(!IsCaptured(main), "a hook of the library was left on the thread");
  CHECK_EQ(AskAbout(main, QUERY_WNDPROC_IS_OWN, main), 1);
}

TESTLIB_MAIN
