// Window capture: what the module calls at attach and detach. (The exports
// of this subsystem are declared in tovanahook.h.)
#ifndef TOVANA_CAPTURE_H
#define TOVANA_CAPTURE_H

#include "../button/button.h"

// Follow mode off, the registry's heap and lock ready; false when the
// process has no heap.
bool StartCapture();
// Gives every window that still runs WindowProc its own procedure back;
// true when a window still reaches WindowProc under a procedure on top.
bool ReleaseAllWindows();
// The detach of a thread that ends (under the loader's lock): the holds of
// its windows, which go with it, and of windows already gone are handed to
// the keeper.
void CaptureThreadEnds();
// The button's way to a window's share state (button.h's ShareStore): a
// copy out of the window's entry, or a change run under the registry's lock.
bool ReadWindowShareState(HWND window, int32_t* state);
bool ChangeWindowShareState(HWND window, ShareChange change, void* context);
// Frees the registry; nothing may use an entry afterwards.
void StopCapture();

#endif
