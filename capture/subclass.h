// Within window capture: subclassing, and the entry of a subclassed window.
#ifndef TOVANA_SUBCLASS_H
#define TOVANA_SUBCLASS_H

#include "../module/module.h"
#include "registry.h"

inline SubclassData* FindSubclassData(HWND window) { return FindSubclassData(HandleValue(window)); }

// Set by a CAPTION_ON_FOLLOW request; from then on the caption hook also
// captures the thread's new and activated windows.
extern bool followNewWindows;

void SubclassWindow(HWND window);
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
// The one way a window is released, on its own thread: its own procedure
// back if WindowProc is on top (true), or else a pure pass-through until it
// is; the library's hold for the window goes with the procedure.
bool GiveProcBack(SubclassData* entry);
// The window's last message has passed: its hold goes.
void WindowGone(SubclassData* entry);
void LetGoneWindowsGo();
// CAPTION_OFF for a window of this thread, from the caption hook or, where
// no hook of the window's request is left to see it, from WindowProc.
void TurnCaptionOff(HWND window);

// The window's own procedure, through the pair chosen at installation.
inline LRESULT CallOldProc(const SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam) {
  return entry->callProc(entry->oldProc, WindowOf(entry), message, wParam, lParam);
}

#endif
