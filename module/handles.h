// Window handles as 32-bit values, the one conversion pair of the library.
//
// A window handle is a 32-bit value in both bitnesses (which is what lets a
// 32-bit and a 64-bit process hand them to each other): stored as such, and
// sign-extended on the way back as the platform does. Zero-extending instead
// names another window in a 64-bit process once the value's top bit is set.
// The portable half builds without Windows, for the tests of the registry.
#ifndef TOVANA_HANDLES_H
#define TOVANA_HANDLES_H

#include <stdint.h>

typedef uint32_t WindowValue;

inline intptr_t SignExtended(WindowValue value) { return static_cast<intptr_t>(static_cast<int32_t>(value)); }

#if defined(_WIN32)
#include <windows.h>
inline WindowValue HandleValue(HWND window) { return static_cast<WindowValue>(reinterpret_cast<uintptr_t>(window)); }
inline HWND WindowFromValue(WindowValue value) { return reinterpret_cast<HWND>(SignExtended(value)); }
#endif

#endif
