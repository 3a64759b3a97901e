// What the benchmark programs share: the clock, medians, bounded waits, the
// library found by name as a host finds it, windows of the program's own,
// and a sample target process whose button shows at one pixel. Each program
// is one translation unit, so everything here is inline.
#pragma once

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "../tests/wine/outside.h"
#include "rows.h"
#include "tovanahook.h"

// ---- time ---------------------------------------------------------------------------
inline double ticksPerMicrosecond;
inline void StartClock() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  ticksPerMicrosecond = static_cast<double>(f.QuadPart) / 1e6;
}
inline double NowUs() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / ticksPerMicrosecond;
}

inline void Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

template <typename Pred>
inline bool WaitFor(Pred pred, DWORD ms) {
  DWORD start = GetTickCount();
  while (!pred()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(1);  // the X server answers the pixel reads; leave it room to draw
  }
  return true;
}

// ---- the library, found by name as a host finds it ------------------------------------
inline HMODULE dll;
inline decltype(&TovanaSetHookWindow) setHookWindow;
inline decltype(&TovanaUnHookWindow) unHookWindow;
inline decltype(&TovanaSetHookHandle) setHookHandle;
inline decltype(&TovanaSetGlobalScreenShareState) setState;

// Through void (*)(): the cast from FARPROC to the type the export is known
// to have, without the compiler's incompatible-cast warning.
template <typename F>
inline F Export(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

inline bool LoadTovana(const char* file) {
  dll = LoadLibraryA(file);
  if (!dll) return false;
  setHookWindow = Export<decltype(setHookWindow)>("TovanaSetHookWindow");
  unHookWindow = Export<decltype(unHookWindow)>("TovanaUnHookWindow");
  setHookHandle = Export<decltype(setHookHandle)>("TovanaSetHookHandle");
  setState = Export<decltype(setState)>("TovanaSetGlobalScreenShareState");
  return setHookWindow && unHookWindow && setHookHandle && setState;
}

// The clock started and the library loaded; false, said on stderr, when
// the library or one of its exports is missing.
inline bool StartBench(const char* file) {
  StartClock();
  if (LoadTovana(file)) return true;
  fprintf(stderr, "bench: cannot load %s or one of its exports\n", file);
  return false;
}

// ---- windows of this program --------------------------------------------------------
enum { PASS_MESSAGE = WM_USER + 100 };  // outside the subclass procedure's dispatch table

inline UINT hookMessage;
inline HHOOK lastHookSeen;  // the hook handle that came with the latest MSG_HOOK

inline LRESULT CALLBACK BenchProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == hookMessage && hookMessage) lastHookSeen = reinterpret_cast<HHOOK>(lp);
  return DefWindowProcA(w, m, wp, lp);
}

inline const char kBenchClass[] = "TovanaBench";

inline void RegisterWindowClass(const char* name, WNDPROC proc) {
  WNDCLASSA c = {};
  c.lpfnWndProc = proc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.hIcon = LoadIconA(nullptr, IDI_APPLICATION);  // no icon-less classes under Wine (see wine-notes)
  c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  c.lpszClassName = name;
  RegisterClassA(&c);
}

inline void RegisterBenchClass() {
  hookMessage = RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME);
  RegisterWindowClass(kBenchClass, BenchProc);
}

inline HWND MakeWindow(const char* title, int x, int y) {
  HWND w = CreateWindowExA(0, kBenchClass, title, WS_OVERLAPPEDWINDOW, x, y, 400, 160, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
  Pump();
  return w;
}

inline bool Subclassed(HWND w) { return SendMessageA(w, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0) == 1; }

// ---- a sample target process: request to pixels ---------------------------------------
inline COLORREF ScreenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  COLORREF c = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return c;
}
inline bool IsRed(COLORREF c) { return GetRValue(c) >= 180 && GetGValue(c) <= 130 && GetBValue(c) <= 130; }

// Where the library puts the button's fill: the first column of its arrow
// zone, at mid-height (the reference host prints the same point).
inline POINT SamplePoint(HWND w) {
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

// Starts `program` from this program's folder (with `args`, such as
// "--at X Y" to keep it clear of another target's window) and waits until its
// main window is painted: the caption colour, not the black of the empty
// screen nor the red of an earlier target's button, is at the sample point.
inline bool StartTarget(Target* t, const char* program, const char* args = nullptr) {
  char path[MAX_PATH], command[MAX_PATH + 128];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  strcpy(strrchr(path, '\\') + 1, program);
  snprintf(command, sizeof command, "\"%s\" %s", path, args ? args : "");
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  if (!CreateProcessA(path, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &t->pi)) return false;
  WaitForInputIdle(t->pi.hProcess, 5000);
  t->window = nullptr;
  bool found = WaitFor(
      [&] {
        t->window = FirstWindowOf(t->pi.dwProcessId, [](HWND w) { return HasClass(w, "TovanaSampleMain"); });
        return t->window != nullptr;
      },
      10000);
  if (!found) return false;
  t->sample = SamplePoint(t->window);
  return WaitFor(
      [&] {
        COLORREF c = ScreenPixel(t->sample.x, t->sample.y);
        return c != 0 && c != CLR_INVALID && !IsRed(c);
      },
      5000);
}

inline void StopTarget(Target* t) {
  PostMessageA(t->window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(t->pi.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(t->pi.hProcess, 1);
  CloseHandle(t->pi.hProcess);
  CloseHandle(t->pi.hThread);
}

// One request: µs until TovanaSetHookWindow returned and until the red fill
// was on the screen; false when it never showed within ms.
inline bool HookToPixels(Target* t, double* returned, double* onScreen, DWORD ms) {
  double t0 = NowUs();
  setHookWindow(t->window, FALSE);
  *returned = NowUs() - t0;
  bool red = WaitFor([&] { return IsRed(ScreenPixel(t->sample.x, t->sample.y)); }, ms);
  *onScreen = NowUs() - t0;
  return red;
}
