// The one wait of the library's callers on the host side (and of the
// companion): TovanaPumpWait of the SDK's helpers, which the SDK's own
// TovanaWaitForButton uses too. It handles the messages that other threads
// send to the waiting thread, as the platform's own synchronous send does
// while it waits, so that the caller's windows keep answering (the host's
// notifications among them). Posted messages stay in the queue.
#ifndef TOVANA_PUMPWAIT_H
#define TOVANA_PUMPWAIT_H

#include <windows.h>

#include "tovanahook_helpers.h"

// Ends when one of `handles` is signalled (WAIT_OBJECT_0 + its index), when
// *done is non-zero after a batch of sent messages was handled
// (WAIT_OBJECT_0 + count; done may be null), or after `ms` (WAIT_TIMEOUT;
// INFINITE waits without end). WAIT_FAILED when the wait itself fails.
// `count` is at most MAXIMUM_WAIT_OBJECTS - 1.
inline DWORD PumpWait(const HANDLE* handles, DWORD count, DWORD ms, const volatile LONG* done) {
  return TovanaPumpWait(handles, count, ms, done);
}

// Milliseconds left until `deadline` (a GetTickCount value), 0 once passed.
DWORD MsLeft(DWORD deadline);

#endif
