// The test-only queries of tovana-target.exe (target_probes.h).
#include <windows.h>

#include "target_probes.h"

// The registry's pool block, seen from outside. Nothing else in the sample
// allocates that size.
enum { POOL_BLOCK_BYTES = 4 + 144 * 7 * 4 };

static LRESULT CountPoolBlocks() {
  HANDLE heap = GetProcessHeap();
  PROCESS_HEAP_ENTRY entry = {};
  LRESULT count = 0;
  if (!HeapLock(heap)) return -1;
  while (HeapWalk(heap, &entry))
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) && entry.cbData == POOL_BLOCK_BYTES) ++count;
  HeapUnlock(heap);
  return count;
}

LRESULT TargetProbe(WPARAM query, LPARAM) {
  switch (query) {
    case QUERY_POOL_BLOCKS: return CountPoolBlocks();
    default: return 0;
  }
}
