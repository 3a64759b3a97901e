// A window's procedure, read and replaced through the ANSI or Unicode pair
// chosen when the window was subclassed. The 32-bit library uses the 32-bit
// calls (GetWindowLongA/W, SetWindowLongA/W, GWL_WNDPROC), the 64-bit twin
// their pointer-sized forms (GetWindowLongPtrA/W, SetWindowLongPtrA/W,
// GWLP_WNDPROC); this is the one place that tells the two apart.
#ifndef TOVANA_PROCSLOT_H
#define TOVANA_PROCSLOT_H

#include "registry.h"

#if defined(_WIN64)
inline SetLongFn SetProcCall(bool unicode) { return unicode ? SetWindowLongPtrW : SetWindowLongPtrA; }
inline LONG_PTR ReadProcSlot(bool unicode, HWND window) {
  return unicode ? GetWindowLongPtrW(window, GWLP_WNDPROC) : GetWindowLongPtrA(window, GWLP_WNDPROC);
}
enum { PROC_SLOT = GWLP_WNDPROC };
#else
inline SetLongFn SetProcCall(bool unicode) { return unicode ? SetWindowLongW : SetWindowLongA; }
inline LONG_PTR ReadProcSlot(bool unicode, HWND window) {
  return unicode ? GetWindowLongW(window, GWL_WNDPROC) : GetWindowLongA(window, GWL_WNDPROC);
}
enum { PROC_SLOT = GWL_WNDPROC };
#endif

// Puts `proc` in place; the procedure it replaced.
inline WNDPROC SetProc(SetLongFn setLong, HWND window, WNDPROC proc) {
  return reinterpret_cast<WNDPROC>(setLong(window, PROC_SLOT, reinterpret_cast<LONG_PTR>(proc)));
}
inline WNDPROC GetProc(bool unicode, HWND window) { return reinterpret_cast<WNDPROC>(ReadProcSlot(unicode, window)); }

#endif
