// What a click on the button's face or a menu command does to a window's
// share state, and which notification tells the host; builds without
// Windows.
#ifndef TOVANA_SHARE_TABLE_H
#define TOVANA_SHARE_TABLE_H

#include <stdint.h>

enum ShareEvent {
  FACE_CLICK,             // a title-bar click on the face
  FACE_CLICK_FROM_CHILD,  // a click on the face reported through WM_PARENTNOTIFY
  TOGGLE_COMMAND,         // the menu's "this window" command
};

struct ShareStep {
  int32_t shareState;     // the window's state, stored before the host is told
  uint32_t notification;  // a TOVANA_NOTIFY_* code
  bool carriesWindow;     // wParam is the window, else NULL
};

ShareStep NextShareStep(ShareEvent event, int32_t shareState);

#endif
