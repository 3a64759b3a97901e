// The two routines of a C run-time that the library needs, for the GNU
// toolchain, which links none (entry.cpp has the start-up routine).
#include <stddef.h>

// The compiler may emit calls to these for structure copies and clears.
#define NO_PATTERN __attribute__((optimize("no-tree-loop-distribute-patterns")))
extern "C" NO_PATTERN void* memset(void* target, int value, size_t count) {
  unsigned char* p = static_cast<unsigned char*>(target);
  while (count--) *p++ = static_cast<unsigned char>(value);
  return target;
}
extern "C" NO_PATTERN void* memcpy(void* target, const void* source, size_t count) {
  unsigned char* p = static_cast<unsigned char*>(target);
  const unsigned char* q = static_cast<const unsigned char*>(source);
  while (count--) *p++ = *q++;
  return target;
}
