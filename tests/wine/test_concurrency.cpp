// Hooking and unhooking, over and over, the windows of a target with several
// user-interface threads while another thread of the test keeps sending them
// messages: first from one host thread, then from two at once. Every request
// and every message must come back within its bound (no deadlock), every
// window must be captured and released each time it is asked, none may be
// lost, and at the end every window runs its own procedure again. And a host
// that calls back while the target waits for it: it takes the button off
// the very window whose click it is being told about.
//
// Env TOVANA_SOAK_SCALE multiplies the rounds (tools/soak.sh).
#include "target_queries.h"

#include <stdint.h>

namespace {

enum { kThreads = 4, kPerThread = 2, kWindows = kThreads * kPerThread + 1 };
// Each request waits this long at most for its answer, an unhook's three
// messages too.
const DWORD kHookBound = TOVANA_REQUEST_TIMEOUT_MS, kUnhookBound = TOVANA_REQUEST_TIMEOUT_MS;

struct TargetWindows {
  HWND w[kWindows];  // [0] the main window, then "Tovana Thread i.k"
  char title[kWindows][32];
};

// ---- the thread that keeps the windows busy ---------------------------------

struct Messenger {
  const TargetWindows* windows;
  volatile LONG stop;
  LONG sent, failed;
  DWORD slowest;
  uint32_t seed;
};

DWORD WINAPI MessengerThread(void* p) {
  Messenger* m = static_cast<Messenger*>(p);
  uint32_t s = m->seed | 1;
  while (!m->stop) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    int i = (int)(s % kWindows);
    HWND w = m->windows->w[i];
    UINT msg = WM_NULL;
    WPARAM wp = 0;
    LPARAM lp = 0;
    switch ((s >> 8) % 9) {
      case 0: msg = WM_NCPAINT; wp = 1; break;
      case 1: msg = WM_NULL; wp = ((s >> 16) & 1) ? TOVANA_CTRL_IS_SUBCLASSED : TOVANA_CTRL_REDRAW_BUTTON; break;
      // The same title again: the window keeps its name, the handler runs.
      case 2: msg = WM_SETTEXT; lp = (LPARAM)m->windows->title[i]; break;
      case 3: msg = WM_ACTIVATEAPP; wp = (s >> 12) & 1; break;
      case 4: msg = WM_NCACTIVATE; wp = (s >> 12) & 1; break;
      case 5: msg = WM_SYNCPAINT; break;
      case 6: msg = WM_SYSCOMMAND; wp = (s >> 12) % 0xF000; break;
      case 7: msg = 0x00AE; wp = s; break;
      // Codes outside CAPTION_ON..CAPTION_OFF: only traced by the hook.
      default: msg = HookMessage(); wp = 4377 + ((s >> 12) % 100); break;
    }
    DWORD t0 = GetTickCount();
    DWORD_PTR a;
    BOOL ok = SendMessageTimeoutA(w, msg, wp, lp, SMTO_NORMAL, 10000, &a);
    DWORD took = GetTickCount() - t0;
    if (took > m->slowest) m->slowest = took;
    ++m->sent;
    if (!ok) ++m->failed;
  }
  return 0;
}

// ---- the host threads --------------------------------------------------------

struct Hooker {
  const HWND* windows;
  int count;
  int rounds;
  int cycles, notCaptured, notReleased;
  DWORD slowestHook, slowestUnhook;
  HWND firstBad;
};

DWORD WINAPI HookerThread(void* p) {
  Hooker* h = static_cast<Hooker*>(p);
  for (int r = 0; r < h->rounds; ++r) {
    for (int i = 0; i < h->count; ++i) {
      HWND w = h->windows[i];
      DWORD t0 = GetTickCount();
      TovanaSetHookWindow(w, FALSE);
      DWORD took = GetTickCount() - t0;
      if (took > h->slowestHook) h->slowestHook = took;
      if (!WAIT_UNTIL(IsCaptured(w), 5000)) {
        ++h->notCaptured;
        if (!h->firstBad) h->firstBad = w;
      }
      t0 = GetTickCount();
      TovanaUnHookWindow(w);
      took = GetTickCount() - t0;
      if (took > h->slowestUnhook) h->slowestUnhook = took;
      if (!WAIT_UNTIL(!IsCaptured(w), 5000)) {
        ++h->notReleased;
        if (!h->firstBad) h->firstBad = w;
      }
      ++h->cycles;
    }
  }
  return 0;
}

