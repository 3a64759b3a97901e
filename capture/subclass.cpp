// Putting WindowProc in place of an eligible window's procedure, and back.
#include "subclass.h"

LRESULT IsSubclassed(HWND window) {
  return SendMessageA(window, shared.controlMessage, TOVANA_CTRL_IS_SUBCLASSED, 0);
}

void RestoreProc(const SubclassData* entry) {
  entry->setLong(WindowOf(entry), GWL_WNDPROC, reinterpret_cast<LONG>(entry->oldProc));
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
    if (IsWindowUnicode(window)) {
      entry->callProc = CallWindowProcW;
      entry->setLong = SetWindowLongW;
    } else {
      entry->callProc = CallWindowProcA;
      entry->setLong = SetWindowLongA;
    }
    entry->oldProc = reinterpret_cast<WNDPROC>(entry->setLong(window, GWL_WNDPROC, reinterpret_cast<LONG>(WindowProc)));
    Trace("Adding WindowProc to %x", window);
  }
  shared.previousWindow = shared.currentWindow;
  shared.currentWindow = window;
}

void UnSubclassWindow(HWND window) {
  Trace("UnSubclassing %x", window);
  if (IsSubclassed(window) == 0) return;
  Trace("Window exists and it is subclassed");
  SubclassData* entry = FindSubclassData(window);
  if (!entry) return;
  Trace("Found subclass data.. setting the windowproc back");
  entry->shareState = SHARED;
  RestoreProc(entry);
  RepaintFrame(window);
}
