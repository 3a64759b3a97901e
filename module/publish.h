// Publishing a value that one thread made whole for every other thread: the
// one way the library hands over something built once (a looked-up address,
// a loaded library's entry points, a record of the button's images, a
// registered message number). The value is made first and only then put in
// its slot with a full barrier, and read back the same way, so a thread
// that finds it finds everything it points to. A slot holds 0 (or null)
// while nothing is published.
#ifndef TOVANA_PUBLISH_H
#define TOVANA_PUBLISH_H

#include <windows.h>

inline void* Published(void* volatile* slot) { return InterlockedCompareExchangePointer(slot, nullptr, nullptr); }
inline LONG Published(volatile LONG* slot) { return InterlockedCompareExchange(slot, 0, 0); }

// Puts value in the slot only if it still holds `expected`: true if it did.
inline bool PublishOver(void* volatile* slot, void* expected, void* value) {
  return InterlockedCompareExchangePointer(slot, value, expected) == expected;
}

// The first value published stays: the result is the one in the slot, the
// caller's own only if it came first (a caller that lost keeps and frees
// what it made).
inline void* PublishOnce(void* volatile* slot, void* value) {
  void* there = InterlockedCompareExchangePointer(slot, value, nullptr);
  return there ? there : value;
}
inline LONG PublishOnce(volatile LONG* slot, LONG value) {
  LONG there = InterlockedCompareExchange(slot, value, 0);
  return there ? there : value;
}

// A platform function looked up by name once per process, null where the
// platform lacks it. A lookup is a call into the loader, which waits for
// the loader's lock, so the paths that draw, lay out or capture look up
// only the first time; two threads that look up at once find the same
// address.
inline FARPROC FunctionOnce(void* volatile* slot, const char* module, const char* name) {
  static char missing;
  void* known = Published(slot);
  if (!known) {
    HMODULE m = GetModuleHandleA(module);
    FARPROC found = m ? GetProcAddress(m, name) : nullptr;
    known = PublishOnce(slot, found ? reinterpret_cast<void*>(found) : &missing);
  }
  return known == &missing ? nullptr : reinterpret_cast<FARPROC>(known);
}

#endif
