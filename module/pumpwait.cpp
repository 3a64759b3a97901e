#include "pumpwait.h"

DWORD MsLeft(DWORD deadline) {
  LONG left = static_cast<LONG>(deadline - GetTickCount());
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

DWORD PumpWait(const HANDLE* handles, DWORD count, DWORD ms, const volatile LONG* done) {
  DWORD deadline = GetTickCount() + ms;
  for (;;) {
    // Sent messages first: one that came before the wait began does not wake
    // the wait, which looks only at what arrived since the last look.
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (done && *done) return WAIT_OBJECT_0 + count;
    DWORD left = ms == INFINITE ? INFINITE : MsLeft(deadline);
    DWORD r = MsgWaitForMultipleObjectsEx(count, handles, left, QS_SENDMESSAGE, 0);
    if (r == WAIT_OBJECT_0 + count) continue;  // sent messages: handled above
    if (r == WAIT_TIMEOUT && done && *done) return WAIT_OBJECT_0 + count;
    return r;
  }
}
