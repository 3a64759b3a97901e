// Within window capture: subclassing, and the entry of a subclassed window.
#ifndef TOVANA_SUBCLASS_H
#define TOVANA_SUBCLASS_H

#include "../module/module.h"
#include "registry.h"

// A copy of the window's entry (registry.h: no pointer to an entry leaves
// the registry's lock).
inline bool ReadSubclassData(HWND window, SubclassData* copy) { return ReadSubclassData(HandleValue(window), copy); }

// Set by a CAPTION_ON_FOLLOW request; from then on the caption hook also
// captures the thread's new and activated windows.
extern volatile LONG followNewWindows;

// Puts WindowProc in place if the window is eligible. False only when the
// capture has to wait (another thread holds the loader's lock): the window
// is marked, and captured at a later message of its own (CapturePending).
bool SubclassWindow(HWND window);
bool CapturePending(HWND window);
// Records the hook that a request for the window carried, replacing (and
// removing) the one recorded before.
void RecordRequestHook(HWND window, HHOOK hook);
bool HasRecordedHook(const SubclassData* entry);
void UnSubclassWindow(HWND window);
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The control query, answered 1 only by WindowProc.
LRESULT IsSubclassed(HWND window);
// Puts the window's own procedure back through the pair that was chosen
// when it was subclassed.
void RestoreProc(const SubclassData* entry);
// Gives the window its own procedure back, on its own thread, if WindowProc
// is on top (true); otherwise WindowProc stays a pure pass-through until it
// is. The library's hold for the window goes with the procedure.
bool GiveProcBack(HWND window);
// The one release of a window: SHARED again, its own procedure back (or
// pending), and its frame repainted without the button.
void ReleaseWindow(HWND window);
void SetShareState(HWND window, int32_t state);
// The window's last message has passed: its hold goes.
void WindowGone(HWND window);
// CAPTION_OFF for a window of this thread, from the caption hook or, where
// no hook of the window's request is left to see it, from WindowProc.
void TurnCaptionOff(HWND window);

// The window's own procedure, through the pair chosen at installation.
inline LRESULT CallOldProc(const SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam) {
  return entry->callProc(entry->oldProc, WindowOf(entry), message, wParam, lParam);
}

#endif
