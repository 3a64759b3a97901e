// What the button costs on a composited desktop, where it is a small window
// of its own: the sample target runs beside the test bed's stand-in
// compositor library (bin/composited32/). Measured: from the request to the
// overlay's red fill on the screen; where the overlay is when a move of its
// window has returned (the move is a synchronous call into the window's
// thread, so an overlay placed in the move's own message is there by then);
// what a move costs with the overlay and with the button in the frame; and
// the target's threads with the overlay and without it, once the keeper of
// the library has gone.
//
//   i686-w64-mingw32-g++ -O2 -std=c++17 -I../include overlay_bench.cpp -static -lgdi32 -o tovana-overlay-bench.exe
#include "bench.h"

#include <tlhelp32.h>

// The sample beside the stand-in, loaded before the platform's library.
static bool StartComposited(Target* t) {
  char overrides[512] = "";
  DWORD n = GetEnvironmentVariableA("WINEDLLOVERRIDES", overrides, sizeof overrides - 32);
  if (n >= sizeof overrides - 32) n = 0;
  if (!strstr(overrides, "dwmapi=")) {
    lstrcpyA(overrides + n, n ? ";dwmapi=n,b" : "dwmapi=n,b");
    SetEnvironmentVariableA("WINEDLLOVERRIDES", overrides);
  }
  // Away from the sample with the button in its frame, which may run at the
  // same time.
  return StartTarget(t, "composited32\\tovana-target.exe", "--at 600 400");
}

static HWND OverlayOf(const Target& t) {
  return FirstWindowOf(t.pi.dwProcessId, [](HWND w) { return HasClass(w, "TovanaOverlay"); });
}

// The overlay's fill: the first column of its arrow zone, at mid-height.
static bool OverlayRed(const Target& t) {
  HWND o = OverlayOf(t);
  RECT r;
  if (!o || !IsWindowVisible(o) || !GetWindowRect(o, &r)) return false;
  return IsRed(ScreenPixel(r.right - 20, (r.top + r.bottom) / 2));
}

static bool HookToOverlay(Target* t, double* returned, double* onScreen) {
  double t0 = NowUs();
  setHookWindow(t->window, FALSE);
  *returned = NowUs() - t0;
  bool red = WaitFor([&] { return OverlayRed(*t); }, 5000);
  *onScreen = NowUs() - t0;
  return red;
}

static int Threads(DWORD process) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 e = {};
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e))
    if (e.th32OwnerProcessID == process) ++n;
  CloseHandle(snap);
  return n;
}

