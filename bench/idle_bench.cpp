// tovana-idle-bench.exe (32-bit) and tovana-idle-bench64.exe (64-bit), one
// source: what the library costs a target of the same bitness while it
// mostly idles. Run by bench/run.sh inside a private Wine bed; prints
//   ROW|<what>|<baseline µs>|<measured µs>|<note>, or for a count
//   ROW|<what>|-|<count>|-|0|0|n|<note>, or the other forms of bench.h
//
// 1. A message every 200 ms for 10 s to a captured window of the sample
//    target: how many threads the target starts meanwhile (the process's
//    threads are looked at after each message), and what a message costs
//    after 200 ms of quiet against one among many sent back to back.
// 2. The target's private memory with the library (a window captured, the
//    same messages sent) against a target whose thread carries a hook of a
//    stub library that only passes calls on: committed private pages,
//    counted by walking each target's address space (heaps grow in 64 KB
//    steps here, so the difference moves in such steps).
// 3. The after-quiet cost of 1. against the platform's own: the same ratio,
//    in interleaved rounds, for a target with no hook, one with the stub
//    library's hook and the captured one. Under Wine the platform alone
//    pays about 1.5x to 1.8x for a message after quiet (the target's thread
//    and the wine server wake up, caches are cold), so the library's own
//    share is its ratio over the stub's, taken round by round.
// Not a test: nothing here passes or fails on a number.
#include "bench.h"

#include <set>

