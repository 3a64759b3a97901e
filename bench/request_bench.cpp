// tovana-request-bench.exe: what repeated hook requests for one window cost
// the window's thread afterwards. A request installs a WH_CALLWNDPROCRET
// hook on the thread, and every later sent message of that thread passes
// through each hook of the library that is still installed there. Run by
// bench/run.sh inside a private Wine bed; prints one line per measurement:
//   ROW|<what>|<baseline µs or ->|<measured µs>|<note>
// Not a test: nothing here passes or fails on a number.
//
// The "target" is a second thread of this process with a captured window
// and a plain one: the host's requests cross threads as they would cross
// processes, and the thread times its own sends, so the figure is what each
// of its messages pays and nothing of the way there.
#include <stdlib.h>

#include "bench.h"

enum { MEASURE = WM_APP + 1 };

// ---- the target thread ---------------------------------------------------------
static HWND captured, plain;
static HANDLE ready, measured;
static volatile double perMessage;

static LRESULT CALLBACK TargetProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

static HWND Make(const char* title, int y) {
  HWND w = CreateWindowExA(0, "TovanaRequestBench", title, WS_OVERLAPPEDWINDOW, 700, y, 400, 140, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
  return w;
}

// The median of five runs of `count` same-thread sends to the plain window
// (never captured: '#'), per send.
static double TimeSends(int count) {
  double runs[5];
  for (int i = 0; i < count / 10 + 1; ++i) SendMessageA(plain, PASS_MESSAGE, 0, 0);
  for (double& r : runs) {
    double t0 = NowUs();
    for (int i = 0; i < count; ++i) SendMessageA(plain, PASS_MESSAGE, 0, 0);
    r = (NowUs() - t0) / count;
  }
  std::sort(runs, runs + 5);
  return runs[2];
}

static DWORD WINAPI TargetThread(void*) {
  captured = Make("Tovana Request Bench", 560);
  plain = Make("#Tovana Request Bench Plain", 720);
  SetEvent(ready);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    if (m.message == MEASURE && !m.hwnd) {
      perMessage = TimeSends(static_cast<int>(m.wParam));
      SetEvent(measured);
      continue;
    }
    DispatchMessageA(&m);
  }
  return 0;
}

// ---- the host --------------------------------------------------------------------
static DWORD targetThread;

static double Measure(int sends) {
  ResetEvent(measured);
  PostThreadMessageA(targetThread, MEASURE, static_cast<WPARAM>(sends), 0);
  while (MsgWaitForMultipleObjects(1, &measured, FALSE, 120000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) Pump();
  return perMessage;
}

static bool Captured() {
  DWORD_PTR answer = 0;
  return SendMessageTimeoutA(captured, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0, SMTO_NORMAL, 5000, &answer) &&
         answer == 1;
}

static bool WaitCaptured(bool want) {
  DWORD start = GetTickCount();
  while (Captured() != want) {
    if (GetTickCount() - start > 5000) return false;
    Pump();
    Sleep(1);
  }
  return true;
}

int main() {
  StartClock();
  if (!LoadTovana("tovanahook.dll")) return 1;
  RegisterWindowClass("TovanaRequestBench", TargetProc);
  ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  measured = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, TargetThread, nullptr, 0, &targetThread);
  WaitForSingleObject(ready, 10000);
  if (!captured || !plain) return 1;

  double none = Measure(2000);
  const int counts[] = {1, 10, 100};
  char what[200], note[200];
  for (int requests : counts) {
    double t0 = NowUs();
    for (int i = 0; i < requests; ++i) setHookWindow(captured, FALSE);
    double took = (NowUs() - t0) / requests;
    if (!WaitCaptured(true)) {
      fprintf(stderr, "bench: the window was not captured\n");
      return 1;
    }
    // About 100 µs a hook call under Wine: fewer sends when many may be left.
    double cost = Measure(requests >= 100 ? 50 : 500);
    snprintf(what, sizeof what, "sent message on the thread after %d TovanaSetHookWindow for one window: no hook -> hooked",
             requests);
    snprintf(note, sizeof note, "each request returned after %.0f µs on average", took);
    Row(what, none, cost, note);
    // Released again, and what the release left behind.
    unHookWindow(captured);
    if (!WaitCaptured(false)) {
      fprintf(stderr, "bench: the window was not released\n");
      return 1;
    }
    double left = Measure(requests >= 100 ? 50 : 500);
    snprintf(what, sizeof what, "sent message on the thread after those %d requests and one TovanaUnHookWindow", requests);
    Row(what, none, left, "what the hooks left installed cost every later message");
    // Whatever is left must not carry over into the next round: only
    // sharing off (the window lets go at its next message) and the end of
    // the thread remove hooks the library forgot, so each round starts with
    // a thread of its own.
    PostThreadMessageA(targetThread, WM_QUIT, 0, 0);
    WaitForSingleObject(t, 10000);
    CloseHandle(t);
    ResetEvent(ready);
    captured = plain = nullptr;
    t = CreateThread(nullptr, 0, TargetThread, nullptr, 0, &targetThread);
    WaitForSingleObject(ready, 10000);
    if (!captured || !plain) return 1;
  }
  PostThreadMessageA(targetThread, WM_QUIT, 0, 0);
  WaitForSingleObject(t, 10000);
  setState(TOVANA_SHARING_OFF);
  return 0;
}
