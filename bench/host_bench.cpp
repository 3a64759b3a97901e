// tovana-bench.exe: what the library costs the applications it serves, each
// figure next to the same work without the library. Run by bench/run.sh
// inside a private Wine bed; prints one line per measurement:
//   ROW|<what>|<baseline µs or ->|<measured µs>|<ratio or ->|<low>|<high>|<x or us>|<note>
// (bench.h). low and high are the lowest and highest of the rounds: of the
// ratio (x) or of the measured time (us). What is compared runs in one program,
// interleaved: each round times one block of every kind, in an order that
// turns with the round, so that drift of the machine falls on all kinds alike;
// a ratio is taken within each round and the median of the rounds reported.
// Not a test: nothing here passes or fails on a number.
#include <stdlib.h>

#include "bench.h"

enum { ROUNDS = 15, MAX_KINDS = 3 };

// The per-call times of each kind in each round, in µs.
struct Rounds {
  int kinds;
  double us[MAX_KINDS][ROUNDS];
};

// Runs `rounds` rounds; in each, block(kind) is timed once per kind, the
// first kind of round r being r modulo the number of kinds. block returns
// the number of calls it made. One untimed round first warms caches and
// lazy set-up.
template <typename Block>
static Rounds Interleave(int kinds, Block block) {
  Rounds r = {};
  r.kinds = kinds;
  for (int k = 0; k < kinds; ++k) block(k);
  for (int round = 0; round < ROUNDS; ++round) {
    for (int i = 0; i < kinds; ++i) {
      int k = (round + i) % kinds;
      double t0 = NowUs();
      int calls = block(k);
      r.us[k][round] = (NowUs() - t0) / calls;
    }
  }
  return r;
}

static double MedianOf(const Rounds& r, int kind) {
  double v[ROUNDS];
  std::copy(r.us[kind], r.us[kind] + ROUNDS, v);
  return Median(v, ROUNDS);
}

// A comparison row: kind `without` against kind `with`, the ratio taken
// round by round.
static void RatioRow(const char* what, const Rounds& r, int without, int with, const char* note) {
  double ratio[ROUNDS];
  for (int i = 0; i < ROUNDS; ++i) ratio[i] = r.us[with][i] / r.us[without][i];
  double median = Median(ratio, ROUNDS);  // sorts
  printf("ROW|%s|%.4f|%.4f|%.4f|%.4f|%.4f|x|%s\n", what, MedianOf(r, without), MedianOf(r, with), median, ratio[0],
         ratio[ROUNDS - 1], note);
  fflush(stdout);
}

// ---- windows of this process ----------------------------------------------------
static HOOKPROC captionHookProc;

static LRESULT CALLBACK EmptyHookProc(int code, WPARAM wp, LPARAM lp) { return CallNextHookEx(nullptr, code, wp, lp); }


// The reference for the caption hook procedure's own cost: a hook procedure
// of our own that reads the record and tests the message against the few
// the library acts on, and acts on none. Called through a pointer, as the
// library's is.
static UINT referenceHookMessage;
static LRESULT CALLBACK ReferenceHookProc(int code, WPARAM, LPARAM lp) {
  if (code != HC_ACTION) return 0;
  const CWPRETSTRUCT* r = reinterpret_cast<const CWPRETSTRUCT*>(lp);
  volatile UINT seen = r->message;
  return seen == referenceHookMessage || seen == WM_CREATE || seen == WM_ACTIVATE ? 1 : 0;
}
static HOOKPROC volatile referenceHookProc = ReferenceHookProc;

// The floor under the library's pass-through cost: a subclass procedure
// that makes the same platform calls as the library's for a message it does
// not act on (capture/windowproc.cpp: IsWindow; the registry lookup inside
// EnterCriticalSection/LeaveCriticalSection; IsIconic; GetWindowLongA
// (GWL_STYLE); IsWindow again; CallWindowProcA to the window's own
// procedure), with a lookup of its own and no library.
static SRWLOCK referenceLock = SRWLOCK_INIT;
static HWND referenceWindow;
static WNDPROC referenceOldProc;

