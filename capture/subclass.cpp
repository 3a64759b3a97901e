// Putting WindowProc in place of an eligible window's procedure, and back.
#include "subclass.h"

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

static void DropHold(SubclassData* entry) {
  if (!entry->holding) return;
  entry->holding = 0;
  LetGoneWindowsGo();
  LetLibraryGo();
}

// Runs on the window's own thread. Putting the old procedure back while
// someone else's sits on top of WindowProc would cut theirs out of the
// chain; such a window keeps WindowProc as a pure pass-through instead, and
// gets its own procedure back at its first message after WindowProc is on
// top again (WindowProc calls this once more then).
bool GiveProcBack(SubclassData* entry) {
  if (!OnTop(entry)) {
    if (!entry->releasePending) Trace("Releasing %x once the procedure on top of ours is gone", WindowOf(entry));
    entry->releasePending = 1;
    return false;
  }
  RestoreProc(entry);
  entry->releasePending = 0;
  DropHold(entry);
  return true;
}

void WindowGone(SubclassData* entry) {
  entry->releasePending = 0;
  DropHold(entry);
}

// Windows destroyed without their last message passing WindowProc (under a
// procedure on top that passed nothing on) still count a hold: given back
// here, at a release, never on the way of an ordinary message.
void LetGoneWindowsGo() {
  int gone = 0;
  RegistryEnter(&subclassRegistry.lock);
  for (SubclassData* e = subclassRegistry.entries; e; e = e->next) {
    if (!e->holding || IsWindow(WindowOf(e))) continue;
    e->holding = 0;
    e->releasePending = 0;
    ++gone;
  }
  RegistryLeave(&subclassRegistry.lock);
  while (gone-- > 0) LetLibraryGo();
}

void SubclassWindow(HWND window) {
  LONG style = GetWindowLongA(window, GWL_STYLE);
  if ((style & WS_CAPTION) != WS_CAPTION) {
    Trace("Cannot subclass since it is a caption");
    return;
  }
  if (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) {
    Trace("Cannot subclass since it is a caption");
    return;
  }
  char title[2] = {0, 0};
  if (GetWindowTextA(window, title, 2) == 0 || title[0] == '#') {
    Trace("Cannot subclass since names starts with #");
    return;
  }
  Trace("Subclassing %x - %s", window, title);
  SubclassData* entry = FindOrAddSubclassData(HandleValue(window));
  if (!entry) {
    Trace("Could not allocate subclassData");
    return;
  }
  if (entry->releasePending) {
    // Still in the chain under someone else's procedure: captured again
    // where it is, since a new WindowProc on top would replace oldProc.
    entry->releasePending = 0;
  } else if (!entry->oldProc || IsSubclassed(window) == 0) {
    // The hold comes first: from the moment WindowProc is in place it can
    // be called.
    if (!entry->holding) {
      if (!HoldLibrary()) return;
      entry->holding = 1;
    }
    bool unicode = IsWindowUnicode(window) != 0;
    entry->callProc = unicode ? CallWindowProcW : CallWindowProcA;
    entry->setLong = SetProcCall(unicode);
    entry->oldProc = SetProc(entry->setLong, window, WindowProc);
    if (!entry->oldProc) DropHold(entry);
    Trace("Adding WindowProc to %x", window);
  }
  shared.previousWindow = shared.currentWindow;
  shared.currentWindow = HandleValue(window);
}

void UnSubclassWindow(HWND window) {
  Trace("UnSubclassing %x", window);
  if (IsSubclassed(window) == 0) return;
  Trace("Window exists and it is subclassed");
  SubclassData* entry = FindSubclassData(window);
  if (!entry) return;
  Trace("Found subclass data.. setting the windowproc back");
  entry->shareState = SHARED;
  GiveProcBack(entry);
  RepaintFrame(window);
}
