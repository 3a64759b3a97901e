// tovana-bench.exe: what the library costs the applications it serves, each
// figure next to the same work without the library. Run by bench/run.sh
// inside a private Wine bed; prints one line per measurement:
//   ROW|<what>|<baseline µs or ->|<measured µs>|<note>
// Not a test: nothing here passes or fails on a number.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "tovanahook.h"

static double ticksPerMicrosecond;
static double NowUs() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / ticksPerMicrosecond;
}

static void Row(const char* what, double baseline, double measured, const char* note) {
  if (baseline > 0)
    printf("ROW|%s|%.4f|%.4f|%s\n", what, baseline, measured, note);
  else
    printf("ROW|%s|-|%.4f|%s\n", what, measured, note);
  fflush(stdout);
}

static void Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

// The median of five repetitions of `count` calls of op, per call, in µs:
// one slow repetition (a page fault, the X server busy) does not move it.
template <typename Op>
static double PerCall(int count, Op op) {
  double runs[5];
  for (int i = 0; i < count / 10; ++i) op();  // warm caches and lazy set-up
  for (double& r : runs) {
    double t0 = NowUs();
    for (int i = 0; i < count; ++i) op();
    r = (NowUs() - t0) / count;
  }
  std::sort(runs, runs + 5);
  return runs[2];
}

static double Median(double* v, int n) {
  std::sort(v, v + n);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- the library, found by name as a host finds it ---------------------------
static HMODULE dll;
static decltype(&TovanaSetHookWindow) setHookWindow;
static decltype(&TovanaUnHookWindow) unHookWindow;
static decltype(&TovanaSetHookHandle) setHookHandle;
static decltype(&TovanaSetGlobalScreenShareState) setState;
static HOOKPROC captionHookProc;

// Through void (*)(): the cast from FARPROC to the type the export is known
// to have, without the compiler's incompatible-cast warning.
template <typename F>
static F Export(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

static bool LoadTovana() {
  dll = LoadLibraryA("tovanahook.dll");
  if (!dll) return false;
  setHookWindow = Export<decltype(setHookWindow)>("TovanaSetHookWindow");
  unHookWindow = Export<decltype(unHookWindow)>("TovanaUnHookWindow");
  setHookHandle = Export<decltype(setHookHandle)>("TovanaSetHookHandle");
  setState = Export<decltype(setState)>("TovanaSetGlobalScreenShareState");
  captionHookProc = Export<HOOKPROC>("_TovanaWindowCaptionHookProc@12");
  return setHookWindow && unHookWindow && setHookHandle && setState && captionHookProc;
}

// ---- windows of this process ----------------------------------------------------
static UINT hookMessage;
static HHOOK lastHookSeen;  // the hook handle that came with the latest MSG_HOOK

static LRESULT CALLBACK BenchProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == hookMessage && hookMessage) lastHookSeen = reinterpret_cast<HHOOK>(lp);
  return DefWindowProcA(w, m, wp, lp);
}

