// Window capture's start and stop in a process.
#include "capture.h"

#include "procslot.h"
#include "subclass.h"

// How long detach waits for a window's thread to answer the control query.
// Detach runs under the loader lock, so a thread that does not answer must
// not hold the process: it gets this long, then the window's procedure is
// read directly instead.
enum { DETACH_QUERY_TIMEOUT_MS = 1000 };

bool StartCapture() {
  followNewWindows = 0;
  subclassRegistry.heap = GetProcessHeap();
  return subclassRegistry.heap != nullptr;
}

// Whether the window's procedure is WindowProc. The query goes to the
// window's current procedure, bounded (a thread that does not answer in time
// counts as a "yes" to be checked below). A window that someone else has
// subclassed since may pass the query on to WindowProc and answer 1; putting
// our old procedure back would cut their procedure out of the chain, so the
// procedure must also be WindowProc itself, read through the same A/W pair
// that set it.
static bool StillSubclassed(HWND window, const SubclassData* entry) {
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutA(window, shared.controlMessage, TOVANA_CTRL_IS_SUBCLASSED, 0, SMTO_ABORTIFHUNG,
                          DETACH_QUERY_TIMEOUT_MS, &answer) &&
      answer == 0)
    return false;
  return GetProc(entry->setLong == SetProcCall(true), window) == WindowProc;
}

// Without the lock: detach is the registry's last user in the process.
// Normally every window has its procedure back by now (the library's own
// reference kept it loaded until then); this is for a process that ends or
// an application that freed the library more often than it loaded it.
bool ReleaseAllWindows() {
  bool reached = false;
  for (SubclassData* e = subclassRegistry.entries; e; e = e->next) {
    HWND window = WindowOf(e);
    if (!window || !IsWindow(window)) continue;
    if (!StillSubclassed(window, e)) {
      // Under a procedure on top, which still calls WindowProc.
      if (e->holding) reached = true;
      continue;
    }
    Trace("Resetting the proc back for %x", window);
    RestoreProc(e);
    e->holding = 0;
    Trace("Going to repaint %x", window);
    RepaintFrame(window);
  }
  return reached;
}

// How many entries count a hold for a window of the calling thread, which
// ends, or for a window already gone: a thread that was terminated took its
// windows with it and ran no detach, and is noticed when the next thread of
// the process ends.
static int HoldsToSweep() {
  SubclassRegistry& r = subclassRegistry;
  DWORD self = GetCurrentThreadId();
  int held = 0;
  RegistryEnter(&r.lock);
  for (SubclassData* e = r.entries; e; e = e->next)
    if (e->holding && (GetWindowThreadProcessId(WindowOf(e), nullptr) == self || !RegistryWindowExists(e->window)))
      ++held;
  RegistryLeave(&r.lock);
  return held;
}

void CaptureThreadEnds() {
  if (!subclassRegistry.entries) return;
  int held = HoldsToSweep();
  if (held > 0) SweepWhenGone(TakeGoneHolds, held);
}

void StopCapture() { FreeSubclassPool(); }
