// tovana-idle-bench.exe (32-bit) and tovana-idle-bench64.exe (64-bit), one
// source: what the library costs a target of the same bitness while it
// mostly idles. Run by bench/run.sh inside a private Wine bed; prints
//   ROW|<what>|<baseline µs>|<measured µs>|<note>, or for a count
//   ROW|<what>|-|<count>|-|0|0|n|<note>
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

  snprintf(what, sizeof what, "%d-bit target: threads started during %d messages at %d ms intervals", kBits, MESSAGES,
           PACE_MS);
  printf("ROW|%s|-|%zu|-|0|0|n|a count, not a time: the target's threads, looked at after each message\n", what, threads);
  snprintf(what, sizeof what, "%d-bit target: message after %d ms of quiet -> one of %d back to back", kBits, PACE_MS,
           BUSY);
  snprintf(note, sizeof note, "cross-process send to a captured window; after quiet / back to back = %.2f×",
           idleUs / busyUs);
  Row(what, busyUs, idleUs, note);
  snprintf(what, sizeof what, "%d-bit target: private memory of the library over a stub hook library, KB", kBits);
  printf("ROW|%s|-|%.0f|-|0|0|n|a count, not a time: committed private pages, stub %.0f KB, library %.0f KB (a window captured, the same messages)\n", what,
         withLibrary - withStub, withStub, withLibrary);
  fflush(stdout);

  if (h) UnhookWindowsHookEx(h);
  unHookWindow(t.window);
  StopTarget(&s);
  StopTarget(&t);
  setState(TOVANA_SHARING_OFF);
  return 0;
}
