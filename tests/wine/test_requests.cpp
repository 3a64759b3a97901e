// Hook-window requests made while the target's thread takes no messages:
// asleep inside a handler (busy), or silent for so long that the platform
// already counts it as hung. Each request returns within its bound, and
// takes effect once the thread runs again, in the order the host made them;
// nothing of the library stays behind on the thread once the window was
// released or is gone. Also what one window keeps when it is hooked again
// and again.
//
// This program is the host; tovana-target.exe is the target, and so is this
// program itself when started with --recorder: one window whose own
// procedure records the requests it receives, answers each with a value of
// its own, and sleeps on request.
#include "target_queries.h"

#include <vector>

namespace {

// Timing slack on a loaded test machine, on top of each documented bound.
const DWORD kMargin = 1500;
// A busy target sleeps this long: longer than one request's bound, so the
// first request gives up and the ones after it find the thread counted as
// hung.
const DWORD kBusyMs = 8000;
// A hung target sleeps this long: silent past the platform's 5 s, then the
// requests, then still asleep for a while.
const DWORD kHungMs = 12000;

enum Phase { BUSY, HUNG };
const char* PhaseName(Phase p) { return p == BUSY ? "busy" : "hung"; }

// Puts the target's main thread to sleep for ms and waits until it no longer
// answers; then, for HUNG, until the platform counts it as hung. Returns the
// tick at which it began to sleep, 0 on failure.
DWORD PutToSleep(HWND main, DWORD ms, Phase phase) {
  DWORD t0 = GetTickCount();
  if (!Command(main, TARGET_HANG, ms)) return 0;
  if (!WAIT_UNTIL(!AnswersWithin(main, 100), 3000)) return 0;
  if (phase == HUNG && !WAIT_UNTIL(IsHungAppWindow(main), 9000)) return 0;
  return t0;
}

bool WaitAwake(HWND main, DWORD ms) { return WAIT_UNTIL(AnswersWithin(main, 500), ms); }

// A plain WM_CANCELMODE captures a window of a thread that carries a hook of
// the library (under Wine the library, once loaded, stays in the process, so
// this also sees a hook whose window is gone): false when none is left.
bool CancelModeCaptures(HWND w) {
  SendBounded(w, WM_CANCELMODE, 0, 0);
  Sync(w);
  return IsCaptured(w);
}

// ---- a sample target asleep ----------------------------------------------------

enum Op { HOOK, UNHOOK };
// CAPTURED: the window has the button at the end; RELEASED: it runs its own
// procedure and shows none; GONE: the window died before the thread took the
// requests.
enum Outcome { CAPTURED, RELEASED, GONE };

struct Row {
  const char* name;
  bool startCaptured;
  std::vector<Op> ops;
  Outcome outcome;
};

const std::vector<Row> kRows = {
    {"hook", false, {HOOK}, CAPTURED},
    {"hook, unhook", false, {HOOK, UNHOOK}, RELEASED},
    {"hook, unhook, hook", false, {HOOK, UNHOOK, HOOK}, CAPTURED},
    {"hook three times", false, {HOOK, HOOK, HOOK}, CAPTURED},
    {"unhook a captured window", true, {UNHOOK}, RELEASED},
    {"unhook a captured window, hook it again", true, {UNHOOK, HOOK}, CAPTURED},
    {"hook, the window dies before it takes the request", false, {HOOK}, GONE},
    {"hook twice, the window dies before it takes the requests", false, {HOOK, HOOK}, GONE},
};

struct Run {
  const Row* row;
  Phase phase;
  TestTarget target;
  HWND subject;  // "Tovana Extra 0", the window the requests are for
  HWND witness;  // a hidden window of the same thread, never asked for
  DWORD sleepMs;
  // Filled in by the requesting thread.
  bool slept;
  DWORD sleptAt;
  DWORD took[4];
  LRESULT result[4];
  DWORD doneAt;  // when the last request had returned
  bool woke;
};

// One host thread per run, so that all targets sleep at the same time. The
// thread goes on taking messages until its target runs again: the answers of
// requests given up come to this thread.
DWORD WINAPI RequestThread(void* p) {
  Run* r = static_cast<Run*>(p);
  HWND main = r->target.main;
  r->sleptAt = PutToSleep(main, r->sleepMs, r->phase);
  r->slept = r->sleptAt != 0;
  if (!r->slept) return 0;
  for (size_t i = 0; i < r->row->ops.size(); ++i) {
    DWORD t0 = GetTickCount();
    r->result[i] = r->row->ops[i] == HOOK ? TovanaSetHookWindow(r->subject, FALSE) : TovanaUnHookWindow(r->subject);
    r->took[i] = GetTickCount() - t0;
  }
  r->doneAt = GetTickCount();
  r->woke = WaitAwake(main, r->sleepMs + 10000);
  PumpMessages(300);
  return 0;
}

bool Prepare(Run* r, int index) {
  if (!StartTarget(&r->target, "--extra 1")) return false;
  HWND main = r->target.main;
  r->subject = WaitExtra(r->target, 0);
  if (!r->subject) return false;
  Command(main, TARGET_CREATE_HIDDEN_WINDOW, 0);
  r->witness = WaitProcessWindow(r->target.process.dwProcessId, "Tovana Hidden 0");
  if (!r->witness) return false;
  // The subjects side by side, each where no other window covers its
  // caption; the main windows out of the way.
  SetWindowPos(main, HWND_BOTTOM, 860, 860, 300, 120, SWP_NOACTIVATE);
  SetWindowPos(r->subject, HWND_TOP, 10 + (index % 3) * 425, 10 + (index / 3) * 160, 420, 150, SWP_NOACTIVATE);
  if (r->row->startCaptured && !HookAndWait(r->subject)) return false;
  if (r->row->outcome == GONE) Command(main, TARGET_DESTROY_AFTER_HANG, reinterpret_cast<LPARAM>(r->subject));
  return Alive(main);
}

void CheckRun(Run* r) {
  testlib::SetContext("%s, %s", r->row->name, PhaseName(r->phase));
  REQUIRE(r->slept);
  HWND main = r->target.main;
  for (size_t i = 0; i < r->row->ops.size(); ++i) {
    const char* what = r->row->ops[i] == HOOK ? "TovanaSetHookWindow" : "TovanaUnHookWindow";
    testlib::Out("  %s, %s: request %u (%s) returned %ld after %lu ms\n", r->row->name, PhaseName(r->phase),
                 (unsigned)i + 1, what, (long)r->result[i], r->took[i]);
    CHECK_MSG(r->took[i] <= TOVANA_REQUEST_TIMEOUT_MS + kMargin, "request %u (%s) took %lu ms", (unsigned)i + 1, what,
              r->took[i]);
    // A thread already counted as hung is not waited for.
    if (r->phase == HUNG) CHECK_MSG(r->took[i] < 1000, "request %u (%s) waited %lu ms", (unsigned)i + 1, what, r->took[i]);
    CHECK_MSG(r->result[i] == 0, "request %u (%s) answered %ld", (unsigned)i + 1, what, (long)r->result[i]);
  }
  // Otherwise the row says nothing about requests made while it slept.
  CHECK_MSG(r->doneAt - r->sleptAt < r->sleepMs, "the target woke %lu ms before the last request returned",
            r->doneAt - r->sleptAt - r->sleepMs);
  REQUIRE(r->woke);

  switch (r->row->outcome) {
    case CAPTURED:
      CHECK_MSG(WAIT_UNTIL(IsCaptured(r->subject), 5000), "the window was not captured");
      CHECK_MSG(WaitLookOf(r->subject, LOOK_STOP), "no button on the window");
      CHECK_MSG(Query(main, QUERY_WNDPROC_IS_CLASS_PROC, reinterpret_cast<LPARAM>(r->subject)) == 0,
                "the window runs its own procedure");
      // Released now, with the thread awake: no hook of the earlier
      // requests may be left behind.
      TovanaUnHookWindow(r->subject);
      CHECK_MSG(WAIT_UNTIL(!IsCaptured(r->subject), 3000), "the window was not released afterwards");
      break;
    case RELEASED:
      CHECK_MSG(WAIT_UNTIL(!IsCaptured(r->subject), 5000), "the window was not released");
      CHECK_MSG(Query(main, QUERY_WNDPROC_IS_CLASS_PROC, reinterpret_cast<LPARAM>(r->subject)) == 1,
                "the window does not run its own procedure");
      CHECK_MSG(WaitLookOf(r->subject, LOOK_NONE), "the window still shows a button");
      break;
    case GONE: CHECK_MSG(!IsWindow(r->subject), "the window is still there"); break;
  }
  if (r->row->outcome != GONE) CHECK_MSG(!CancelModeCaptures(r->subject), "a plain WM_CANCELMODE captured the window again");
  CHECK_MSG(!CancelModeCaptures(r->witness), "a hook of the library was left on the thread");
  CHECK_EQ(Query(main, QUERY_HEAP_VALID), 1);
  testlib::SetContext("");
}

TEST_CASE(requests_to_a_sleeping_target_take_effect_when_it_wakes) {
  ButtonWidth();  // measured once, before the threads
  std::vector<Run> runs;
  for (Phase phase : {BUSY, HUNG})
    for (const Row& row : kRows) {
      Run r = {};
      r.row = &row;
      r.phase = phase;
      r.sleepMs = phase == BUSY ? kBusyMs : kHungMs;
      runs.push_back(r);
    }
  for (size_t i = 0; i < runs.size(); ++i) {
    testlib::SetContext("%s, %s", runs[i].row->name, PhaseName(runs[i].phase));
    REQUIRE(Prepare(&runs[i], static_cast<int>(i)));
  }
  testlib::SetContext("");
  std::vector<HANDLE> threads;
  for (Run& r : runs) threads.push_back(CreateThread(NULL, 0, RequestThread, &r, 0, NULL));
  for (HANDLE t : threads) {
    CHECK(WAIT_UNTIL(WaitForSingleObject(t, 0) == WAIT_OBJECT_0, kHungMs + 20000));
    CloseHandle(t);
  }
  for (Run& r : runs) CheckRun(&r);
  for (Run& r : runs) StopTarget(&r.target);
}

// ---- a release that the next hook of the thread must not undo ------------------

struct TwoHooksRow {
  const char* name;
  DWORD targetSleepMs;  // 0: the requests reach a thread that is awake
};

// Two windows of one thread, each hooked (two hooks of the library on the
// thread), and the window that was current last belongs to a third process
// whose thread is busy. Releasing the window hooked last must hold: the
// capture that WM_CANCELMODE triggers first repaints the window that was
// current, and a capture that waited for that busy thread handled the queued
// CAPTION_OFF meanwhile, after which the other hook took the same
// WM_CANCELMODE and captured the window again.
TEST_CASE(a_release_is_not_undone_by_another_hook_of_the_thread) {
  const TwoHooksRow rows[] = {{"target awake", 0}, {"target asleep 1.5 s", 1500}};
  for (const TwoHooksRow& row : rows) {
    testlib::SetContext("%s", row.name);
    ScopedTarget t, c;
    REQUIRE(t.Start("--extra 2"));
    REQUIRE(c.Start("--extra 1"));
    HWND first = t.Extra(0), last = t.Extra(1), elsewhere = c.Extra(0);
    REQUIRE(first && last && elsewhere);
    Command(t.t.main, TARGET_CREATE_HIDDEN_WINDOW, 0);
    HWND witness = WaitProcessWindow(t.t.process.dwProcessId, "Tovana Hidden 0");
    REQUIRE(witness);
    REQUIRE(HookAndWait(first));
    REQUIRE(HookAndWait(last));
    REQUIRE(HookAndWait(elsewhere));  // current now, in the third process
    // Busy, not yet counted as hung: a repaint request would wait for it.
    REQUIRE(PutToSleep(c.t.main, 6000, BUSY));
    if (row.targetSleepMs) REQUIRE(PutToSleep(t.t.main, row.targetSleepMs, BUSY));
    TovanaUnHookWindow(last);
    REQUIRE(WaitAwake(t.t.main, 5000));
    CHECK_MSG(WAIT_UNTIL(!IsCaptured(last), 3000), "the window hooked last was not released");
    // A capture that waited for the busy thread would give up after
    // REPAINT_TIMEOUT_MS (2 s): watched for longer than that.
    CHECK_MSG(!WAIT_UNTIL(IsCaptured(last), 3000), "the window hooked last was captured again");
    CHECK_EQ(Query(t.t.main, QUERY_WNDPROC_IS_CLASS_PROC, reinterpret_cast<LPARAM>(last)), 1);
    CHECK(IsCaptured(first));
    CHECK(WaitLookOf(first, LOOK_STOP));
    TovanaUnHookWindow(first);
    CHECK(WAIT_UNTIL(!IsCaptured(first), 3000));
    CHECK_MSG(!CancelModeCaptures(witness), "a hook of the library was left on the thread");
  }
  testlib::SetContext("");
}

// ---- the recording window (--recorder) ----------------------------------------

#define RECORDER_TITLE "Tovana Sleeping Recorder"
// Posted: the recorder's thread sleeps lParam milliseconds.
const UINT kRecorderSleep = WM_APP + 7;
const LRESULT kCancelModeAnswer = 0x77, kKillFocusAnswer = 0x88, kHookAnswerBase = 1000;

bool Reply(HWND, UINT m, WPARAM wp, LPARAM lp, LRESULT* answer, unsigned*) {
  if (m == kRecorderSleep) {
    Sleep(static_cast<DWORD>(lp));
    *answer = 0;
  } else if (m == WM_CANCELMODE) {
    *answer = kCancelModeAnswer;
  } else if (m == WM_KILLFOCUS) {
    *answer = kKillFocusAnswer;
  } else if (m == HookMessage()) {
    *answer = kHookAnswerBase + (static_cast<LRESULT>(wp) - TOVANA_CAPTION_ON);
  } else {
    return false;
  }
  return true;
}

// Hook, unhook, hook in follow mode, unhook, as a sleeping window takes them
// when it wakes: each message once, in the order of the requests, none
// withdrawn; the focus removal of a release is the window's own.
const ExpectedMessage kHookUnhookFollowUnhook[] = {
    {HOOK_MESSAGE, TOVANA_CAPTION_ON, ANY, WITH_CALLBACK},
    {WM_CANCELMODE, 0, 0, NOTIFIED},
    {WM_KILLFOCUS, 0, 0, NOTIFIED},
    {WM_KILLFOCUS, ANY, ANY, NOT_SENT | MAYBE | REPEATED},
    {HOOK_MESSAGE, TOVANA_CAPTION_OFF, 0, WITH_CALLBACK},
    {WM_KILLFOCUS, ANY, ANY, NOT_SENT | MAYBE | REPEATED},
    {HOOK_MESSAGE, TOVANA_CAPTION_ON_FOLLOW, ANY, WITH_CALLBACK},
    {WM_CANCELMODE, 0, 0, NOTIFIED},
    {WM_KILLFOCUS, 0, 0, NOTIFIED},
    {WM_KILLFOCUS, ANY, ANY, NOT_SENT | MAYBE | REPEATED},
    {HOOK_MESSAGE, TOVANA_CAPTION_OFF, 0, WITH_CALLBACK},
    {WM_KILLFOCUS, ANY, ANY, NOT_SENT | MAYBE | REPEATED},
};

TEST_CASE(requests_to_a_sleeping_recorder_arrive_once_each_in_order) {
  TestTarget recorder;
  REQUIRE(StartProgram(&recorder, "test_requests.exe", "--recorder", RECORDER_TITLE));
  HWND w = recorder.main;
  const UINT hook = HookMessage();

  // Awake, each request answers with the window's answer to "MSG_HOOK".
  CHECK_EQ(TovanaSetHookWindow(w, FALSE), kHookAnswerBase);
  CHECK(WAIT_UNTIL(IsCaptured(w), 3000));
  CHECK_EQ(TovanaUnHookWindow(w), kHookAnswerBase + 2);
  CHECK(WAIT_UNTIL(!IsCaptured(w), 3000));

  for (Phase phase : {BUSY, HUNG}) {
    testlib::SetContext("%s", PhaseName(phase));
    REQUIRE(ClearLog(w));
    DWORD sleepMs = phase == BUSY ? kBusyMs : kHungMs;
    DWORD slept = GetTickCount();
    REQUIRE(PostMessageA(w, kRecorderSleep, 0, sleepMs));
    REQUIRE(WAIT_UNTIL(!SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_NORMAL, 100, NULL), 3000));
    if (phase == HUNG) REQUIRE(WAIT_UNTIL(IsHungAppWindow(w), 9000));
    // Hook, unhook, hook in follow mode, unhook: the window ends released.
    LRESULT answers[4] = {TovanaSetHookWindow(w, FALSE), TovanaUnHookWindow(w), TovanaSetHookWindow(w, TRUE),
                          TovanaUnHookWindow(w)};
    CHECK_MSG(GetTickCount() - slept < sleepMs, "the recorder woke before the last request");
    for (LRESULT a : answers) CHECK_EQ(a, 0);
    REQUIRE(WAIT_UNTIL(SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_NORMAL, 500, NULL), sleepMs + 5000));

