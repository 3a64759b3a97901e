// Caption button: what window capture may call.
#ifndef TOVANA_BUTTON_H
#define TOVANA_BUTTON_H

#include <windows.h>

#include "geometry.h"

// What capture tells the button of a window for the length of one message:
// its copy of what it keeps for the window.
struct CapturedWindow {
  HWND window;
  int32_t shareState;
};

// A window's share state lives in capture's entry for the window, which the
// button does not know: capture hands over at start how to read it and how
// to change it. Both answer false when the window has no entry (any more).
// A change runs under capture's lock, on the state read there, and returns
// the state to store: it must not wait, send, or call anything that may.
typedef int32_t (*ShareChange)(int32_t state, void* context);
struct ShareStore {
  bool (*read)(HWND window, int32_t* state);
  bool (*change)(HWND window, ShareChange change, void* context);
};
// Attach: also looks up, once for the process, what the button's font needs
// of the platform (the interface language function).
void StartButton(const ShareStore& store);

// Paints the button for a window in the given share state.
void DrawButton(HWND window, const CaptionLayout& layout, int32_t shareState);

// What a click handler did with the message: passed it on (the caller hands
// it to the window's own procedure), or handled it, possibly after waiting
// for the host or a menu, so that the button needs drawing again if the
// window still has it.
enum ClickResult { CLICK_PASS, CLICK_DONE, CLICK_REDRAW };
ClickResult HandleButton(const CapturedWindow& captured, UINT message, WPARAM wParam, LPARAM lParam);
ClickResult HandleButtonForParent(const CapturedWindow& captured, WPARAM wParam, LPARAM lParam);

// Releases the button's images of every scale.
void StopButton();

#endif
