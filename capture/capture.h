// Window capture: what the other subsystems may call.
#ifndef TOVANA_CAPTURE_H
#define TOVANA_CAPTURE_H

#include "../module/module.h"
#include "registry.h"

inline uint32_t HandleValue(HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); }
inline HWND WindowOf(const SubclassData* entry) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(entry->window));
}

inline SubclassData* FindSubclassData(HWND window) { return FindSubclassData(HandleValue(window)); }

void SubclassWindow(HWND window);
void UnSubclassWindow(HWND window);
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window's own procedure, through the pair chosen at installation.
inline LRESULT CallOldProc(const SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam) {
  return entry->callProc(entry->oldProc, WindowOf(entry), message, wParam, lParam);
}

extern "C" {
void* __cdecl TovanaSetHookHandleAndThread(HWND window, HHOOK hook, DWORD thread);
LRESULT __cdecl TovanaUnHook(HWND window);
LRESULT CALLBACK TovanaWindowCaptionHookProc(int code, WPARAM wParam, LPARAM lParam);
}

#endif
