// Faults on either side of the library: a host that stops answering, a
// target that stops answering, a window handle that names no window, and a
// host that dies with windows still hooked. Each must cost the other side no
// more than the bound that the library documents, and leave everything else
// working.
//
//   test_hung.exe [case filters]
//   test_hung.exe --child-host WINDOW WINDOW   (the host that gets killed)
#include "target_queries.h"

#include <stdint.h>

namespace {

// Timing slack on a loaded test machine, on top of each documented bound.
const DWORD kMargin = 1500;

LPARAM ScreenFace(HWND w) {
  POINT p = {0, 0};
  FacePoint(w, &p, NULL);
  return MAKELPARAM(p.x, p.y);
}

// A press in a child window reported on the face: the window has no children,
// so the point (client coordinates) finds the window itself and is then read
// in window coordinates.
LPARAM ParentFace(HWND w) {
  POINT p = {0, 0}, rel = {0, 0};
  FacePoint(w, &p, &rel);
  return MAKELPARAM(rel.x, rel.y);
}

void Place(HWND w, int x, int y) { SetWindowPos(w, HWND_TOP, x, y, 420, 150, SWP_NOACTIVATE); }

struct TimedSend {
  HWND window;
  UINT message;
  WPARAM wp;
  LPARAM lp;
  DWORD took;
  BOOL ok;
};

DWORD WINAPI SendFromThread(void* p) {
  TimedSend* s = static_cast<TimedSend*>(p);
  DWORD t0 = GetTickCount();
  DWORD_PTR a;
  s->ok = SendMessageTimeoutA(s->window, s->message, s->wp, s->lp, SMTO_NORMAL, 30000, &a) != 0;
  s->took = GetTickCount() - t0;
  return 0;
}

// ---- a host whose notification window stops answering ----------------------

WNDPROC g_hostProc;
volatile LONG g_hostSleeping;
enum { HOST_SLEEP = WM_APP + 1 };

LRESULT CALLBACK SleepyHostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == HOST_SLEEP) {
    InterlockedExchange(&g_hostSleeping, 1);
    Sleep((DWORD)lp);
    InterlockedExchange(&g_hostSleeping, 0);
    return 0;
  }
  return CallWindowProcA(g_hostProc, w, m, wp, lp);
}

void MakeHostSleepable(TestHost* host) {
  g_hostProc = (WNDPROC)SetWindowLongPtrA(host->window, GWLP_WNDPROC, (LONG_PTR)SleepyHostProc);
}

bool PutHostToSleep(TestHost* host, DWORD ms) {
  PostMessageA(host->window, HOST_SLEEP, 0, (LPARAM)ms);
  return WAIT_UNTIL(g_hostSleeping != 0, 3000);
}

// The target's user interface runs again when a command posted to it now has
// been carried out: posted messages wait until every handler on the thread's
// stack has returned.
struct Probe {
  const TestTarget* target;
  int number;
  DWORD posted;
};

Probe PostProbe(const TestTarget& t, int number) {
  Command(t.main, TARGET_CREATE_WINDOW, number);
  return {&t, number, GetTickCount()};
}

// Milliseconds from `since` until the probe's window appeared, or -1.
long ProbeDone(const Probe& p, DWORD since, DWORD ms) {
  HWND w = WaitExtra(*p.target, p.number, ms);
  return w ? (long)(GetTickCount() - since) : -1;
}

// CLICK_OVERLAPPING: a second click, sent from a fourth thread, arrives while
// the first one waits for the host; the thread handles it inside that wait.
enum ClickWay { CLICK_SENT, CLICK_REAL, CLICK_OVERLAPPING };

struct HungHostRow {
  const char* name;
  ClickWay way;
};

