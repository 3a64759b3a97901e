// tovana-text-bench.exe BEFORE AFTER: what one drawing of the button costs
// with each of two builds of the library (their paths), in µs. Run by
// bench/text_bench.sh with the library as it was before its texts became
// wide-character text and the library of this tree, in the locale of a row.
//
// Both libraries are loaded into this process (two files, so two modules),
// each captures a window of its own, and the hooks are removed again. Then
// the two windows' buttons are redrawn on request (WM_NULL with
// TOVANA_CTRL_REDRAW_BUTTON), which is the drawing and nothing else: a window
// context, a memory context, three blits, the caption's string, the font
// and the text. Blocks of the two alternate, in an order that turns with the
// round; a ratio is taken within each round. Prints
// `ROW <before µs> <after µs> <median ratio> <lowest> <highest>`, medians of
// the rounds.
#include "bench.h"

enum { ROUNDS = 21, DRAWINGS = 200 };

struct Build {
  HMODULE module;
  decltype(&TovanaSetHookWindow) hook;
  decltype(&TovanaSetHookHandle) setHookHandle;
  HWND window;
};

template <typename F>
static F ExportOf(HMODULE m, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(m, name)));
}

static bool Capture(Build* b, const char* path, const char* title, int y) {
  b->module = LoadLibraryA(path);
  if (!b->module) return false;
  b->hook = ExportOf<decltype(b->hook)>(b->module, "TovanaSetHookWindow");
  b->setHookHandle = ExportOf<decltype(b->setHookHandle)>(b->module, "TovanaSetHookHandle");
  if (!b->hook || !b->setHookHandle) return false;
  b->window = MakeWindow(title, 100, y);
  b->hook(b->window, FALSE);
  Pump();
  if (!Subclassed(b->window)) return false;
  // Only the subclass stays: the window's own procedure saw the hook handle.
  UnhookWindowsHookEx(lastHookSeen);
  b->setHookHandle(nullptr);
  return true;
}

static double Block(HWND w) {
  double t0 = NowUs();
  for (int i = 0; i < DRAWINGS; ++i) SendMessageA(w, WM_NULL, TOVANA_CTRL_REDRAW_BUTTON, 0);
  return (NowUs() - t0) / DRAWINGS;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: tovana-text-bench.exe BEFORE.dll AFTER.dll\n");
    return 2;
  }
  StartClock();
  RegisterBenchClass();
  Build before = {}, after = {};
  if (!Capture(&before, argv[1], "Tovana Text Bench Before", 100) ||
      !Capture(&after, argv[2], "Tovana Text Bench After", 400)) {
    fprintf(stderr, "bench: a library did not load or did not take its window\n");
    return 1;
  }
  if (before.module == after.module) {
    fprintf(stderr, "bench: both paths gave one module\n");
    return 1;
  }
  Block(before.window);  // warm: the first drawing measures and makes the pieces
  Block(after.window);
  double b[ROUNDS], a[ROUNDS], ratio[ROUNDS];
  for (int r = 0; r < ROUNDS; ++r) {
    if (r % 2) {
      a[r] = Block(after.window);
      b[r] = Block(before.window);
    } else {
      b[r] = Block(before.window);
      a[r] = Block(after.window);
    }
    ratio[r] = a[r] / b[r];
  }
  if (!Subclassed(before.window) || !Subclassed(after.window)) {
    fprintf(stderr, "bench: a window let go of its library while being measured\n");
    return 1;
  }
  double mb = Median(b, ROUNDS), ma = Median(a, ROUNDS), mr = Median(ratio, ROUNDS);  // sorts
  printf("ROW %.1f %.1f %.4f %.4f %.4f\n", mb, ma, mr, ratio[0], ratio[ROUNDS - 1]);
  return 0;
}
