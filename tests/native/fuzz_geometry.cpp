// libFuzzer entry: caption geometry for arbitrary style, rectangle, metrics
// and button size within +-2^20.
#include <stdio.h>
#include <stdlib.h>

#include "geometry_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = CheckGeometryInput(data, size);
  if (!fault.empty()) {
    fprintf(stderr, "geometry: %s\n", fault.c_str());
    abort();
  }
  return 0;
}