namespace {

const int kBits = static_cast<int>(sizeof(void*) * 8);
const char* const kTarget = kBits == 64 ? "tovana-target64.exe" : "tovana-target.exe";
const char* const kStub = kBits == 64 ? "tovana-stub-hook64.dll" : "tovana-stub-hook.dll";

// Committed private memory of a process, KB: a walk of its address space
// (the platform's counters of another process read 0 under Wine). Heaps,
// thread stacks and every other allocation of the process are private;
// images (MEM_IMAGE) and mapped files are not.
double PrivateKb(HANDLE process) {
  MEMORY_BASIC_INFORMATION m;
  SIZE_T total = 0;
  for (char* at = nullptr; VirtualQueryEx(process, at, &m, sizeof m) == sizeof m;) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += m.RegionSize;
    char* next = static_cast<char*>(m.BaseAddress) + m.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return static_cast<double>(total) / 1024;
}

double SendUs(HWND w) {
  double t0 = NowUs();
  DWORD_PTR answer;
  SendMessageTimeoutA(w, PASS_MESSAGE, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
  return NowUs() - t0;
}

enum { MESSAGES = 50, PACE_MS = 200, BUSY = 200 };

// The paced messages: their costs, and the threads that appeared.
size_t Paced(const Target& t, double* us) {
  std::set<DWORD> before = ThreadsOf(t.pi.dwProcessId), seen;
  for (int i = 0; i < MESSAGES; ++i) {
    Sleep(PACE_MS);
    us[i] = SendUs(t.window);
    for (DWORD id : ThreadsOf(t.pi.dwProcessId))
      if (!before.count(id)) seen.insert(id);
  }
  return seen.size();
}

// After-quiet against back-to-back cost, for targets alike but for what runs
// on their window's thread: nothing, a stub hook library's hook, the
// library (its hook and its subclass). Each round gives every kind, in an
// order that turns with the round, 200 ms of quiet, one message, then
// BURST messages back to back; the round's ratio is the one message over
// the median of the burst, so that drift of the machine falls on all kinds
// alike.
enum { PLAIN, STUB, LIBRARY, KINDS, ROUNDS = 31, BURST = 21 };
struct IdleRounds {
  double idle[KINDS][ROUNDS], busy[KINDS][ROUNDS], ratio[KINDS][ROUNDS];
};

void Interleaved(HWND const* windows, IdleRounds* r) {
  for (int round = 0; round < ROUNDS; ++round) {
    for (int i = 0; i < KINDS; ++i) {
      int k = (round + i) % KINDS;
      Sleep(PACE_MS);
      double burst[BURST];
      r->idle[k][round] = SendUs(windows[k]);
      for (int j = 0; j < BURST; ++j) burst[j] = SendUs(windows[k]);
      r->busy[k][round] = Median(burst, BURST);
      r->ratio[k][round] = r->idle[k][round] / r->busy[k][round];
    }
  }
}

}  // namespace

int main() {
  if (!StartBench(TOVANA_LIBRARY_FILE)) return 1;
  char what[200], note[200];

  // 1. the library, a captured window, messages now and then
  Target t;
  double ignored;
  if (!StartTarget(&t, kTarget) || !HookToPixels(&t, &ignored, &ignored, 10000)) {
    fprintf(stderr, "bench: the button did not appear\n");
    return 1;
  }
  static double idle[MESSAGES], busy[BUSY];
  size_t threads = Paced(t, idle);
  for (int i = 0; i < BUSY; ++i) busy[i] = SendUs(t.window);
  double withLibrary = PrivateKb(t.pi.hProcess);
  double idleUs = Median(idle, MESSAGES), busyUs = Median(busy, BUSY);

  // 2. the stub hook library, the same messages
  HMODULE stub = LoadLibraryA(kStub);
  HOOKPROC stubProc = stub ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(stub, "StubHookProc")))
                           : nullptr;
  Target s;
  if (!stubProc || !StartTarget(&s, kTarget)) {
    fprintf(stderr, "bench: no stub hook library or no second target\n");
    return 1;
  }
  HHOOK h = SetWindowsHookExA(WH_CALLWNDPROCRET, stubProc, stub, GetWindowThreadProcessId(s.window, nullptr));
  static double stubIdle[MESSAGES];
  SendUs(s.window);  // loads the stub into the target
  Paced(s, stubIdle);
  for (int i = 0; i < BUSY; ++i) SendUs(s.window);
  double withStub = PrivateKb(s.pi.hProcess);

  // 3. after quiet against back to back, the three kinds interleaved
  Target p;
  if (!StartTarget(&p, kTarget, "--at 40 420")) {
    fprintf(stderr, "bench: no third target\n");
    return 1;
  }
  HWND windows[KINDS] = {};
  windows[PLAIN] = p.window;
  windows[STUB] = s.window;
  windows[LIBRARY] = t.window;
  static IdleRounds rounds;
  Interleaved(windows, &rounds);

  snprintf(what, sizeof what, "%d-bit target: threads started during %d messages at %d ms intervals", kBits, MESSAGES,
           PACE_MS);
  printf("ROW|%s|-|%zu|-|0|0|n|a count, not a time: the target's threads, looked at after each message\n", what, threads);
  snprintf(what, sizeof what, "%d-bit target: message after %d ms of quiet -> one of %d back to back", kBits, PACE_MS,
           BUSY);
  snprintf(note, sizeof note, "cross-process send to a captured window; after quiet / back to back = %.2f×",
           idleUs / busyUs);
  Row(what, busyUs, idleUs, note);
  const char* const names[KINDS] = {"no hook", "a stub hook library", "the library"};
  for (int k = 0; k < KINDS; ++k) {
    snprintf(what, sizeof what, "%d-bit target, %s, interleaved (%d rounds): message after %d ms of quiet -> one of %d back to back",
             kBits, names[k], ROUNDS, PACE_MS, BURST);
    snprintf(note, sizeof note, "%s", k == LIBRARY ? "the raw ratio: the platform's after-quiet cost and the library's together"
                                                   : "the platform's own after-quiet cost, the reference of the library's share");
    PairRow(what, rounds.busy[k], rounds.idle[k], ROUNDS, note);
  }
  snprintf(what, sizeof what, "%d-bit target: after-quiet ÷ back-to-back ratio, a stub hook library -> the library", kBits);
  ShareRow(what, rounds.ratio[STUB], rounds.ratio[LIBRARY], ROUNDS,
           "the library's own share of the after-quiet cost, against a hook that only passes calls on, same rounds");
  snprintf(what, sizeof what, "%d-bit target: after-quiet ÷ back-to-back ratio, no hook -> the library", kBits);
  ShareRow(what, rounds.ratio[PLAIN], rounds.ratio[LIBRARY], ROUNDS,
           "against the same window with nothing of a hook library on its thread, same rounds");
  snprintf(what, sizeof what, "%d-bit target: private memory of the library over a stub hook library, KB", kBits);
  printf("ROW|%s|-|%.0f|-|0|0|n|a count, not a time: committed private pages, stub %.0f KB, library %.0f KB (a window captured, the same messages)\n", what,
         withLibrary - withStub, withStub, withLibrary);
  fflush(stdout);

  if (h) UnhookWindowsHookEx(h);
  unHookWindow(t.window);
  StopTarget(&p);
  StopTarget(&s);
  StopTarget(&t);
  setState(TOVANA_SHARING_OFF);
  return 0;
}