    // Each message once, in the order the host made the requests, none of
    // them withdrawn; the focus removal of a release is the recorder's own.
    MessageLog got = ReadLog(w).Only({WM_CANCELMODE, WM_KILLFOCUS, hook});
    CHECK_TABLE(got, kHookUnhookFollowUnhook);
    // Each hook request carries a hook of its own.
    std::vector<unsigned> carried;
    for (const LoggedMessage& m : got.messages)
      if (m.message == hook && m.wParam != TOVANA_CAPTION_OFF) carried.push_back(m.lParam);
    CHECK_EQ(carried.size(), 2u);
    if (carried.size() == 2) {
      CHECK(carried[0] != 0);
      CHECK(carried[1] != 0);
      CHECK(carried[0] != carried[1]);
    }
    CHECK(WAIT_UNTIL(!IsCaptured(w), 3000));
    CHECK_EQ(AskAbout(w, QUERY_WNDPROC_IS_OWN, w), 1);
    CHECK_MSG(!CancelModeCaptures(w), "a plain WM_CANCELMODE captured the window again");
  }
  testlib::SetContext("");
  StopTarget(&recorder);
}

// ---- one window hooked again and again -----------------------------------------

struct RepeatRow {
  const char* name;
  int requests;
};

// Each request installs a hook of its own on the thread; the window keeps
// only the latest, so its release leaves none behind (neither the requests'
// hooks nor one a later request could run on).
TEST_CASE(a_window_hooked_again_and_again_keeps_one_hook) {
  const RepeatRow rows[] = {{"ten times", 10}, {"ten times in follow mode", -10}};
  for (const RepeatRow& row : rows) {
    testlib::SetContext("%s", row.name);
    ScopedTarget scoped;
    REQUIRE(scoped.Start("--extra 1"));
    HWND main = scoped.t.main, w = scoped.Extra(0);
    REQUIRE(w);
    Command(main, TARGET_CREATE_HIDDEN_WINDOW, 0);
    HWND witness = WaitProcessWindow(scoped.t.process.dwProcessId, "Tovana Hidden 0");
    REQUIRE(witness);
    int n = row.requests < 0 ? -row.requests : row.requests;
    for (int i = 0; i < n; ++i) CHECK_EQ(TovanaSetHookWindow(w, row.requests < 0), 0);
    REQUIRE(WAIT_UNTIL(IsCaptured(w), 5000));
    CHECK(WaitLookOf(w, LOOK_STOP));
    TovanaUnHookWindow(w);
    CHECK(WAIT_UNTIL(!IsCaptured(w), 3000));
    CHECK_EQ(Query(main, QUERY_WNDPROC_IS_CLASS_PROC, reinterpret_cast<LPARAM>(w)), 1);
    CHECK_MSG(!CancelModeCaptures(w), "a plain WM_CANCELMODE captured the window again");
    CHECK_MSG(!CancelModeCaptures(witness), "a hook of the library was left on the thread");
    CHECK_EQ(Query(main, QUERY_ALIVE), 1);
  }
  testlib::SetContext("");
}

