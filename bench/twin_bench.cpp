// tovana-twin-bench.exe (32-bit) and tovana-twin-bench64.exe (64-bit), one
// source: what the library of this program's bitness costs, beside the
// other's. Run by bench/run.sh inside a private Wine bed; prints
//   ROW|<what>|<baseline µs or ->|<measured µs>|<note>
//
// 1. The pass-through cost of the library's WindowProc, against a reference
//    subclass procedure that makes the same platform calls (IsWindow, a
//    critical section for the registry lookup, IsIconic, GetWindowLongA,
//    IsWindow, CallWindowProcA) and nothing else; both measured in one run,
//    in alternating blocks, medians of the blocks.
// 2. TovanaSetHookWindow to the button on the screen for a window of the
//    other bitness, which goes through the companion: with its first start
//    (no companion running), and with the companion running, for a new
//    target process and for a target that already has the library.
// Not a test: nothing here passes or fails on a number.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <tlhelp32.h>

#include <algorithm>

#include "tovanahook.h"
#include "tovanahook_companion.h"

namespace {

const int kBits = static_cast<int>(sizeof(void*) * 8);
const int kOtherBits = kBits == 32 ? 64 : 32;

double ticksPerMicrosecond;
double NowUs() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / ticksPerMicrosecond;
}

void Row(const char* what, double baseline, double measured, const char* note) {
  if (baseline > 0)
    printf("ROW|%s|%.4f|%.4f|%s\n", what, baseline, measured, note);
  else
    printf("ROW|%s|-|%.4f|%s\n", what, measured, note);
  fflush(stdout);
}

double Median(double* v, int n) {
  std::sort(v, v + n);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

template <typename Pred>
bool WaitFor(Pred pred, DWORD ms) {
  DWORD start = GetTickCount();
  while (!pred()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(1);  // the X server answers the pixel reads; leave it room to draw
  }
  return true;
}

// ---- the library, found by name as a host finds it ---------------------------------
HMODULE dll;
decltype(&TovanaSetHookWindow) setHookWindow;
decltype(&TovanaUnHookWindow) unHookWindow;
decltype(&TovanaSetHookHandle) setHookHandle;
decltype(&TovanaSetGlobalScreenShareState) setState;

template <typename F>
F Export(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

bool LoadTovana() {
  dll = LoadLibraryA(TOVANA_LIBRARY_FILE);
  if (!dll) return false;
  setHookWindow = Export<decltype(setHookWindow)>("TovanaSetHookWindow");
  unHookWindow = Export<decltype(unHookWindow)>("TovanaUnHookWindow");
  setHookHandle = Export<decltype(setHookHandle)>("TovanaSetHookHandle");
  setState = Export<decltype(setState)>("TovanaSetGlobalScreenShareState");
  return setHookWindow && unHookWindow && setHookHandle && setState;
}

// ---- 1. pass-through ----------------------------------------------------------------
UINT hookMessage;
HHOOK lastHookSeen;  // the hook handle that came with the latest MSG_HOOK

LRESULT CALLBACK BenchProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == hookMessage && hookMessage) lastHookSeen = reinterpret_cast<HHOOK>(lp);
  return DefWindowProcA(w, m, wp, lp);
}

CRITICAL_SECTION referenceLock;
HWND referenceWindow;
WNDPROC referenceOld;

LRESULT CALLBACK ReferenceProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (!IsWindow(w)) return 0;
  EnterCriticalSection(&referenceLock);
  bool found = w == referenceWindow;
  LeaveCriticalSection(&referenceLock);
  if (!found) return 0;
  if (!IsIconic(w)) {
    volatile LONG style = GetWindowLongA(w, GWL_STYLE);
    (void)style;
  }
  if (referenceOld && IsWindow(w)) return CallWindowProcA(referenceOld, w, m, wp, lp);
  return 0;
}