static HWND MakeWindow(const char* title, int x, int y) {
  HWND w = CreateWindowExA(0, "TovanaBench", title, WS_OVERLAPPEDWINDOW, x, y, 400, 160, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
  Pump();
  return w;
}

static bool Subclassed(HWND w) { return SendMessageA(w, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0) == 1; }

static LRESULT CALLBACK EmptyHookProc(int code, WPARAM wp, LPARAM lp) { return CallNextHookEx(nullptr, code, wp, lp); }

enum { PASS_MESSAGE = WM_USER + 100 };  // outside the subclass procedure's dispatch table

static void SameProcess() {
  HWND w = MakeWindow("Tovana Bench", 700, 560);
  HWND plain = MakeWindow("#Tovana Bench Plain", 700, 760);  // '#': never captured
  const int sends = 100000, hooked = 5000, paints = 500;
  char what[200];

  double before = PerCall(sends, [&] { SendMessageA(w, PASS_MESSAGE, 0, 0); });
  double ncBefore = PerCall(paints, [&] { SendMessageA(w, WM_NCPAINT, 1, 0); });

  // Capture the window the way a host does, then remove the hook again so
  // that only the subclass procedure is measured: the window's own procedure
  // saw the hook handle in the request.
  setHookWindow(w, FALSE);
  Pump();
  if (!Subclassed(w)) {
    fprintf(stderr, "bench: the bench window did not take the button\n");
    exit(1);
  }
  UnhookWindowsHookEx(lastHookSeen);
  setHookHandle(nullptr);
  double after = PerCall(sends, [&] { SendMessageA(w, PASS_MESSAGE, 0, 0); });
  double ncAfter = PerCall(paints, [&] { SendMessageA(w, WM_NCPAINT, 1, 0); });
  if (!Subclassed(w)) {
    fprintf(stderr, "bench: the bench window let go of the library while being measured\n");
    exit(1);
  }
  snprintf(what, sizeof what,
           "pass-through message (WM_USER+100, same-thread SendMessage, %d): plain window -> subclassed", sends);
  Row(what, before, after, "the subclass procedure's checks and the call of the window's own procedure");
  snprintf(what, sizeof what, "WM_NCPAINT (%d): frame only -> frame plus button", paints);
  Row(what, ncBefore, ncAfter, "two regions, three blits and the caption text per paint");

  // A thread that carries the caption hook: every sent message of the
  // thread, to any window, goes through it. In a target the library chains
  // to the recorded hook, so this process does too.
  DWORD thread = GetCurrentThreadId();
  double noHook = PerCall(hooked, [&] { SendMessageA(plain, PASS_MESSAGE, 0, 0); });
  HHOOK caption = SetWindowsHookExA(WH_CALLWNDPROCRET, captionHookProc, dll, thread);
  if (!caption) {
    fprintf(stderr, "bench: the caption hook could not be installed\n");
    exit(1);
  }
  setHookHandle(caption);
  double withCaption = PerCall(hooked, [&] { SendMessageA(plain, PASS_MESSAGE, 0, 0); });
  UnhookWindowsHookEx(caption);
  setHookHandle(nullptr);
  HHOOK empty = SetWindowsHookExA(WH_CALLWNDPROCRET, EmptyHookProc, GetModuleHandleA(nullptr), thread);
  double withEmpty = PerCall(hooked, [&] { SendMessageA(plain, PASS_MESSAGE, 0, 0); });
  UnhookWindowsHookEx(empty);
  snprintf(what, sizeof what, "sent message on a thread (%d): no hook -> caption hook", hooked);
  Row(what, noHook, withCaption, "what every sent message of a hooked target thread pays");
  snprintf(what, sizeof what, "sent message on a thread (%d): no hook -> an empty hook procedure of our own", hooked);
  Row(what, noHook, withEmpty, "the platform's cost of calling any hook");

  // The procedure's own work for a message it does not act on, without the
  // platform around it (no next hook to call).
  CWPRETSTRUCT ret = {};
  ret.hwnd = plain;
  ret.message = PASS_MESSAGE;
  LPARAM lp = reinterpret_cast<LPARAM>(&ret);
  volatile LRESULT sink = 0;
  double direct = PerCall(1000000, [&] { sink = sink + captionHookProc(HC_ACTION, 0, lp); });
  Row("caption hook procedure called directly, message not acted on (1,000,000)", 0, direct,
      "the library's own share of a hooked message");

  // Let go of the window: SHARING_OFF makes it restore its procedure at its
  // next message.
  setState(TOVANA_SHARING_OFF);
  SendMessageA(w, WM_NULL, 0, 0);
  DestroyWindow(w);
  DestroyWindow(plain);
  Pump();
}

// ---- another process: request to pixels ---------------------------------------------
static COLORREF ScreenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  COLORREF c = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return c;
}
static bool IsRed(COLORREF c) { return GetRValue(c) >= 180 && GetGValue(c) <= 130 && GetBValue(c) <= 130; }

// Where the library puts the button's fill: the first column of its arrow
// zone, at mid-height (the reference host prints the same point).
static POINT SamplePoint(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME), s = GetSystemMetrics(SM_CXSIZE);
  int buttons = fx + 2 + s + 2 * s - 2;  // a frame with system menu, minimize and maximize
  int right = r.left + fx + ((r.right - r.left) - fx - buttons) - 2;
  int top = r.top + fy + (GetSystemMetrics(SM_CYCAPTION) - 1 - 18) / 2;
  return POINT{right - 20, top + 9};
}