// A request that reaches the thread without a hook of its own (the host
// could not install one; an earlier hook brought the message): the window
// keeps the hook recorded before, and its release removes that one.
TEST_CASE(a_request_without_a_hook_keeps_the_recorded_one) {
  ScopedTarget scoped;
  REQUIRE(scoped.Start("--extra 1"));
  HWND main = scoped.t.main, w = scoped.Extra(0);
  REQUIRE(w);
  Command(main, TARGET_CREATE_HIDDEN_WINDOW, 0);
  HWND witness = WaitProcessWindow(scoped.t.process.dwProcessId, "Tovana Hidden 0");
  REQUIRE(witness);
  REQUIRE(HookAndWait(w));
  // "MSG_HOOK" as the host sends it when SetWindowsHookExA failed.
  SendBounded(w, HookMessage(), TOVANA_CAPTION_ON, 0);
  CHECK(Sync(w));
  CHECK(IsCaptured(w));
  TovanaUnHookWindow(w);
  CHECK(WAIT_UNTIL(!IsCaptured(w), 3000));
  CHECK_MSG(!CancelModeCaptures(w), "a plain WM_CANCELMODE captured the window again");
  CHECK_MSG(!CancelModeCaptures(witness), "a hook of the library was left on the thread");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--recorder") == 0)
    return RunRecorder(RECORDER_TITLE, Reply);
  // Sixteen targets asleep at once, then checked one by one.
  if (!GetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", NULL, 0)) SetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", "120");
  return RunAllTests(argc, argv);
}
