// A thousand windows captured in one target process: the registry's entries
// are recycled when windows go and come, its heap blocks grow once per 144
// live windows and no more, and every lookup still finds the right window.
//
// The windows are created in follow mode: each is captured as it is
// created. The pool blocks are counted from outside by the target, as busy
// heap blocks of exactly one block's size.
//
// Env TOVANA_SOAK_SCALE repeats the destroy/create cycle (tools/soak.sh).
// TOVANA_SCALE_HIDDEN=1 creates the windows without showing them
// (TARGET_CREATE_HIDDEN_WINDOW): some X setups without a window manager make
// the platform wait 2 s for every shown window it destroys.
#include "target_queries.h"

#include <stdint.h>

#include <vector>

namespace {

// The bound of each query: a target with a thousand windows answers late.
const DWORD kQueryMs = 20000;

bool Shown() {
  char v[4];
  return !(GetEnvironmentVariableA("TOVANA_SCALE_HIDDEN", v, sizeof v) && v[0] == '1');
}
const char* TitleFormat() { return Shown() ? "Tovana Extra %d" : "Tovana Hidden %d"; }

const int kEntriesPerBlock = 144;
const int kFirstBatch = 1000;

int BlocksFor(int live) { return (live + kEntriesPerBlock - 1) / kEntriesPerBlock; }

// The target's windows by the number in their title "Tovana Extra N" (or
// "Tovana Hidden N").
int TakeCensus(DWORD process, std::vector<HWND>* byNumber) {
  for (HWND& w : *byNumber) w = NULL;
  int found = 0;
  for (HWND w : WindowsOf(process)) {
    char title[64];
    int n = -1;
    if (GetWindowTextA(w, title, sizeof title) && sscanf(title, TitleFormat(), &n) == 1 && n >= 0 &&
        n < (int)byNumber->size()) {
      (*byNumber)[n] = w;
      ++found;
    }
  }
  return found;
}

struct Scale1000 {
  TestTarget target;
  std::vector<HWND> windows;  // by number; NULL once destroyed
  int next;                   // the number of the next window to create
  int live;                   // captured windows, the main window included
  int peak;                   // the most there ever were: blocks are never given back
};

// Creates `count` windows and waits until all of them exist.
bool Create(Scale1000* s, int count) {
  int first = s->next;
  WPARAM command = Shown() ? TARGET_CREATE_WINDOW : TARGET_CREATE_HIDDEN_WINDOW;
  for (int i = 0; i < count; ++i) Command(s->target.main, command, first + i);
  s->next += count;
  std::vector<HWND> seen(s->windows.size());
  bool all = WAIT_UNTIL(
      [&]() {
        TakeCensus(s->target.process.dwProcessId, &seen);
        for (int i = first; i < first + count; ++i)
          if (!seen[i]) return false;
        return true;
      }(),
      60000);
  for (int i = first; i < first + count; ++i) s->windows[i] = seen[i];
  if (all) s->live += count;
  if (s->live > s->peak) s->peak = s->live;
  return all;
}

// Destroys every other window of the numbers [from, to).
bool DestroyEveryOther(Scale1000* s, int from, int to) {
  std::vector<HWND> gone;
  for (int i = from; i < to; i += 2)
    if (s->windows[i]) {
      PostMessageA(s->windows[i], WM_CLOSE, 0, 0);
      gone.push_back(s->windows[i]);
      s->windows[i] = NULL;
    }
  bool ok = WAIT_UNTIL(
      [&]() {
        for (HWND w : gone)
          if (IsWindow(w)) return false;
        return true;
      }(),
      30000);
  s->live -= (int)gone.size();
  return ok;
}

// Every live window is found by its handle: it answers the control query
// with 1, and a title sent to it reaches that window and no other (the
// procedure passes each message on to the window named by its entry).
void CheckLookups(const Scale1000& s, const char* phase) {
  int notCaptured = 0, misrouted = 0, checked = 0;
  HWND firstBad = NULL;
  for (size_t i = 0; i < s.windows.size(); ++i) {
    HWND w = s.windows[i];
    if (!w) continue;
    ++checked;
    if (!IsCaptured(w)) {
      ++notCaptured;
      if (!firstBad) firstBad = w;
      continue;
    }
    char title[64], back[64] = "";
    snprintf(title, sizeof title, TitleFormat(), (int)i);
    // The number itself, so that the census still finds it.
    SendBounded(w, WM_SETTEXT, 0, (LPARAM)title);
    GetWindowTextA(w, back, sizeof back);
    if (strcmp(back, title) != 0) {
      ++misrouted;
      if (!firstBad) firstBad = w;
    }
  }
  CHECK_MSG(notCaptured == 0 && misrouted == 0, "%s: of %d windows %d not captured, %d titles misrouted (first %p)",
            phase, checked, notCaptured, misrouted, (void*)firstBad);
  CHECK(IsCaptured(s.target.main));
}

void CheckBlocks(const Scale1000& s, LRESULT base, const char* phase) {
  LRESULT blocks = Query(s.target.main, QUERY_POOL_BLOCKS, 0, kQueryMs);
  testlib::Out("  %s: %d live windows (at most %d), %ld pool blocks\n", phase, s.live, s.peak, (long)(blocks - base));
  CHECK_MSG(blocks - base == BlocksFor(s.peak), "%s: %ld pool blocks for at most %d live windows, want %d", phase,
            (long)(blocks - base), s.peak, BlocksFor(s.peak));
}

TEST_CASE(thousand_windows_recycle_entries_and_grow_once_per_144) {
  TestHost host;
  REQUIRE(StartHost(&host));
  TovanaSetMainWindow(host.window);
  Scale1000 s;
  s.next = 0;
  s.live = 0;
  s.peak = 0;
  int cycles = SoakScale(100);
  s.windows.assign(kFirstBatch + cycles * (kFirstBatch / 2) + 2 * kEntriesPerBlock, NULL);
  REQUIRE(StartTarget(&s.target, ""));
  // Nothing of the library in the target yet: whatever counts now is not ours.
  LRESULT base = Query(s.target.main, QUERY_POOL_BLOCKS, 0, kQueryMs);
  REQUIRE(base >= 0);
  TovanaSetHookWindow(s.target.main, TRUE);
  REQUIRE(WAIT_UNTIL(IsCaptured(s.target.main), 5000));
  s.live = s.peak = 1;
  CheckBlocks(s, base, "main window");

  DWORD t0 = GetTickCount();
  REQUIRE(Create(&s, kFirstBatch));
  testlib::Out("  %d windows created and captured in %lu ms\n", kFirstBatch, GetTickCount() - t0);
  CheckBlocks(s, base, "first thousand");
  CheckLookups(s, "first thousand");

  for (int c = 0; c < cycles; ++c) {
    // Half of the windows go; as many new ones take their entries.
    t0 = GetTickCount();
    REQUIRE(DestroyEveryOther(&s, 0, s.next));
    CheckBlocks(s, base, "half destroyed");
    int added = kFirstBatch / 2;
    REQUIRE(Create(&s, added));
    testlib::Out("  destroyed and re-created %d windows in %lu ms\n", added, GetTickCount() - t0);
    CheckBlocks(s, base, "entries recycled");
  }
  CheckLookups(s, "after recycling");
  // Fill up to the edge of the blocks there are, then one block's worth more.
  int room = BlocksFor(s.live) * kEntriesPerBlock - s.live;
  REQUIRE(Create(&s, room));
  CheckBlocks(s, base, "blocks full");
  REQUIRE(Create(&s, kEntriesPerBlock));
  CheckBlocks(s, base, "one block more");
  CheckLookups(s, "at the end");

  CHECK_EQ(Query(s.target.main, QUERY_ALIVE, 0, kQueryMs), 1);
  CHECK_EQ(Query(s.target.main, QUERY_HEAP_VALID, 0, kQueryMs), 1);
  StopTarget(&s.target);
  StopHost(&host);
}

}  // namespace

int main(int argc, char** argv) {
  // One long case: a thousand windows take their time under the platform
  // here. The program as a whole stays within its 180 s.
  char v[8];
  if (!GetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", v, sizeof v)) SetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", "170");
  return RunAllTests(argc, argv);
}