// Moves the window to and fro; after each move, whether the overlay was
// already beside the caption buttons at the window's new place.
static void Moves(const Target& t, HWND overlay, int count, double* us, int* placed) {
  RECT w0, o0;
  GetWindowRect(t.window, &w0);
  GetWindowRect(overlay, &o0);
  *placed = 0;
  for (int i = 0; i < count; ++i) {
    int dy = (i % 2) ? 0 : 40;
    double t0 = NowUs();
    SetWindowPos(t.window, nullptr, w0.left, w0.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    us[i] = NowUs() - t0;
    RECT o;
    if (overlay && GetWindowRect(overlay, &o) && o.top == o0.top + dy && o.left == o0.left) ++*placed;
  }
}

int main() {
  if (!StartBench("tovanahook.dll")) return 1;
  setState(TOVANA_SHARING_ON);
  enum { RUNS = 7, MOVES = 40 };
  // Each run hooks a new sample with the button in its frame, then a new one
  // under the stand-in, so that the two are measured alike.
  double framedReturn[RUNS], framedFresh[RUNS], freshReturn[RUNS], fresh[RUNS];
  for (int i = 0; i < RUNS; ++i) {
    Target c, t;
    if (!StartTarget(&c, "tovana-target.exe") || !HookToPixels(&c, &framedReturn[i], &framedFresh[i], 5000)) {
      fprintf(stderr, "bench: the frame's button did not appear\n");
      return 1;
    }
    StopTarget(&c);
    if (!StartComposited(&t) || !HookToOverlay(&t, &freshReturn[i], &fresh[i])) {
      fprintf(stderr, "bench: the overlay did not appear\n");
      return 1;
    }
    StopTarget(&t);
  }
  // The same on targets that have the library: unhooked and hooked again.
  double framedAgainReturn[RUNS], framedAgain[RUNS], againReturn[RUNS], again[RUNS];
  Target c, t;
  if (!StartTarget(&c, "tovana-target.exe") || !HookToPixels(&c, &framedAgainReturn[0], &framedAgain[0], 5000) ||
      !StartComposited(&t) || !HookToOverlay(&t, &againReturn[0], &again[0]))
    return 1;
  for (int i = 0; i < RUNS; ++i) {
    unHookWindow(c.window);
    unHookWindow(t.window);
    if (!WaitFor([&] { return !IsRed(ScreenPixel(c.sample.x, c.sample.y)) && OverlayOf(t) == nullptr; }, 5000) ||
        !HookToPixels(&c, &framedAgainReturn[i], &framedAgain[i], 5000) ||
        !HookToOverlay(&t, &againReturn[i], &again[i])) {
      fprintf(stderr, "bench: hooking again failed\n");
      return 1;
    }
  }
  unHookWindow(c.window);
  StopTarget(&c);
  char note[240];
  snprintf(note, sizeof note, "%d paired runs, each a new process; the call itself returns after %.1f ms (frame) and "
           "%.1f ms (overlay)", RUNS, Median(framedReturn, RUNS) / 1000, Median(freshReturn, RUNS) / 1000);
  PairRow("TovanaSetHookWindow -> button on the screen, new target process: in the frame -> overlay (composited "
          "desktop)",
          framedFresh, fresh, RUNS, note);
  snprintf(note, sizeof note, "%d paired runs; the call itself returns after %.1f ms (frame) and %.1f ms (overlay)",
           RUNS, Median(framedAgainReturn, RUNS) / 1000, Median(againReturn, RUNS) / 1000);
  PairRow("TovanaSetHookWindow -> button on the screen, target that has the library: in the frame -> overlay "
          "(composited desktop)",
          framedAgain, again, RUNS, note);

  // Moves, and the threads once the keeper has let go (it holds the library
  // while its code runs, and for up to a second after).
  HWND overlay = OverlayOf(t);
  double withOverlay[MOVES];
  int placed = 0;
  Moves(t, overlay, MOVES, withOverlay, &placed);
  Sleep(1500);
  int overlayThreads = Threads(t.pi.dwProcessId);
  unHookWindow(t.window);
  StopTarget(&t);
  int overlayPlaced = placed;

  if (!StartTarget(&c, "tovana-target.exe")) return 1;
  double plain[MOVES];
  Moves(c, nullptr, MOVES, plain, &placed);
  setHookWindow(c.window, FALSE);
  if (!WaitFor([&] { return Subclassed(c.window) || IsRed(ScreenPixel(c.sample.x, c.sample.y)); }, 5000)) return 1;
  double framed[MOVES];
  Moves(c, nullptr, MOVES, framed, &placed);
  Sleep(1500);
  int frameThreads = Threads(c.pi.dwProcessId);
  unHookWindow(c.window);
  StopTarget(&c);
  CountRow("composited desktop: moves of the hooked window after which the overlay was not yet beside it when the "
           "move returned",
           MOVES - overlayPlaced, "a count, not a time: of 40 moves by SetWindowPos from another process; the overlay moves "
           "in the window's own WM_WINDOWPOSCHANGED");
  CountRow("composited desktop: threads the overlay adds to the hooked target", overlayThreads - frameThreads,
           "a count, not a time: the target's threads once the library's keeper has gone, with the "
           "overlay against with the button in the frame; the overlay uses no timer either");
  snprintf(note, sizeof note, "%d paired moves of the hooked window, SetWindowPos from another process", MOVES);
  PairRow("composited desktop: a move of the hooked window, button in the frame -> overlay", framed, withOverlay, MOVES,
          note);
  PairRow("classic frame: a move of a window, without the library -> with the button in the frame", plain, framed,
          MOVES, note);
  setState(TOVANA_SHARING_OFF);
  return 0;
}
