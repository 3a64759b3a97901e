// Queries that only the library's own tests ask the sample target: they look
// at the library's internals from outside, so they stay out of the sample
// that hosts receive. The test build of tovana-target.exe compiles
// target_probes.cpp in; the sample alone answers them with 0.
#ifndef TOVANAHOOK_TARGET_PROBES_H
#define TOVANAHOOK_TARGET_PROBES_H

enum {
  // Busy blocks of the process heap whose size is exactly that of one pool
  // block of the library's window registry (a link and 144 entries of nine
  // fields: 5188 bytes, 8072 in the 64-bit target): how often the registry
  // has grown.
  QUERY_POOL_BLOCKS = 8,
  // lParam: a window; the library's TovanaUnHook for it, in this process:
  // the hook recorded for the window is removed and the window stays
  // subclassed. How a host of the other bitness, which cannot remove the
  // companion's hooks itself, gets rid of them before the library is freed.
  // 1 when the library was there to ask.
  QUERY_UNHOOK_RECORDED = 41,
  // Once the library (loaded now) leaves this process, the loader's unload
  // notification sets the event named TARGET_LIBRARY_GONE_EVENT with this
  // process's id, which the test made beforehand: a wait for the end of a
  // detach that sends nothing to the target's threads meanwhile. 1 when the
  // notification is registered.
  QUERY_WATCH_LIBRARY_GONE = 44,
};

#define TARGET_LIBRARY_GONE_EVENT "TovanaTargetLibraryGone-%lu"

#endif
