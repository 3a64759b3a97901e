// tovana-route-bench.exe (32-bit) and tovana-route-bench64.exe (64-bit), one
// source: the way to a window of the other bitness, through the companion.
// Run by bench/run.sh inside a private Wine bed; prints its rows in the
// forms of bench.h.
//
// 1. The first request of a fresh host process: the host publishes its main
//    window, goes on with its own start for FIRST_GAP_MS, then hooks a window
//    of the other bitness; time from the call to the window's answer to the
//    control query (the button is in place). Its reference: the same first
//    request of another fresh host for a window of its own bitness, made
//    right before.
// 2. Racing first requests: a fresh host process with no companion yet,
//    RACERS threads released at once, each hooking a window of its own
//    target process; a window that has no button RACE_SETTLE_MS later is a
//    lost request. RACE_ROUNDS rounds.
// 3. The round trip of a request for a window that already has the library,
//    own bitness against the other (through the running companion).
// Not a test: nothing here passes or fails on a number.
#include "bench.h"

#include <stdint.h>
#include <stdlib.h>

namespace {

const int kBits = static_cast<int>(sizeof(void*) * 8);
const int kOtherBits = kBits == 32 ? 64 : 32;
const char* const kOtherTarget = kOtherBits == 64 ? "tovana-target64.exe" : "tovana-target.exe";
const char* const kOwnTarget = kBits == 64 ? "tovana-target64.exe" : "tovana-target.exe";

enum { RACERS = 6, RACE_ROUNDS = 100, RACE_SETTLE_MS = 3000, FIRST_GAP_MS = 300, FIRST_RUNS = 7 };

bool HasButton(HWND w, DWORD ms) {
  DWORD_PTR answer = 0;
  return SendMessageTimeoutA(w, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0, SMTO_ABORTIFHUNG, ms, &answer) && answer == 1;
}

// Runs this program again with `args`; its exit code, or -1.
int RunSelf(const char* args, DWORD ms) {
  char self[MAX_PATH], command[MAX_PATH + 400];
  GetModuleFileNameA(nullptr, self, sizeof self);
  snprintf(command, sizeof command, "\"%s\" %s", self, args);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(self, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  return ExitCodeOf(&pi, ms);
}

// ---- the child hosts ------------------------------------------------------------------
HWND HostWindow() {
  RegisterBenchClass();
  return CreateWindowA("TovanaBench", "Tovana Route Bench Host", WS_OVERLAPPED, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                       GetModuleHandleA(nullptr), nullptr);
}

// Exit code: ms from the call to the button, 9999 when it never came.
int FirstRequest(HWND target) {
  if (!LoadTovana(TOVANA_LIBRARY_FILE)) return 9998;
  auto setMain = Export<decltype(&TovanaSetMainWindow)>("TovanaSetMainWindow");
  setMain(HostWindow());
  DWORD until = GetTickCount() + FIRST_GAP_MS;
  while (static_cast<LONG>(until - GetTickCount()) > 0) {
    Pump();
    Sleep(5);
  }
  StartClock();
  double t0 = NowUs();
  setHookWindow(target, FALSE);
  if (!WaitFor([&] { return HasButton(target, 1000); }, 5000)) return 9999;
  int ms = static_cast<int>((NowUs() - t0) / 1000 + 0.5);
  unHookWindow(target);
  WaitFor([&] { return !HasButton(target, 1000); }, 3000);
  return ms;
}

// Exit code: how many windows have no button after the settling time.
int RaceOnce(int n, char** windows) {
  if (!LoadTovana(TOVANA_LIBRARY_FILE)) return 100;
  HWND raced[RACERS];
  if (n > RACERS) n = RACERS;
  for (int i = 0; i < n; ++i) raced[i] = HandleFrom(windows[i]);
  RaceHookRequests(raced, n, setHookWindow, 50);
  int lost = 0;
  for (int i = 0; i < n; ++i)
    if (!WaitFor([&] { return HasButton(raced[i], 1000); }, RACE_SETTLE_MS)) ++lost;
  for (int i = 0; i < n; ++i) unHookWindow(raced[i]);
  for (int i = 0; i < n; ++i) WaitFor([&] { return !HasButton(raced[i], 1000); }, 3000);
  return lost;
}

// ---- the rounds ---------------------------------------------------------------------------
void FirstRequests() {
  Target t, own;
  if (!StartTarget(&t, kOtherTarget) || !StartTarget(&own, kOwnTarget, "--at 560 40")) {
    fprintf(stderr, "bench: no target\n");
    exit(1);
  }
  double ms[FIRST_RUNS], ownMs[FIRST_RUNS];
  char args[64], ownArgs[64];
  snprintf(args, sizeof args, "--first 0x%lx", HandleNumber(t.window));
  snprintf(ownArgs, sizeof ownArgs, "--first 0x%lx", HandleNumber(own.window));
  for (int i = 0; i < FIRST_RUNS; ++i) {
    ownMs[i] = RunSelf(ownArgs, 20000) * 1000.0;
    ms[i] = RunSelf(args, 20000) * 1000.0;
  }
  StopTarget(&t);
  StopTarget(&own);
  char what[200], note[200];
  snprintf(what, sizeof what,
           "first request of a fresh %d-bit host, TovanaSetHookWindow -> button in place: %d-bit window -> %d-bit window",
           kBits, kBits, kOtherBits);
  snprintf(note, sizeof note, "%d pairs of fresh hosts; the request %d ms after TovanaSetMainWindow (whole ms)",
           FIRST_RUNS, FIRST_GAP_MS);
  PairRow(what, ownMs, ms, FIRST_RUNS, note);
}

void Racing() {
  Target targets[RACERS];
  char args[RACERS * 16 + 16] = "--race";
  for (int i = 0; i < RACERS; ++i) {
    if (!StartTarget(&targets[i], kOtherTarget)) {
      fprintf(stderr, "bench: no target %d for the race\n", i);
      exit(1);
    }
    snprintf(args + strlen(args), sizeof args - strlen(args), " 0x%lx", HandleNumber(targets[i].window));
  }
  int lost = 0, roundsLosing = 0, failed = 0;
  for (int round = 0; round < RACE_ROUNDS; ++round) {
    int r = RunSelf(args, 60000);
    if (r < 0 || r > RACERS) {
      ++failed;
      continue;
    }
    lost += r;
    if (r) ++roundsLosing;
  }
  for (Target& t : targets) StopTarget(&t);
  char what[200], note[200];
  snprintf(what, sizeof what, "requests lost by %d racing first requests of a fresh %d-bit host for %d-bit windows",
           RACERS, kBits, kOtherBits);
  snprintf(note, sizeof note, "a count, not a time: %d of %d requests lost, in %d of %d rounds; %d rounds did not finish",
           lost, RACERS * RACE_ROUNDS, roundsLosing, RACE_ROUNDS, failed);
  CountRow(what, lost, note);
}

void RoundTrip() {
  enum { RUNS = 31 };
  Target own, other;
  if (!StartTarget(&own, kOwnTarget) || !StartTarget(&other, kOtherTarget)) exit(1);
  setHookWindow(own.window, FALSE);
  setHookWindow(other.window, FALSE);
  if (!WaitFor([&] { return HasButton(own.window, 1000) && HasButton(other.window, 1000); }, 10000)) {
    fprintf(stderr, "bench: the round-trip targets did not take the button\n");
    exit(1);
  }
  double ownUs[RUNS], otherUs[RUNS];
  for (int i = 0; i < RUNS; ++i) {
    double t0 = NowUs();
    setHookWindow(own.window, FALSE);
    double t1 = NowUs();
    setHookWindow(other.window, FALSE);
    double t2 = NowUs();
    ownUs[i] = t1 - t0;
    otherUs[i] = t2 - t1;
    Pump();
  }
  unHookWindow(own.window);
  unHookWindow(other.window);
  StopTarget(&own);
  StopTarget(&other);
  char what[200], note[200];
  snprintf(what, sizeof what,
           "TovanaSetHookWindow round trip from the %d-bit host, window that has the library: %d-bit -> %d-bit "
           "(companion running)",
           kBits, kBits, kOtherBits);
  snprintf(note, sizeof note, "%d interleaved pairs of calls", RUNS);
  PairRow(what, ownUs, otherUs, RUNS, note);
}

}  // namespace

int main(int argc, char** argv) {
  StartClock();
  if (argc >= 3 && strcmp(argv[1], "--first") == 0) return FirstRequest(HandleFrom(argv[2]));
  if (argc >= 3 && strcmp(argv[1], "--race") == 0) return RaceOnce(argc - 2 < RACERS ? argc - 2 : RACERS, argv + 2);
  if (!LoadTovana(TOVANA_LIBRARY_FILE)) {
    fprintf(stderr, "bench: cannot load %s\n", TOVANA_LIBRARY_FILE);
    return 1;
  }
  hookMessage = RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME);
  FirstRequests();
  Racing();
  RoundTrip();
  return 0;
}
