// tovana-twin-bench.exe (32-bit) and tovana-twin-bench64.exe (64-bit), one
// source: what the library of this program's bitness costs, beside the
// other's. Run by bench/run.sh inside a private Wine bed; prints its rows in
// the forms of bench.h.
//
// 1. The pass-through cost of the library's WindowProc, against a reference
//    subclass procedure that makes the same platform calls (IsWindow, a
//    critical section for the registry lookup, IsIconic, GetWindowLongA,
//    IsWindow, CallWindowProcA) and nothing else; both measured in one run,
//    in alternating blocks, the ratio taken per pair of blocks.
// 2. TovanaSetHookWindow to the button on the screen for a window of the
//    other bitness, which goes through the companion, against the same
//    request for a window of this bitness, in the same run: for a new
//    target process and for a target that already has the library; and the
//    companion's first start against a request while it runs.
// Not a test: nothing here passes or fails on a number.
#include "bench.h"
// After windows.h, which bench.h includes.
#include <tlhelp32.h>

#include "tovanahook_companion.h"

namespace {

const int kBits = static_cast<int>(sizeof(void*) * 8);
const int kOtherBits = kBits == 32 ? 64 : 32;
const char* const kOtherTarget = kOtherBits == 64 ? "tovana-target64.exe" : "tovana-target.exe";
const char* const kOwnTarget = kBits == 64 ? "tovana-target64.exe" : "tovana-target.exe";

// ---- 1. pass-through ----------------------------------------------------------------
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
  snprintf(note, sizeof note, "alternating blocks; the reference makes the same platform calls");
  PairRow(what, ref, lib, BLOCKS, note);

  SetWindowLongPtrA(reference, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(referenceOld));
  setState(TOVANA_SHARING_OFF);
  SendMessageA(library, WM_NULL, 0, 0);
  DestroyWindow(library);
  DestroyWindow(reference);
  DeleteCriticalSection(&referenceLock);
  Pump();
}

// The caption hook procedure called directly for a message it does not act
// on, against a hook procedure that does nothing: the library's own share of
// a hooked message, without the platform's cost of calling any hook.
LRESULT CALLBACK NothingHookProc(int, WPARAM, LPARAM) { return 0; }
volatile HOOKPROC nothingHookProc = NothingHookProc;

void DirectHookCall() {
  HOOKPROC caption = Export<HOOKPROC>(kBits == 64 ? "TovanaWindowCaptionHookProc" : "_TovanaWindowCaptionHookProc@12");
  if (!caption) {
    fprintf(stderr, "bench: no caption hook export\n");
    exit(1);
  }
  HWND plain = MakeWindow("Tovana Twin Bench Plain", 700, 560);
  CWPRETSTRUCT ret = {};
  ret.hwnd = plain;
  ret.message = PASS_MESSAGE;
  LPARAM lp = reinterpret_cast<LPARAM>(&ret);
  enum { BLOCKS = 15, CALLS = 200000 };
  double nothing[BLOCKS], hook[BLOCKS], ratio[BLOCKS];
  volatile LRESULT sink = 0;
  for (int b = 0; b < BLOCKS; ++b) {
    HOOKPROC empty = nothingHookProc;
    double t0 = NowUs();
    for (int i = 0; i < CALLS; ++i) sink = sink + empty(HC_ACTION, 0, lp);
    double t1 = NowUs();
    for (int i = 0; i < CALLS; ++i) sink = sink + caption(HC_ACTION, 0, lp);
    double t2 = NowUs();
    nothing[b] = (t1 - t0) / CALLS;
    hook[b] = (t2 - t1) / CALLS;
    ratio[b] = hook[b] / nothing[b];
  }
  char what[200], note[200];
  snprintf(what, sizeof what, "hook procedure called directly, %d-bit, message not acted on: empty procedure -> caption hook",
           kBits);
  snprintf(note, sizeof note, "medians of alternating blocks of %d calls; ratio %.2f×", CALLS, Median(ratio, BLOCKS));
  Row(what, Median(nothing, BLOCKS), Median(hook, BLOCKS), note);
  DestroyWindow(plain);
  Pump();
}

// ---- 2. a window of the other bitness ----------------------------------------------------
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

// One request to pixels for a new target process of `program`, away from
// the kept targets' windows; false when its button never showed.
bool HookNew(const char* program, double* returned, double* pixels) {
  Target t;
  bool ok = StartTarget(&t, program, "--at 40 420") && HookToPixels(&t, returned, pixels, 10000);
  StopTarget(&t);
  return ok;
}

// Takes the button off a kept target and puts it on again; false when
// either did not show.
bool Rehook(Target* t, double* returned, double* pixels) {
  unHookWindow(t->window);
  return WaitFor([&] { return !IsRed(ScreenPixel(t->sample.x, t->sample.y)); }, 5000) &&
         HookToPixels(t, returned, pixels, 10000);
}

// Each run makes every kind of request once, one after the other, so that a
// ratio compares requests made moments apart.
void OtherBitness() {
  enum { RUNS = 5 };
  double ret[RUNS], first[RUNS], otherNew[RUNS], ownNew[RUNS], otherAgain[RUNS], ownAgain[RUNS];
  Target keptOther, keptOwn;
  double ignored;
  if (!StartTarget(&keptOther, kOtherTarget) || !HookToPixels(&keptOther, &ignored, &ignored, 10000) ||
      !StartTarget(&keptOwn, kOwnTarget, "--at 560 40") || !HookToPixels(&keptOwn, &ignored, &ignored, 10000)) {
    fprintf(stderr, "bench: the kept targets' buttons did not appear\n");
    exit(1);
  }
  for (int i = 0; i < RUNS; ++i) {
    EndCompanion();
    bool ok = HookNew(kOtherTarget, &ret[i], &first[i]) && HookNew(kOtherTarget, &ret[i], &otherNew[i]) &&
              HookNew(kOwnTarget, &ret[i], &ownNew[i]) && Rehook(&keptOther, &ret[i], &otherAgain[i]) &&
              Rehook(&keptOwn, &ret[i], &ownAgain[i]);
    if (!ok) {
      fprintf(stderr, "bench: a button did not appear in run %d\n", i + 1);
      exit(1);
    }
  }
  unHookWindow(keptOther.window);
  unHookWindow(keptOwn.window);
  StopTarget(&keptOther);
  StopTarget(&keptOwn);
  setState(TOVANA_SHARING_OFF);

  char what[240];
  snprintf(what, sizeof what, "TovanaSetHookWindow -> button, %d-bit host (%d runs): %d-bit new target -> %d-bit new target through the companion",
           kBits, RUNS, kBits, kOtherBits);
  PairRow(what, ownNew, otherNew, RUNS, "the companion running: one pipe round trip more");
  snprintf(what, sizeof what, "the same, target that already has the library: %d-bit -> %d-bit through the companion",
           kBits, kOtherBits);
  PairRow(what, ownAgain, otherAgain, RUNS, "the companion running");
  snprintf(what, sizeof what, "the same, %d-bit new target: companion running -> the companion's first start", kOtherBits);
  PairRow(what, otherNew, first, RUNS, "a process start and its library's load");
}

}  // namespace

int main() {
  if (!StartBench(TOVANA_LIBRARY_FILE)) return 1;
  RegisterBenchClass();
  PassThrough();
  DirectHookCall();
  OtherBitness();
  return 0;
}