static LRESULT CALLBACK ReferenceSubclassProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (!IsWindow(w)) return 0;
  AcquireSRWLockExclusive(&referenceLock);
  WNDPROC old = w == referenceWindow ? referenceOldProc : nullptr;
  ReleaseSRWLockExclusive(&referenceLock);
  if (!old) return 0;
  // The style decides whether the library's dispatch table is consulted; it
  // has no entry for the messages measured here.
  if (!IsIconic(w)) GetWindowLongA(w, GWL_STYLE);
  if (IsWindow(w)) return CallWindowProcA(old, w, m, wp, lp);
  return 0;
}

static void SameProcess() {
  // Three windows alike but for their procedure: the class's, the
  // reference subclass and the library's.
  HWND plain = MakeWindow("#Tovana Bench Plain", 700, 760);  // '#': never captured
  HWND reference = MakeWindow("Tovana Bench Reference", 700, 360);
  HWND w = MakeWindow("Tovana Bench", 700, 560);
  referenceWindow = reference;
  referenceOldProc = reinterpret_cast<WNDPROC>(
      SetWindowLongA(reference, GWL_WNDPROC, reinterpret_cast<LONG>(ReferenceSubclassProc)));
  const int sends = 20000, hooked = 300, paints = 40;
  char what[200];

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

  enum { PLAIN, REFERENCE, LIBRARY };
  HWND byKind[3] = {plain, reference, w};
  Rounds pass = Interleave(3, [&](int k) {
    for (int i = 0; i < sends; ++i) SendMessageA(byKind[k], PASS_MESSAGE, 0, 0);
    return sends;
  });
  enum { FRAME_ONLY, WITH_BUTTON };
  HWND paintKind[2] = {plain, w};
  Rounds paint = Interleave(2, [&](int k) {
    for (int i = 0; i < paints; ++i) SendMessageA(paintKind[k], WM_NCPAINT, 1, 0);
    return paints;
  });
  if (!Subclassed(w)) {
    fprintf(stderr, "bench: the bench window let go of the library while being measured\n");
    exit(1);
  }
  snprintf(what, sizeof what, "pass-through message (WM_USER+100, same-thread SendMessage, %d x %d rounds): plain window -> reference subclass",
           sends, ROUNDS);
  RatioRow(what, pass, PLAIN, REFERENCE, "the floor: the library's platform calls, made by a subclass of our own");
  snprintf(what, sizeof what, "pass-through message: reference subclass -> the library's subclass");
  RatioRow(what, pass, REFERENCE, LIBRARY, "the library's own overhead over that floor");
  snprintf(what, sizeof what, "pass-through message: plain window -> the library's subclass");
  RatioRow(what, pass, PLAIN, LIBRARY, "what a subclassed window pays in all");
  snprintf(what, sizeof what, "WM_NCPAINT (%d x %d rounds): frame only -> frame plus button", paints, ROUNDS);
  RatioRow(what, paint, FRAME_ONLY, WITH_BUTTON, "two regions, three blits and the caption text per paint");

  // A thread that carries the caption hook: every sent message of the
  // thread, to any window, goes through it. In a target the library chains
  // to the recorded hook, so this process does too. Each block installs its
  // hook and removes it after.
  DWORD thread = GetCurrentThreadId();
  enum { NO_HOOK, CAPTION_HOOK, EMPTY_HOOK };
  bool installed = true;
  Rounds hooks = Interleave(3, [&](int k) {
    HHOOK h = nullptr;
    if (k == CAPTION_HOOK) {
      h = SetWindowsHookExA(WH_CALLWNDPROCRET, captionHookProc, dll, thread);
      setHookHandle(h);
    } else if (k == EMPTY_HOOK) {
      h = SetWindowsHookExA(WH_CALLWNDPROCRET, EmptyHookProc, GetModuleHandleA(nullptr), thread);
    }
    if (k != NO_HOOK && !h) installed = false;
    for (int i = 0; i < hooked; ++i) SendMessageA(plain, PASS_MESSAGE, 0, 0);
    if (h) UnhookWindowsHookEx(h);
    setHookHandle(nullptr);
    return hooked;
  });
  if (!installed) {
    fprintf(stderr, "bench: a hook could not be installed\n");
    exit(1);
  }
  snprintf(what, sizeof what, "sent message on a thread (%d x %d rounds): no hook -> caption hook", hooked, ROUNDS);
  RatioRow(what, hooks, NO_HOOK, CAPTION_HOOK, "what every sent message of a hooked target thread pays");
  snprintf(what, sizeof what, "sent message on a thread: no hook -> an empty hook procedure of our own");
  RatioRow(what, hooks, NO_HOOK, EMPTY_HOOK, "the platform's cost of calling any hook");
  snprintf(what, sizeof what, "sent message on a thread: empty hook -> caption hook");
  RatioRow(what, hooks, EMPTY_HOOK, CAPTION_HOOK, "the caption hook over any hook");

  // The procedure's own work for a message it does not act on, without the
  // platform around it (no next hook to call).
  CWPRETSTRUCT ret = {};
  ret.hwnd = plain;
  ret.message = PASS_MESSAGE;
  LPARAM lp = reinterpret_cast<LPARAM>(&ret);
  volatile LRESULT sink = 0;
  const int direct = 200000;
  referenceHookMessage = RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME);
  enum { REFERENCE_PROC, CAPTION_PROC };
  Rounds calls = Interleave(2, [&](int k) {
    HOOKPROC proc = k == CAPTION_PROC ? captionHookProc : referenceHookProc;
    for (int i = 0; i < direct; ++i) sink = sink + proc(HC_ACTION, 0, lp);
    return direct;
  });
  snprintf(what, sizeof what,
           "hook procedure called directly, message not acted on (%d x %d rounds): reference procedure -> caption hook",
           direct, ROUNDS);
  RatioRow(what, calls, REFERENCE_PROC, CAPTION_PROC,
           "the library's own share of a hooked message, against a procedure that only reads the record");

  // Let go of the window: SHARING_OFF makes it restore its procedure at its
  // next message.
  setState(TOVANA_SHARING_OFF);
  SendMessageA(w, WM_NULL, 0, 0);
  SetWindowLongA(reference, GWL_WNDPROC, reinterpret_cast<LONG>(referenceOldProc));
  DestroyWindow(w);
  DestroyWindow(reference);
  DestroyWindow(plain);
  Pump();
}