// Clicks the face of `w` while the host sleeps and measures how long the
// target's interface is held.
void ClickWhileHostSleeps(const TestTarget& t, HWND w, ClickWay way, int probeNumber, const char* what) {
  DWORD t0 = GetTickCount();
  TimedSend click = {w, WM_NCLBUTTONDOWN, HTCAPTION, ScreenFace(w), 0, FALSE};
  TimedSend again = click;
  HANDLE clicker = NULL, second = NULL;
  if (way == CLICK_SENT || way == CLICK_OVERLAPPING) {
    // From a third thread: neither the test thread nor the host's.
    clicker = CreateThread(NULL, 0, SendFromThread, &click, 0, NULL);
    if (way == CLICK_OVERLAPPING) {
      PumpMessages(3000);
      second = CreateThread(NULL, 0, SendFromThread, &again, 0, NULL);
    }
  } else {
    POINT p;
    FacePoint(w, &p, NULL);
    CHECK_MSG(WindowFromPoint(p) == w, "%s: the face is covered", what);
    ClickScreen(p.x, p.y);
  }
  // Posted after the click, so it waits behind the click's handler.
  PumpMessages(200);
  Probe probe = PostProbe(t, probeNumber);
  DWORD q0 = GetTickCount();
  bool alive = AnswersWithin(t.main, TOVANA_NOTIFY_TIMEOUT_MS + kMargin);
  DWORD queried = GetTickCount() - q0;
  long ran = ProbeDone(probe, t0, TOVANA_NOTIFY_TIMEOUT_MS + kMargin + 2000);
  testlib::Out("  %s: QUERY_ALIVE answered in %lu ms, interface ran again after %ld ms\n", what, queried, ran);
  CHECK_MSG(alive, "%s: QUERY_ALIVE unanswered", what);
  CHECK_MSG(ran >= 0 && ran <= (long)(TOVANA_NOTIFY_TIMEOUT_MS + kMargin),
            "%s: the target's interface was held %ld ms (bound %d + %lu)", what, ran, TOVANA_NOTIFY_TIMEOUT_MS,
            kMargin);
  if (clicker) {
    CHECK(WAIT_UNTIL(WaitForSingleObject(clicker, 0) == WAIT_OBJECT_0, TOVANA_NOTIFY_TIMEOUT_MS + kMargin + 3000));
    CloseHandle(clicker);
    testlib::Out("  %s: the click's send returned after %lu ms\n", what, click.took);
    CHECK_MSG(click.ok && click.took <= TOVANA_NOTIFY_TIMEOUT_MS + kMargin, "%s: click returned %d after %lu ms", what,
              click.ok, click.took);
  }
  if (second) {
    CHECK(WAIT_UNTIL(WaitForSingleObject(second, 0) == WAIT_OBJECT_0, TOVANA_NOTIFY_TIMEOUT_MS + kMargin + 3000));
    CloseHandle(second);
    testlib::Out("  %s: the overlapping click's send returned after %lu ms\n", what, again.took);
  }
}

void RunHungHost(const HungHostRow& row) {
  testlib::SetContext("%s", row.name);
  TestHost host;
  TestTarget target;
  REQUIRE(StartHost(&host));
  MakeHostSleepable(&host);
  TovanaSetMainWindow(host.window);
  REQUIRE(StartTarget(&target, "--extra 2"));
  HWND w[3] = {target.main, WaitExtra(target, 0), WaitExtra(target, 1)};
  REQUIRE(w[1] && w[2]);
  for (int i = 0; i < 3; ++i) Place(w[i], 40, 40 + 180 * i);
  for (HWND x : w) REQUIRE(HookAndWait(x));

  // The host answers: one click, one notification.
  SendBounded(w[0], WM_NCLBUTTONDOWN, HTCAPTION, ScreenFace(w[0]));
  REQUIRE(WaitNotes(&host, 1, 3000));
  CHECK_NOTE_TABLE(&host, kStopSharing, NULL);
  ClearNotes(&host);

  // Long enough for two clicks, each waiting out the bound (and for the
  // overlapping click's own wait, should it add up).
  const DWORD sleepMs = 2 * TOVANA_NOTIFY_TIMEOUT_MS + 2000 + (row.way == CLICK_OVERLAPPING ? 4000 : 0);
  REQUIRE(PutHostToSleep(&host, sleepMs));
  DWORD slept = GetTickCount();
  ClickWhileHostSleeps(target, w[0], row.way, 100, "first click");
  // The platform may by now count the host's thread as hung and give up at
  // once; either way the bound holds.
  ClickWhileHostSleeps(target, w[1], row.way, 101, "second click");
  CHECK_MSG(g_hostSleeping, "the host woke after %lu ms, before the clicks were done", GetTickCount() - slept);
  REQUIRE(WAIT_UNTIL(g_hostSleeping == 0, sleepMs + 5000));
  int stale = NoteCount(&host);

  // Awake again: every later notification arrives, in order.
  SendBounded(w[0], WM_PARENTNOTIFY, WM_LBUTTONDOWN, ParentFace(w[0]));
  SendBounded(w[1], WM_PARENTNOTIFY, WM_LBUTTONDOWN, ParentFace(w[1]));
  SendBounded(w[2], WM_PARENTNOTIFY, WM_LBUTTONDBLCLK, ParentFace(w[2]));
  SendBounded(w[2], WM_NCLBUTTONDOWN, HTCAPTION, ScreenFace(w[2]));
  REQUIRE(WaitNotes(&host, stale + 4, 3000));
  PumpMessages(300);
  testlib::Out("  notifications of the clicks while the host slept that arrived later: %d\n", stale);
  // A notification given up is dropped; if one is delivered late after all,
  // it comes before everything sent after it.
  CHECK(stale <= 2);
  for (int i = 0; i < stale; ++i) {
    HostNote n = NoteAt(&host, i);
    CHECK(n.code == TOVANA_NOTIFY_STOP_SHARING && n.window == NULL);
  }
  CHECK_EQ(NoteCount(&host), stale + 4);
  const ExpectedNote later[4] = {{TOVANA_NOTIFY_STOP_SHARING, w[0]},
                                 {TOVANA_NOTIFY_STOP_SHARING, w[1]},
                                 {TOVANA_NOTIFY_STOP_SHARING, w[2]},
                                 {TOVANA_NOTIFY_STOP_SHARING, NULL}};
  for (int i = 0; i < 4; ++i) {
    HostNote n = NoteAt(&host, stale + i);
    CHECK_MSG(n.code == later[i].code && n.window == later[i].window, "later notification %d: %lu/%p, want %lu/%p", i,
              n.code, (void*)n.window, later[i].code, (void*)later[i].window);
  }
  CHECK_EQ(Query(target.main, QUERY_HEAP_VALID), 1);
  for (HWND x : w) CHECK(IsCaptured(x));
  testlib::SetContext("");
  StopTarget(&target);
  StopHost(&host);
}

