// The button on frames that the desktop compositor draws. There, what a
// program paints into its frame does not show, so a window whose frame the
// compositor draws gets its button in a small window of its own instead: a
// popup owned by the window, placed beside the compositor's caption buttons
// and moved with the window. Every other window keeps the button painted
// into its frame.
#ifndef TOVANA_OVERLAY_H
#define TOVANA_OVERLAY_H

#include <windows.h>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_DWMCOMPOSITIONCHANGED
#define WM_DWMCOMPOSITIONCHANGED 0x031E
#endif
#ifndef WM_DWMNCRENDERINGCHANGED
#define WM_DWMNCRENDERINGCHANGED 0x031F
#endif

// How many windows of this process have an overlay: while none has, the
// subclass procedure's cost for them is this one read.
extern volatile LONG overlayOwners;

// The messages after which the compositor may have started or stopped
// drawing a window's frame, or drawing it at another size.
inline bool MayChangePath(UINT message) {
  return message == WM_DWMCOMPOSITIONCHANGED || message == WM_DWMNCRENDERINGCHANGED || message == WM_THEMECHANGED ||
         message == WM_DPICHANGED;
}

bool HasOverlay(HWND window);
// Whether the message goes to FollowWindow after the window's own procedure
// (instead of the frame-painting path).
inline bool OverlayConcerns(HWND window, UINT message) {
  return MayChangePath(message) || (overlayOwners != 0 && HasOverlay(window));
}

// All of these run on the window's own thread. The window is one that the
// library has subclassed.
//
// Chooses between the frame and an overlay for the window at capture (and
// FollowWindow again after the messages above), and makes, places or removes
// its overlay. The caller repaints the frame.
void ChooseButtonPath(HWND window);
// After the window's own procedure has handled a message that OverlayConcerns
// took: the overlay follows the window's place, size, state and scale.
void FollowWindow(HWND window, UINT message, WPARAM wParam);
// Before the window's own procedure handles a WM_DPICHANGED: its overlay
// takes the scale that the message names, so that the window's own move to
// the rectangle suggested with it places the overlay at the new scale.
void TakeNewScale(HWND window, WPARAM wParam);
// Paints the window's overlay again; false when the window has none.
bool RedrawOverlay(HWND window);
// The button goes: the window's overlay, if it has one, is destroyed.
void DropOverlay(HWND window);

// Detach: every overlay is gone and the overlay's class unregistered.
void StopOverlays();

#endif
