// The diagnostic build's Trace: one line to the debug output. (The release
// build's is an empty inline function in module.h.)
#include "module.h"

#ifdef TOVANA_DIAGNOSTIC
void Trace(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  wvsprintfA(line, format, args);
  va_end(args);
  OutputDebugStringA(line);
}
#endif
