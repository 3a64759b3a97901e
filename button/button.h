// Caption button: what window capture may call.
#ifndef TOVANA_BUTTON_H
#define TOVANA_BUTTON_H

#include <windows.h>

#include "../capture/registry.h"
#include "geometry.h"

// Paints the button for a window in the given share state.
void DrawButton(HWND window, const CaptionLayout& layout, int32_t shareState);

// What a click handler did with the message: passed it on (the caller hands
// it to the window's own procedure), or handled it, possibly after waiting
// for the host or a menu, so that the button needs drawing again if the
// window still has it.
enum ClickResult { CLICK_PASS, CLICK_DONE, CLICK_REDRAW };
ClickResult HandleButton(const SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam);
ClickResult HandleButtonForParent(const SubclassData* entry, WPARAM wParam, LPARAM lParam);

// Attach: what the button finds once for the process (the interface
// language function).
void StartButton();
// Releases the button's images of every scale.
void StopButton();

#endif