void CheckHooker(const Hooker& h, const char* who) {
  testlib::Out("  %s: %d hook/unhook cycles, slowest hook %lu ms, slowest unhook %lu ms\n", who, h.cycles,
               h.slowestHook, h.slowestUnhook);
  CHECK_EQ(h.cycles, h.rounds * h.count);
  CHECK_MSG(h.notCaptured == 0 && h.notReleased == 0, "%s: %d requests not captured, %d not released (first %p)", who,
            h.notCaptured, h.notReleased, (void*)h.firstBad);
  CHECK_MSG(h.slowestHook <= kHookBound && h.slowestUnhook <= kUnhookBound,
            "%s: a request outlasted its bound: hook %lu ms, unhook %lu ms", who, h.slowestHook, h.slowestUnhook);
}

// Runs the host threads to the end; a thread still running after `ms` is
// reported as stuck.
bool JoinAll(HANDLE* threads, int n, DWORD ms) {
  return WAIT_UNTIL(WaitForMultipleObjects((DWORD)n, threads, TRUE, 0) == WAIT_OBJECT_0, ms);
}

bool FindWindows(const TestTarget& t, TargetWindows* out) {
  out->w[0] = t.main;
  lstrcpynA(out->title[0], TARGET_MAIN_TITLE, sizeof out->title[0]);
  for (int i = 0; i < kThreads; ++i)
    for (int k = 0; k < kPerThread; ++k) {
      int j = 1 + i * kPerThread + k;
      snprintf(out->title[j], sizeof out->title[j], "Tovana Thread %d.%d", i, k);
      HWND w = NULL;
      if (!WAIT_UNTIL((w = FindProcessWindow(t.process.dwProcessId, out->title[j])) != NULL, 5000)) return false;
      out->w[j] = w;
    }
  return true;
}

// Every window there, with its name, released, its own procedure back.
void CheckAllReleased(const TestTarget& t, const TargetWindows& tw) {
  for (int j = 0; j < kWindows; ++j) {
    HWND w = tw.w[j];
    testlib::SetContext("%s", tw.title[j]);
    CHECK(IsWindow(w));
    char title[64] = "";
    GetWindowTextA(w, title, sizeof title);
    CHECK_STREQ(title, tw.title[j]);
    CHECK(!IsCaptured(w));
    CHECK_EQ(Query(t.main, QUERY_WNDPROC_IS_CLASS_PROC, (LPARAM)w), 1);
  }
  testlib::SetContext("");
  CHECK_EQ(Query(t.main, QUERY_ALIVE), 1);
  CHECK_EQ(Query(t.main, QUERY_HEAP_VALID), 1);
}

struct Session {
  TestHost host;
  TestTarget target;
  TargetWindows windows;
  Messenger messenger;
  HANDLE messengerThread;
};

bool Begin(Session* s) {
  ZeroMemory(s, sizeof *s);
  if (!StartHost(&s->host)) return false;
  TovanaSetMainWindow(s->host.window);
  char args[32];
  snprintf(args, sizeof args, "--threads %d", kThreads);
  if (!StartTarget(&s->target, args) || !FindWindows(s->target, &s->windows)) return false;
  s->messenger.windows = &s->windows;
  s->messenger.seed = GetTickCount();
  s->messengerThread = CreateThread(NULL, 0, MessengerThread, &s->messenger, 0, NULL);
  return s->messengerThread != NULL;
}

void End(Session* s) {
  if (s->messengerThread) {
    InterlockedExchange(&s->messenger.stop, 1);
    CHECK(JoinAll(&s->messengerThread, 1, 15000));
    CloseHandle(s->messengerThread);
    testlib::Out("  messenger: %ld messages, slowest %lu ms\n", s->messenger.sent, s->messenger.slowest);
    CHECK_MSG(s->messenger.failed == 0, "%ld of %ld messages were not answered", s->messenger.failed,
              s->messenger.sent);
    CHECK(s->messenger.slowest < 10000);
  }
  CheckAllReleased(s->target, s->windows);
  StopTarget(&s->target);
  StopHost(&s->host);
}

TEST_CASE(one_host_thread_hooks_and_unhooks_threads_windows_under_messages) {
  Session s;
  REQUIRE(Begin(&s));
  Hooker h = {s.windows.w, kWindows, 40 * SoakScale(1000), 0, 0, 0, 0, 0, NULL};
  HANDLE t = CreateThread(NULL, 0, HookerThread, &h, 0, NULL);
  REQUIRE(t);
  bool done = JoinAll(&t, 1, 45000);
  CHECK_MSG(done, "the host thread is stuck after %d cycles", h.cycles);
  if (done) CheckHooker(h, "host thread");
  else TerminateThread(t, 1);  // it would outlive the records it writes
  CloseHandle(t);
  End(&s);
}