template <typename Pred>
static bool WaitFor(Pred pred, DWORD ms) {
  DWORD start = GetTickCount();
  while (!pred()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(1);  // the X server answers the pixel reads; leave it room to draw
  }
  return true;
}

struct Target {
  PROCESS_INFORMATION pi;
  HWND window;
  POINT sample;
};

static bool StartTarget(Target* t) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  strcpy(strrchr(path, '\\') + 1, "tovana-target.exe");
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  if (!CreateProcessA(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &t->pi)) return false;
  WaitForInputIdle(t->pi.hProcess, 5000);
  t->window = nullptr;
  bool found = WaitFor(
      [&] {
        HWND w = FindWindowA("TovanaSampleMain", "Tovana Sample");
        DWORD pid = 0;
        if (w) GetWindowThreadProcessId(w, &pid);
        if (pid == t->pi.dwProcessId) t->window = w;
        return t->window != nullptr;
      },
      10000);
  if (!found) return false;
  t->sample = SamplePoint(t->window);
  // Painted: the caption colour, not the black of the empty screen nor the
  // red of an earlier target's button, is at the sample point.
  return WaitFor(
      [&] {
        COLORREF c = ScreenPixel(t->sample.x, t->sample.y);
        return c != 0 && c != CLR_INVALID && !IsRed(c);
      },
      5000);
}

static void StopTarget(Target* t) {
  PostMessageA(t->window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(t->pi.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(t->pi.hProcess, 1);
  CloseHandle(t->pi.hProcess);
  CloseHandle(t->pi.hThread);
}

// One request: µs until TovanaSetHookWindow returned and until the red fill
// was on the screen; false when it never showed.
static bool HookToPixels(Target* t, double* returned, double* onScreen) {
  double t0 = NowUs();
  setHookWindow(t->window, FALSE);
  *returned = NowUs() - t0;
  bool red = WaitFor([&] { return IsRed(ScreenPixel(t->sample.x, t->sample.y)); }, 5000);
  *onScreen = NowUs() - t0;
  return red;
}

static void OtherProcess() {
  enum { RUNS = 7 };
  double freshReturn[RUNS], freshPixels[RUNS], againReturn[RUNS], againPixels[RUNS];
  for (int i = 0; i < RUNS; ++i) {
    Target t;
    if (!StartTarget(&t) || !HookToPixels(&t, &freshReturn[i], &freshPixels[i])) {
      fprintf(stderr, "bench: the target's button did not appear\n");
      exit(1);
    }
    StopTarget(&t);
  }
  Target t;
  if (!StartTarget(&t) || !HookToPixels(&t, &againReturn[0], &againPixels[0])) exit(1);
  for (int i = 0; i < RUNS; ++i) {
    unHookWindow(t.window);
    if (!WaitFor([&] { return !IsRed(ScreenPixel(t.sample.x, t.sample.y)); }, 5000) ||
        !HookToPixels(&t, &againReturn[i], &againPixels[i])) {
      fprintf(stderr, "bench: re-hooking failed\n");
      exit(1);
    }
  }
  unHookWindow(t.window);
  StopTarget(&t);
  setState(TOVANA_SHARING_OFF);
  char note[160];
  snprintf(note, sizeof note, "median of %d; the call itself returns after %.1f ms", RUNS,
           Median(freshReturn, RUNS) / 1000);
  Row("TovanaSetHookWindow -> button on the screen, new target process (library loaded by the hook)", 0,
      Median(freshPixels, RUNS), note);
  snprintf(note, sizeof note, "median of %d; the call itself returns after %.1f ms", RUNS,
           Median(againReturn, RUNS) / 1000);
  Row("TovanaSetHookWindow -> button on the screen, target that already has the library", 0,
      Median(againPixels, RUNS), note);
}

int main() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  ticksPerMicrosecond = static_cast<double>(f.QuadPart) / 1e6;
  if (!LoadTovana()) {
    fprintf(stderr, "bench: cannot load tovanahook.dll or one of its exports\n");
    return 1;
  }
  hookMessage = RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME);
  WNDCLASSA c = {};
  c.lpfnWndProc = BenchProc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.hIcon = LoadIconA(nullptr, IDI_APPLICATION);  // no icon-less classes under Wine (see wine-notes)
  c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  c.lpszClassName = "TovanaBench";
  RegisterClassA(&c);
  SameProcess();
  OtherProcess();
  return 0;
}
