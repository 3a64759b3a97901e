// Checks the caption geometry for one set of inputs decoded from bytes:
// style, extended style, window rectangle, the six metrics, the button's
// size and a few probe points, every number within +-2^20. Results are
// compared with the same rules worked out in 64-bit arithmetic, so a 32-bit
// wrap shows as a mismatch even without the undefined-behaviour sanitizer.
#ifndef TOVANA_TESTS_GEOMETRY_CHECK_H
#define TOVANA_TESTS_GEOMETRY_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include <string>

enum { GEOMETRY_INPUT_BYTES = 4 * 19 };
const int32_t GEOMETRY_LIMIT = 1 << 20;

// "" when every rule held; otherwise the first rule broken, with the inputs.
std::string CheckGeometryInput(const uint8_t* data, size_t size);

#endif