// ---- another process: request to pixels ---------------------------------------------
// Each run hooks a new target process (the platform loads the library into
// it for the hook) and, right after, hooks again a target that has had the
// library all along: the second is the reference of the first.
static void OtherProcess() {
  enum { RUNS = 7 };
  double freshReturn[RUNS], freshPixels[RUNS], againReturn[RUNS], againPixels[RUNS];
  Target kept;
  double ignored;
  if (!StartTarget(&kept, "tovana-target.exe") || !HookToPixels(&kept, &ignored, &ignored, 5000)) {
    fprintf(stderr, "bench: the target's button did not appear\n");
    exit(1);
  }
  for (int i = 0; i < RUNS; ++i) {
    Target t;
    if (!StartTarget(&t, "tovana-target.exe", "--at 40 420") ||
        !HookToPixels(&t, &freshReturn[i], &freshPixels[i], 5000)) {
      fprintf(stderr, "bench: the target's button did not appear\n");
      exit(1);
    }
    StopTarget(&t);
    unHookWindow(kept.window);
    if (!WaitFor([&] { return !IsRed(ScreenPixel(kept.sample.x, kept.sample.y)); }, 5000) ||
        !HookToPixels(&kept, &againReturn[i], &againPixels[i], 5000)) {
      fprintf(stderr, "bench: re-hooking failed\n");
      exit(1);
    }
  }
  unHookWindow(kept.window);
  StopTarget(&kept);
  setState(TOVANA_SHARING_OFF);
  char note[160];
  snprintf(note, sizeof note, "the reference of the row below; the call itself returns after %.1f ms",
           Median(againReturn, RUNS) / 1000);
  ValueRow("TovanaSetHookWindow -> button on the screen, target that already has the library (7 runs)", againPixels,
           RUNS, note);
  snprintf(note, sizeof note, "the library's load into a new process; the call itself returns after %.1f ms",
           Median(freshReturn, RUNS) / 1000);
  PairRow("TovanaSetHookWindow -> button on the screen: target that already has the library -> new target process",
          againPixels, freshPixels, RUNS, note);
}

int main() {
  StartClock();
  if (!LoadTovana("tovanahook.dll") ||
      !(captionHookProc = Export<HOOKPROC>("_TovanaWindowCaptionHookProc@12"))) {
    fprintf(stderr, "bench: cannot load tovanahook.dll or one of its exports\n");
    return 1;
  }
  RegisterBenchClass();
  SameProcess();
  OtherProcess();
  return 0;
}