const HungHostRow kHungHostRows[] = {
    {"click sent from a third thread", CLICK_SENT},
    {"real click", CLICK_REAL},
};

TEST_CASE(hung_host_holds_the_target_no_longer_than_the_bound) {
  for (const HungHostRow& row : kHungHostRows) RunHungHost(row);
}

// The bound is the target's, not each notification's: a click handled
// while another one waits for the same silent host must not add its own
// wait on top.
TEST_CASE(hung_host_overlapping_clicks_hold_the_target_no_longer_than_the_bound) {
  RunHungHost({"a second click 3 s into the first one's wait", CLICK_OVERLAPPING});
}

// ---- a target whose thread stops answering ---------------------------------

struct RequestRow {
  const char* name;
  LRESULT (*call)(HWND);
  DWORD bound;
};

LRESULT CallUnHook(HWND w) { return TovanaUnHook(w); }
LRESULT CallSetHookWindow(HWND w) { return TovanaSetHookWindow(w, FALSE); }
LRESULT CallUnHookWindow(HWND w) { return TovanaUnHookWindow(w); }

// In this order: the repaint first, while the target has not yet been
// silent long enough for the platform to call it hung (so it is waited for),
// then the requests.
const RequestRow kRequestRows[] = {
    {"TovanaUnHook (one bounded repaint)", CallUnHook, 2000},
    {"TovanaSetHookWindow (one message)", CallSetHookWindow, TOVANA_REQUEST_TIMEOUT_MS},
    {"TovanaUnHookWindow (three messages, one wait)", CallUnHookWindow, TOVANA_REQUEST_TIMEOUT_MS},
};

TEST_CASE(hung_target_requests_return_within_their_bounds) {
  TestHost host;
  TestTarget target;
  REQUIRE(StartHost(&host));
  TovanaSetMainWindow(host.window);
  REQUIRE(StartTarget(&target, ""));
  const DWORD hangMs = 15000;
  REQUIRE(Command(target.main, TARGET_HANG, hangMs));
  DWORD hung = GetTickCount();
  REQUIRE(WAIT_UNTIL(!AnswersWithin(target.main, 100), 3000));
  for (const RequestRow& row : kRequestRows) {
    DWORD t0 = GetTickCount();
    LRESULT r = row.call(target.main);
    DWORD took = GetTickCount() - t0;
    testlib::Out("  %s: %lu ms\n", row.name, took);
    CHECK_MSG(took <= row.bound + kMargin, "%s took %lu ms (bound %lu)", row.name, took, row.bound);
    CHECK_MSG(r == 0, "%s returned %ld", row.name, (long)r);
  }
  CHECK_MSG(GetTickCount() - hung < hangMs, "the target woke before the last request was made");
  // Awake again, it works as before.
  REQUIRE(WAIT_UNTIL(AnswersWithin(target.main, 500), hangMs + 5000));
  CHECK_EQ(Query(target.main, QUERY_ALIVE), 1);
  CHECK(HookAndWait(target.main));
  TovanaUnHookWindow(target.main);
  CHECK(WAIT_UNTIL(!IsCaptured(target.main), 3000));
  CHECK_EQ(Query(target.main, QUERY_WNDPROC_IS_CLASS_PROC, (LPARAM)target.main), 1);
  CHECK_EQ(Query(target.main, QUERY_HEAP_VALID), 1);
  StopTarget(&target);
  StopHost(&host);
}

