// Runs a sequence of registry operations, decoded from bytes, against the
// registry and against a plain model of it (a map of listed windows and a
// stack of free entries), and says where they first part. The same engine
// serves the seeded random test, the fuzzer and the corpus replay.
#ifndef TOVANA_TESTS_REGISTRY_MODEL_H
#define TOVANA_TESTS_REGISTRY_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// Byte 0 picks the arena's size, byte 1 the range of handle values, then
// each pair of bytes is one operation and its argument. Ends with
// FreeSubclassPool. "" when the registry matched the model at every step.
std::string RunRegistryProgram(const uint8_t* data, size_t size);

#endif
