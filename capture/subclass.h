// Within window capture: subclassing, and the entry of a subclassed window.
#ifndef TOVANA_SUBCLASS_H
#define TOVANA_SUBCLASS_H

#include "../module/module.h"
#include "registry.h"

inline SubclassData* FindSubclassData(HWND window) { return FindSubclassData(HandleValue(window)); }

// Set by a CAPTION_ON_FOLLOW request; from then on the caption hook also
// captures the thread's new and activated windows.
extern volatile LONG followNewWindows;

void SubclassWindow(HWND window);
// Records the hook that a request for the window carried, replacing (and
// removing) the one recorded before.
void RecordRequestHook(HWND window, HHOOK hook);
void UnSubclassWindow(HWND window);
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The control query, answered 1 only by WindowProc.
LRESULT IsSubclassed(HWND window);
// The one way a window gets its own procedure back: through the pair that
// was chosen when it was subclassed.
void RestoreProc(const SubclassData* entry);

// The window's own procedure, through the pair chosen at installation.
inline LRESULT CallOldProc(const SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam) {
  return entry->callProc(entry->oldProc, WindowOf(entry), message, wParam, lParam);
}

#endif