TEST_CASE(two_host_threads_hook_and_unhook_at_once_under_messages) {
  Session s;
  REQUIRE(Begin(&s));
  // Each target thread has one window in each list, so both host threads
  // work on every target thread at the same time, never on the same window.
  HWND first[kThreads + 1], second[kThreads];
  first[0] = s.windows.w[0];
  for (int i = 0; i < kThreads; ++i) {
    first[i + 1] = s.windows.w[1 + i * kPerThread];
    second[i] = s.windows.w[2 + i * kPerThread];
  }
  Hooker a = {first, kThreads + 1, 40 * SoakScale(1000), 0, 0, 0, 0, 0, NULL};
  Hooker b = {second, kThreads, 40 * SoakScale(1000), 0, 0, 0, 0, 0, NULL};
  HANDLE t[2] = {CreateThread(NULL, 0, HookerThread, &a, 0, NULL), CreateThread(NULL, 0, HookerThread, &b, 0, NULL)};
  REQUIRE(t[0] && t[1]);
  bool done = JoinAll(t, 2, 45000);
  CHECK_MSG(done, "host threads stuck after %d and %d cycles", a.cycles, b.cycles);
  if (done) {
    CheckHooker(a, "host thread A");
    CheckHooker(b, "host thread B");
  } else {
    for (HANDLE x : t) TerminateThread(x, 1);  // they would outlive the records they write
  }
  CloseHandle(t[0]);
  CloseHandle(t[1]);
  End(&s);
}

// ---- the host calling back while the target waits for it ---------------

// A host that answers a notification by taking the button off the window
// there and then: the target's thread handles the request inside its wait
// for the host's answer, and the window is released before the click's
// handler goes on.
WNDPROC g_hostProc;
HWND g_unhookOnNote;
volatile LONG g_unhookDone;

LRESULT CALLBACK UnhookingHostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  LRESULT r = CallWindowProcA(g_hostProc, w, m, wp, lp);
  if (m == WM_COPYDATA && g_unhookOnNote) {
    TovanaUnHookWindow(g_unhookOnNote);
    InterlockedExchange(&g_unhookDone, 1);
  }
  return r;
}

struct CallbackRow {
  const char* name;
  UINT message;
  bool parent;  // a child's press reported to the window, else a title-bar press
};

const CallbackRow kCallbackRows[] = {
    {"title-bar click", WM_NCLBUTTONDOWN, false},
    {"child's press", WM_PARENTNOTIFY, true},
};

TEST_CASE(host_unhooking_inside_its_notification_leaves_no_button_behind) {
  for (const CallbackRow& row : kCallbackRows) {
    testlib::SetContext("%s", row.name);
    TestHost host;
    TestTarget target;
    REQUIRE(StartHost(&host));
    g_hostProc = (WNDPROC)SetWindowLongPtrA(host.window, GWLP_WNDPROC, (LONG_PTR)UnhookingHostProc);
    TovanaSetMainWindow(host.window);
    REQUIRE(StartTarget(&target, ""));
    HWND w = target.main;
    SetWindowPos(w, HWND_TOP, 40, 40, 420, 150, SWP_NOACTIVATE);
    REQUIRE(HookAndWait(w));
    ExpectedButton e;
    REQUIRE(ComputeExpectedButton(w, MeasureButtonWidth("Start Sharing"), &e));
    REQUIRE(WaitLook(e, LOOK_STOP));
    g_unhookOnNote = w;
    InterlockedExchange(&g_unhookDone, 0);
    POINT face = {e.rect.right - 25, e.rect.top + 9};
    LPARAM lp = row.parent ? MAKELPARAM(face.x - e.window.left, face.y - e.window.top) : MAKELPARAM(face.x, face.y);
    WPARAM wp = row.parent ? WM_LBUTTONDOWN : HTCAPTION;
    DWORD t0 = GetTickCount();
    SendBounded(w, row.message, wp, lp, 10000);
    DWORD took = GetTickCount() - t0;
    CHECK_MSG(took < 3000, "the click took %lu ms", took);
    CHECK_EQ(NoteCount(&host), 1);
    CHECK(g_unhookDone != 0);
    CHECK(!IsCaptured(w));
    CHECK_EQ(Query(w, QUERY_WNDPROC_IS_CLASS_PROC, (LPARAM)w), 1);
    // The released window's own frame, without the button: nothing may be
    // drawn on it after its release.
    PumpMessages(500);
    ButtonLook look = LookAt(e);
    CHECK_MSG(look == LOOK_NONE, "a button (look %d) is left on the released window", (int)look);
    g_unhookOnNote = NULL;
    StopTarget(&target);
    StopHost(&host);
  }
  testlib::SetContext("");
}

}  // namespace

TESTLIB_MAIN