// ---- a handle that names no window -----------------------------------------

LRESULT CALLBACK ProbeProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

HWND MakeOwnWindow(const char* title) {
  RegisterIconClass("TovanaHungProbe", ProbeProc, LoadCursorA(NULL, IDC_ARROW));
  return CreateWindowExA(0, "TovanaHungProbe", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 600, 300, 120, NULL, NULL,
                         GetModuleHandleA(NULL), NULL);
}

struct NoWindowRow {
  const char* name;
  HWND handle;  // NULL row: filled in at run time for the destroyed window
};

TEST_CASE(requests_for_a_handle_that_names_no_window_touch_nothing) {
  TestHost host;
  REQUIRE(StartHost(&host));
  TovanaSetMainWindow(host.window);
  // B: hooked by us, one window captured and one not. C: never hooked.
  TestTarget b, c;
  REQUIRE(StartTarget(&b, "--extra 1"));
  REQUIRE(StartTarget(&c, ""));
  HWND bExtra = WaitExtra(b, 0);
  REQUIRE(bExtra);
  REQUIRE(HookAndWait(b.main));
  CHECK(!IsCaptured(bExtra));
  HWND own = MakeOwnWindow("Tovana Own Probe");
  REQUIRE(own);
  HWND gone = MakeOwnWindow("Tovana Gone");
  DestroyWindow(gone);
  REQUIRE(!IsWindow(gone));

  const NoWindowRow rows[] = {
      {"NULL", NULL},
      {"0x12345678", (HWND)0x12345678},
      {"a destroyed window", gone},
      {"HWND_TOPMOST (-1)", (HWND)-1},
      {"HWND_MESSAGE (-3)", (HWND)-3},
      {"HWND_BROADCAST (0xFFFF)", (HWND)0xFFFF},
  };
  for (const NoWindowRow& row : rows) {
    testlib::SetContext("%s", row.name);
    REQUIRE(ClearLog(c.main) && ClearLog(b.main));
    for (BOOL follow = FALSE; follow <= TRUE; ++follow) {
      DWORD t0 = GetTickCount();
      LRESULT r = TovanaSetHookWindow(row.handle, follow);
      DWORD took = GetTickCount() - t0;
      CHECK_EQ(r, 0);
      CHECK_MSG(took < 1000, "TovanaSetHookWindow took %lu ms", took);
    }
    // A hook for every thread of the desktop would capture these at their
    // next WM_CANCELMODE, and load the library into C.
    SendBounded(own, WM_CANCELMODE, 0, 0);
    SendBounded(c.main, WM_CANCELMODE, 0, 0);
    CHECK(!IsCaptured(own));
    CHECK(!IsCaptured(c.main));
    CHECK_EQ(Query(c.main, QUERY_LIBRARY_LOADED), 0);

    DWORD t0 = GetTickCount();
    LRESULT u = TovanaUnHookWindow(row.handle);
    DWORD took = GetTickCount() - t0;
    CHECK_EQ(u, 0);
    CHECK_MSG(took < 1000, "TovanaUnHookWindow took %lu ms", took);
    t0 = GetTickCount();
    LRESULT h = TovanaUnHook(row.handle);
    took = GetTickCount() - t0;
    CHECK_EQ(h, 0);
    CHECK_MSG(took < 1000, "TovanaUnHook took %lu ms", took);
    PumpMessages(100);
    // Nothing reached a real window: no capture, no release, no repaint.
    CHECK_MSG(IsCaptured(b.main), "B's captured window was released");
    CHECK_MSG(!IsCaptured(bExtra), "B's other window was captured");
    CHECK(!IsCaptured(own));
    CHECK_EQ(Query(c.main, QUERY_LIBRARY_LOADED), 0);
    CHECK_SEQUENCE(ReadLog(c.main).Only({WM_NCPAINT}));  // C's frame was not asked to repaint
    CHECK_SEQUENCE(ReadLog(b.main).Only({WM_NCPAINT}));  // nor B's
    if (!IsCaptured(b.main)) HookAndWait(b.main);  // the next row starts as this one did
  }
  testlib::SetContext("");
  // And the library still does its work.
  CHECK(HookAndWait(c.main));
  CHECK_EQ(Query(c.main, QUERY_LIBRARY_LOADED), 1);
  TovanaUnHookWindow(c.main);
  TovanaUnHookWindow(b.main);
  CHECK(WAIT_UNTIL(!IsCaptured(c.main) && !IsCaptured(b.main), 3000));
  DestroyWindow(own);
  StopTarget(&b);
  StopTarget(&c);
  StopHost(&host);
}

