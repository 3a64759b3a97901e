// libFuzzer entry: arbitrary sequences of registry operations, each step
// compared with the model.
#include <stdio.h>
#include <stdlib.h>

#include "registry_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = RunRegistryProgram(data, size);
  if (!fault.empty()) {
    fprintf(stderr, "registry: %s\n", fault.c_str());
    abort();
  }
  return 0;
}
