// Queries that only the library's own tests ask the sample target: they look
// at the library's internals from outside, so they stay out of the sample
// that hosts receive. The test build of tovana-target.exe compiles
// target_probes.cpp in; the sample alone answers them with 0.
#ifndef TOVANAHOOK_TARGET_PROBES_H
#define TOVANAHOOK_TARGET_PROBES_H

enum {
  // Busy blocks of the process heap whose size is exactly that of one pool
  // block of the library's window registry (a link and 144 entries of seven
  // 32-bit fields: 4036 bytes): how often the registry has grown.
  QUERY_POOL_BLOCKS = 8,
};

#endif