HWND MakeWindow(const char* title, int x, int y) {
  HWND w = CreateWindowExA(0, "TovanaTwinBench", title, WS_OVERLAPPEDWINDOW, x, y, 400, 160, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
  Pump();
  return w;
}

bool Subclassed(HWND w) { return SendMessageA(w, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0) == 1; }

enum { PASS_MESSAGE = WM_USER + 100 };  // outside the subclass procedure's dispatch table

void PassThrough() {
  HWND library = MakeWindow("Tovana Twin Bench", 700, 560);
  HWND reference = MakeWindow("Tovana Twin Bench Reference", 700, 760);
  // Captured the way a host does, then the hook removed again so that only
  // the subclass procedure is measured.
  setHookWindow(library, FALSE);
  Pump();
  if (!Subclassed(library)) {
    fprintf(stderr, "bench: the bench window did not take the button\n");
    exit(1);
  }
  UnhookWindowsHookEx(lastHookSeen);
  setHookHandle(nullptr);
  InitializeCriticalSection(&referenceLock);
  referenceWindow = reference;
  referenceOld = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(reference, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ReferenceProc)));

  enum { BLOCKS = 21, SENDS = 10000 };
  double lib[BLOCKS], ref[BLOCKS];
  for (int i = 0; i < SENDS; ++i) SendMessageA(library, PASS_MESSAGE, 0, 0), SendMessageA(reference, PASS_MESSAGE, 0, 0);
  for (int b = 0; b < BLOCKS; ++b) {
    double t0 = NowUs();
    for (int i = 0; i < SENDS; ++i) SendMessageA(reference, PASS_MESSAGE, 0, 0);
    double t1 = NowUs();
    for (int i = 0; i < SENDS; ++i) SendMessageA(library, PASS_MESSAGE, 0, 0);
    double t2 = NowUs();
    ref[b] = (t1 - t0) / SENDS;
    lib[b] = (t2 - t1) / SENDS;
  }
  if (!Subclassed(library)) {
    fprintf(stderr, "bench: the bench window let go of the library while being measured\n");
    exit(1);
  }
  char what[200], note[200];
  snprintf(what, sizeof what,
           "pass-through message, %d-bit (%s): reference subclass -> WindowProc (%d x %d, interleaved)", kBits,
           TOVANA_LIBRARY_FILE, BLOCKS, SENDS);
  snprintf(note, sizeof note, "medians of alternating blocks; the reference makes the same platform calls");
  Row(what, Median(ref, BLOCKS), Median(lib, BLOCKS), note);

  SetWindowLongPtrA(reference, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(referenceOld));
  setState(TOVANA_SHARING_OFF);
  SendMessageA(library, WM_NULL, 0, 0);
  DestroyWindow(library);
  DestroyWindow(reference);
  DeleteCriticalSection(&referenceLock);
  Pump();
}

// ---- 2. a window of the other bitness ----------------------------------------------------
COLORREF ScreenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  COLORREF c = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return c;
}
bool IsRed(COLORREF c) { return GetRValue(c) >= 180 && GetGValue(c) <= 130 && GetBValue(c) <= 130; }

// The first column of the button's arrow zone, at mid-height.
POINT SamplePoint(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME), s = GetSystemMetrics(SM_CXSIZE);
  int buttons = fx + 2 + s + 2 * s - 2;  // a frame with system menu, minimize and maximize
  int right = r.left + fx + ((r.right - r.left) - fx - buttons) - 2;
  int top = r.top + fy + (GetSystemMetrics(SM_CYCAPTION) - 1 - 18) / 2;
  return POINT{right - 20, top + 9};
}

struct Target {
  PROCESS_INFORMATION pi;
  HWND window;
  POINT sample;
};

bool StartTarget(Target* t) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  strcpy(strrchr(path, '\\') + 1, kOtherBits == 64 ? "tovana-target64.exe" : "tovana-target.exe");
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  if (!CreateProcessA(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &t->pi)) return false;
  WaitForInputIdle(t->pi.hProcess, 5000);
  t->window = nullptr;
  if (!WaitFor(
          [&] {
            HWND w = FindWindowA("TovanaSampleMain", "Tovana Sample");
            DWORD pid = 0;
            if (w) GetWindowThreadProcessId(w, &pid);
            if (pid == t->pi.dwProcessId) t->window = w;
            return t->window != nullptr;
          },
          10000))
    return false;
  t->sample = SamplePoint(t->window);
  return WaitFor(
      [&] {
        COLORREF c = ScreenPixel(t->sample.x, t->sample.y);
        return c != 0 && c != CLR_INVALID && !IsRed(c);
      },
      5000);
}

