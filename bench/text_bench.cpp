// tovana-text-bench.exe LIBRARY: what one drawing of the button costs with
// the library at that path, in µs. Run by bench/text_bench.sh, once with the
// library as it was before its texts became wide-character text and once
// with the library of this tree, turn about, in the locale of the row.
//
// The drawing alone: a window of this process is captured, its hook removed
// again, and the button is redrawn on request (WM_NULL with
// TOVANA_CTRL_REDRAW_BUTTON), which is the drawing and nothing else: a window
// context, a memory context, three blits, the caption's string, the font
// and the text. Prints `US <median µs per drawing of 15 blocks>`.
#include "bench.h"

enum { ROUNDS = 15, DRAWINGS = 300 };

int main(int argc, char** argv) {
  if (argc < 2 || !LoadTovana(argv[1])) {
    fprintf(stderr, "bench: cannot load %s\n", argc < 2 ? "(no library named)" : argv[1]);
    return 1;
  }
  StartClock();
  RegisterBenchClass();
  HWND w = MakeWindow("Tovana Text Bench", 100, 100);
  setHookWindow(w, FALSE);
  Pump();
  if (!Subclassed(w)) {
    fprintf(stderr, "bench: the bench window did not take the button\n");
    return 1;
  }
  UnhookWindowsHookEx(lastHookSeen);
  setHookHandle(nullptr);
  for (int i = 0; i < DRAWINGS; ++i) SendMessageA(w, WM_NULL, TOVANA_CTRL_REDRAW_BUTTON, 0);  // warm
  double us[ROUNDS];
  for (int r = 0; r < ROUNDS; ++r) {
    double t0 = NowUs();
    for (int i = 0; i < DRAWINGS; ++i) SendMessageA(w, WM_NULL, TOVANA_CTRL_REDRAW_BUTTON, 0);
    us[r] = (NowUs() - t0) / DRAWINGS;
  }
  if (!Subclassed(w)) {
    fprintf(stderr, "bench: the bench window let go of the library while being measured\n");
    return 1;
  }
  printf("US %.3f\n", Median(us, ROUNDS));
  return 0;
}
