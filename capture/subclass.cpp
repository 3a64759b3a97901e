// Putting WindowProc in place of an eligible window's procedure, and back.
#include "subclass.h"

#include "capture.h"

#include "../button/overlay.h"

#include "procslot.h"

LRESULT IsSubclassed(HWND window) {
  return SendMessageA(window, shared.controlMessage, TOVANA_CTRL_IS_SUBCLASSED, 0);
}

void RestoreProc(const SubclassData* entry) {
  SetProc(entry->setLong, WindowOf(entry), entry->oldProc);
}

static bool OnTop(const SubclassData* entry) {
  return GetProc(entry->setLong == SetProcCall(true), WindowOf(entry)) == WindowProc;
}

// The changes made to an entry under the registry's lock.
static void MarkPending(SubclassData* e, void* wasPending) {
  *static_cast<bool*>(wasPending) = e->releasePending != 0;
  e->releasePending = 1;
}
static void ClearPending(SubclassData* e, void*) { e->releasePending = 0; }
// Gives the hold up; whether there was one.
static void TakeHold(SubclassData* e, void* held) {
  *static_cast<bool*>(held) = e->holding != 0;
  e->holding = 0;
  e->releasePending = 0;
}
static void SetHolding(SubclassData* e, void*) { e->holding = 1; }
static void WriteShareState(SubclassData* e, void* state) { e->shareState = *static_cast<int32_t*>(state); }

struct Installed {
  CallProcFn callProc;
  SetLongFn setLong;
  WNDPROC oldProc;
};
static void Install(SubclassData* e, void* installed) {
  const Installed* i = static_cast<const Installed*>(installed);
  e->callProc = i->callProc;
  e->setLong = i->setLong;
  e->oldProc = i->oldProc;
}

void SetShareState(HWND window, int32_t state) {
  ChangeSubclassData(HandleValue(window), WriteShareState, &state, nullptr);
}

bool ReadWindowShareState(HWND window, int32_t* state) {
  SubclassData copy;
  if (!ReadSubclassData(window, &copy)) return false;
  *state = copy.shareState;
  return true;
}

struct ShareCall {
  ShareChange change;
  void* context;
};
static void CallShareChange(SubclassData* e, void* call) {
  ShareCall* c = static_cast<ShareCall*>(call);
  e->shareState = c->change(e->shareState, c->context);
}

bool ChangeWindowShareState(HWND window, ShareChange change, void* context) {
  ShareCall call = {change, context};
  return ChangeSubclassData(HandleValue(window), CallShareChange, &call, nullptr);
}

// Windows destroyed without their last message passing WindowProc (under a
// procedure on top that passed nothing on) still count a hold: given back
// with the next release (sweep), never on the way of an ordinary message.
static void DropHold(HWND window, bool sweep) {
  bool held = false;
  ChangeSubclassData(HandleValue(window), TakeHold, &held, nullptr);
  if (!held) return;
  if (sweep)
    for (int gone = TakeGoneHolds(); gone > 0; --gone) LetLibraryGo();
  LetLibraryGo();
}

// Runs on the window's own thread. Putting the old procedure back while
// someone else's sits on top of WindowProc would cut theirs out of the
// chain; such a window keeps WindowProc as a pure pass-through instead, and
// gets its own procedure back at its first message after WindowProc is on
// top again (WindowProc calls this once more then).
bool GiveProcBack(HWND window) {
  SubclassData e;
  if (!ReadSubclassData(window, &e)) return false;
  if (!OnTop(&e)) {
    bool wasPending = false;
    ChangeSubclassData(e.window, MarkPending, &wasPending, nullptr);
    if (!wasPending) Trace("Releasing %x once the procedure on top of ours is gone", window);
    return false;
  }
  RestoreProc(&e);
  DropHold(window, true);
  return true;
}

void ReleaseWindow(HWND window) {
  DropOverlay(window);
  SetShareState(window, SHARED);
  GiveProcBack(window);
  RepaintFrame(window);
}

void WindowGone(HWND window) { DropHold(window, false); }

bool SubclassWindow(HWND window) {
  WindowValue key = HandleValue(window);
  // Whatever happens now settles a capture that waited.
  ChangeSubclassData(key, SetCapturePending, nullptr, nullptr);
  LONG style = GetWindowLongA(window, GWL_STYLE);
  if ((style & WS_CAPTION) != WS_CAPTION) {
    Trace("Cannot subclass since it is a caption");
    return true;
  }
  if (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) {
    Trace("Cannot subclass since it is a caption");
    return true;
  }
  char title[2] = {0, 0};
  if (GetWindowTextA(window, title, 2) == 0 || title[0] == '#') {
    Trace("Cannot subclass since names starts with #");
    return true;
  }
  Trace("Subclassing %x - %s", window, title);
  SubclassData entry;
  if (!AddSubclassData(key, nullptr, nullptr, &entry)) {
    Trace("Could not allocate subclassData");
    return true;
  }
  if (entry.releasePending) {
    // Still in the chain under someone else's procedure: captured again
    // where it is, since a new WindowProc on top would replace oldProc.
    ChangeSubclassData(key, ClearPending, nullptr, nullptr);
  } else if (!entry.oldProc || IsSubclassed(window) == 0) {
    // The hold comes first: from the moment WindowProc is in place it can
    // be called.
    if (!entry.holding) {
      HoldResult hold = HoldLibrary();
      if (hold == HOLD_LATER) {
        Trace("The loader is busy on another thread: %x is captured at a later message", window);
        ChangeSubclassData(key, SetCapturePending, &entry, nullptr);
        return false;
      }
      if (hold != HOLD_TAKEN) return true;
      if (!ChangeSubclassData(key, SetHolding, nullptr, nullptr)) {
        LetLibraryGo();
        return true;
      }
    }
    bool unicode = IsWindowUnicode(window) != 0;
    Installed installed = {unicode ? CallWindowProcW : CallWindowProcA, SetProcCall(unicode), nullptr};
    installed.oldProc = SetProc(installed.setLong, window, WindowProc);
    ChangeSubclassData(key, Install, &installed, nullptr);
    if (!installed.oldProc) DropHold(window, false);
    Trace("Adding WindowProc to %x", window);
  }
  shared.previousWindow = shared.currentWindow;
  shared.currentWindow = key;
  return true;
}

bool CapturePending(HWND window) {
  SubclassData entry;
  return subclassRegistry.pendingCaptures != 0 && ReadSubclassData(window, &entry) && entry.capturePending;
}

void UnSubclassWindow(HWND window) {
  Trace("UnSubclassing %x", window);
  // A capture still waiting for the loader is called off with it.
  ChangeSubclassData(HandleValue(window), SetCapturePending, nullptr, nullptr);
  DropOverlay(window);
  if (IsSubclassed(window) == 0) return;
  Trace("Window exists and it is subclassed");
  SubclassData entry;
  if (!ReadSubclassData(window, &entry)) return;
  Trace("Found subclass data.. setting the windowproc back");
  ReleaseWindow(window);
}