void StopTarget(Target* t) {
  PostMessageA(t->window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(t->pi.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(t->pi.hProcess, 1);
  CloseHandle(t->pi.hProcess);
  CloseHandle(t->pi.hThread);
}

// Ends this process's companion, so that the next request starts one.
void EndCompanion() {
  const char* name = kOtherBits == 64 ? "tovanahook-companion64.exe" : "tovanahook-companion32.exe";
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32 e = {};
  e.dwSize = sizeof e;
  for (BOOL more = Process32First(snap, &e); more; more = Process32Next(snap, &e)) {
    if (e.th32ParentProcessID != GetCurrentProcessId() || lstrcmpiA(e.szExeFile, name) != 0) continue;
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, e.th32ProcessID);
    if (!p) continue;
    TerminateProcess(p, 1);
    WaitForSingleObject(p, 5000);
    CloseHandle(p);
  }
  CloseHandle(snap);
}

bool HookToPixels(Target* t, double* returned, double* onScreen) {
  double t0 = NowUs();
  setHookWindow(t->window, FALSE);
  *returned = NowUs() - t0;
  bool red = WaitFor([&] { return IsRed(ScreenPixel(t->sample.x, t->sample.y)); }, 10000);
  *onScreen = NowUs() - t0;
  return red;
}

void OtherBitness() {
  enum { RUNS = 5 };
  double firstReturn[RUNS], firstPixels[RUNS], freshReturn[RUNS], freshPixels[RUNS], againReturn[RUNS],
      againPixels[RUNS];
  for (int i = 0; i < RUNS; ++i) {
    Target t;
    EndCompanion();
    if (!StartTarget(&t) || !HookToPixels(&t, &firstReturn[i], &firstPixels[i])) {
      fprintf(stderr, "bench: the button of the other bitness did not appear (companion's first start)\n");
      exit(1);
    }
    StopTarget(&t);
  }
  for (int i = 0; i < RUNS; ++i) {
    Target t;
    if (!StartTarget(&t) || !HookToPixels(&t, &freshReturn[i], &freshPixels[i])) {
      fprintf(stderr, "bench: the button of the other bitness did not appear (companion running)\n");
      exit(1);
    }
    StopTarget(&t);
  }
  Target t;
  double ignored;
  if (!StartTarget(&t) || !HookToPixels(&t, &ignored, &ignored)) exit(1);
  for (int i = 0; i < RUNS; ++i) {
    unHookWindow(t.window);
    if (!WaitFor([&] { return !IsRed(ScreenPixel(t.sample.x, t.sample.y)); }, 5000) ||
        !HookToPixels(&t, &againReturn[i], &againPixels[i])) {
      fprintf(stderr, "bench: re-hooking the window of the other bitness failed\n");
      exit(1);
    }
  }
  unHookWindow(t.window);
  StopTarget(&t);
  setState(TOVANA_SHARING_OFF);

  char what[200], note[160];
  snprintf(what, sizeof what,
           "TovanaSetHookWindow -> button on a %d-bit window from the %d-bit host, the companion's first start "
           "(new target)",
           kOtherBits, kBits);
  snprintf(note, sizeof note, "median of %d; the call itself returns after %.1f ms", RUNS,
           Median(firstReturn, RUNS) / 1000);
  Row(what, 0, Median(firstPixels, RUNS), note);
  snprintf(what, sizeof what,
           "TovanaSetHookWindow -> button on a %d-bit window from the %d-bit host, companion running, new target",
           kOtherBits, kBits);
  snprintf(note, sizeof note, "median of %d; the call itself returns after %.1f ms", RUNS,
           Median(freshReturn, RUNS) / 1000);
  Row(what, 0, Median(freshPixels, RUNS), note);
  snprintf(what, sizeof what,
           "TovanaSetHookWindow -> button on a %d-bit window from the %d-bit host, companion running, target that "
           "already has the library",
           kOtherBits, kBits);
  snprintf(note, sizeof note, "median of %d; the call itself returns after %.1f ms", RUNS,
           Median(againReturn, RUNS) / 1000);
  Row(what, 0, Median(againPixels, RUNS), note);
}

}  // namespace

int main() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  ticksPerMicrosecond = static_cast<double>(f.QuadPart) / 1e6;
  if (!LoadTovana()) {
    fprintf(stderr, "bench: cannot load %s or one of its exports\n", TOVANA_LIBRARY_FILE);
    return 1;
  }
  hookMessage = RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME);
  WNDCLASSA c = {};
  c.lpfnWndProc = BenchProc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.hIcon = LoadIconA(nullptr, IDI_APPLICATION);  // no icon-less classes under Wine
  c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  c.lpszClassName = "TovanaTwinBench";
  RegisterClassA(&c);
  PassThrough();
  OtherBitness();
  return 0;
}