// ---- the host killed with windows hooked -----------------------------------

int ChildHost(HWND a, HWND b) {
  TestHost host;
  if (!StartHost(&host)) return 2;
  TovanaSetMainWindow(host.window);
  WaitCompanionRunning(10000);
  bool hooked = HookAndWait(a) && HookAndWait(b);
  // Bounded: the parent kills this process long before.
  PumpMessages(hooked ? 60000 : 0);
  return hooked ? 0 : 1;
}

HWND Parse(const char* s) { return (HWND)(uintptr_t)strtoul(s, NULL, 16); }

// A text change for each of two windows, each reaching the window's procedure.
const ExpectedMessage kTwoTextChanges[] = {{WM_SETTEXT, 0, ANY, SENT}, {WM_SETTEXT, 0, ANY, SENT}};

TEST_CASE(host_killed_while_hooked_leaves_the_target_working) {
  TestTarget target;
  REQUIRE(StartTarget(&target, "--extra 1"));
  HWND w[2] = {target.main, WaitExtra(target, 0)};
  REQUIRE(w[1]);
  Place(w[0], 40, 40);
  Place(w[1], 40, 240);

  char self[MAX_PATH], cmd[MAX_PATH + 64];
  GetModuleFileNameA(NULL, self, sizeof self);
  snprintf(cmd, sizeof cmd, "\"%s\" --child-host %lx %lx", self, (unsigned long)(uintptr_t)w[0],
           (unsigned long)(uintptr_t)w[1]);
  PROCESS_INFORMATION child;
  REQUIRE(StartProcess(cmd, &child));
  REQUIRE(WAIT_UNTIL(IsCaptured(w[0]) && IsCaptured(w[1]), 10000));
  // The notifications' destination is the child's window now.
  HWND childHost = TovanaSetMainWindow(NULL);
  TovanaSetMainWindow(childHost);
  DWORD owner = 0;
  GetWindowThreadProcessId(childHost, &owner);
  REQUIRE(owner == child.dwProcessId);

  TerminateProcess(child.hProcess, 9);
  REQUIRE(WaitForSingleObject(child.hProcess, 5000) == WAIT_OBJECT_0);
  StopProcess(&child);
  REQUIRE(WAIT_UNTIL(!IsWindow(childHost), 3000));

  // The dead host's buttons go (its companion sees it end while its main
  // window is still published): each window has its own procedure back
  // within 5 s, asked of the target's main thread without a message to the
  // windows themselves, and the target runs on.
  DWORD t0 = GetTickCount();
  for (int i = 0; i < 2; ++i) {
    testlib::SetContext("window %d", i);
    DWORD spent = GetTickCount() - t0;
    CHECK(WAIT_UNTIL(Query(target.main, QUERY_WNDPROC_IS_CLASS_PROC, (LPARAM)w[i]) == 1, spent < 5000 ? 5000 - spent : 0));
  }
  testlib::SetContext("");
  CHECK_EQ(Query(target.main, QUERY_ALIVE), 1);
  REQUIRE(ClearLog(target.main));
  for (int i = 0; i < 2; ++i) {
    testlib::SetContext("window %d", i);
    CHECK(!IsCaptured(w[i]));
    SendBounded(w[i], WM_NCPAINT, 1, 0);
    CHECK_EQ(SendBounded(w[i], WM_SETTEXT, 0, (LPARAM)"Tovana After Host"), TRUE);
    CHECK_TABLE(ReadLog(target.main).Of(w[i]).Sent().Only({WM_NCPAINT, WM_SETTEXT}), kRepaintThenText);
  }
  testlib::SetContext("");
  CHECK_TABLE(ReadLog(target.main).Only({WM_SETTEXT}), kTwoTextChanges);
  CHECK_EQ(Query(target.main, QUERY_ALIVE), 1);
  CHECK_EQ(Query(target.main, QUERY_HEAP_VALID), 1);
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);

  TovanaSetMainWindow(NULL);
  for (HWND x : w) TovanaUnHookWindow(x);
  CHECK(WAIT_UNTIL(!IsCaptured(w[0]) && !IsCaptured(w[1]), 3000));
  for (HWND x : w) CHECK_EQ(Query(target.main, QUERY_WNDPROC_IS_CLASS_PROC, (LPARAM)x), 1);
  StopTarget(&target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--child-host") == 0) return ChildHost(Parse(argv[2]), Parse(argv[3]));
  return RunAllTests(argc, argv);
}
