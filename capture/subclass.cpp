// Putting WindowProc in place of an eligible window's procedure, and back.
#include "subclass.h"

#include "../button/overlay.h"

#include "procslot.h"

LRESULT IsSubclassed(HWND window) {
  return SendMessageA(window, shared.controlMessage, TOVANA_CTRL_IS_SUBCLASSED, 0);
}

void RestoreProc(const SubclassData* entry) {
  SetProc(entry->setLong, WindowOf(entry), entry->oldProc);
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
  if (!entry->oldProc || IsSubclassed(window) == 0) {
    bool unicode = IsWindowUnicode(window) != 0;
    entry->callProc = unicode ? CallWindowProcW : CallWindowProcA;
    entry->setLong = SetProcCall(unicode);
    entry->oldProc = SetProc(entry->setLong, window, WindowProc);
    Trace("Adding WindowProc to %x", window);
  }
  shared.previousWindow = shared.currentWindow;
  shared.currentWindow = HandleValue(window);
}

void UnSubclassWindow(HWND window) {
  Trace("UnSubclassing %x", window);
  DropOverlay(window);
  if (IsSubclassed(window) == 0) return;
  Trace("Window exists and it is subclassed");
  SubclassData* entry = FindSubclassData(window);
  if (!entry) return;
  Trace("Found subclass data.. setting the windowproc back");
  entry->shareState = SHARED;
  RestoreProc(entry);
  RepaintFrame(window);
}
