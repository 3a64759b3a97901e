/*
 * tovanahook_helpers.h - small host-side helpers for tovanahook.dll.
 *
 * Header-only: each helper is a static inline function made of platform calls
 * and the declarations of tovanahook.h. Nothing here is exported by the
 * library or links anything beyond KERNEL32 and USER32; include it in C or C++
 * after (or instead of) tovanahook.h. One section per helper.
 */
#ifndef TOVANAHOOK_HELPERS_H
#define TOVANAHOOK_HELPERS_H

#include "tovanahook.h"

#if defined(_WIN32)

#define TOVANA_HELPER static __inline

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Waiting while the thread's windows answer ---------------------------
 *
 * TovanaPumpWait waits until one of `handles` is signalled (WAIT_OBJECT_0 +
 * its index), until *done is non-zero after a batch of sent messages was
 * handled (WAIT_OBJECT_0 + count; done may be NULL), or for `ms`
 * (WAIT_TIMEOUT; INFINITE waits without end); WAIT_FAILED when the wait
 * itself fails. `count` is at most MAXIMUM_WAIT_OBJECTS - 1. Meanwhile it
 * handles the messages that other threads send to the calling thread, as the
 * platform's own synchronous send does while it waits, so that the caller's
 * windows keep answering (the notifications among them); posted messages
 * stay in the queue. It is the one wait of the library's host calls, and of
 * TovanaWaitForButton below. */

TOVANA_HELPER DWORD TovanaPumpWait(const HANDLE* handles, DWORD count, DWORD ms, const volatile LONG* done) {
  DWORD start = GetTickCount(), spent, r;
  MSG m;
  for (;;) {
    /* Sent messages first: one that came before the wait began does not wake
     * the wait, which looks only at what arrived since the last look. */
    PeekMessageA(&m, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (done && *done) return WAIT_OBJECT_0 + count;
    spent = GetTickCount() - start;
    if (ms != INFINITE && spent >= ms) spent = ms;
    r = MsgWaitForMultipleObjectsEx(count, handles, ms == INFINITE ? INFINITE : ms - spent, QS_SENDMESSAGE, 0);
    if (r == WAIT_OBJECT_0 + count) continue; /* sent messages: handled above */
    if (r == WAIT_TIMEOUT && done && *done) return WAIT_OBJECT_0 + count;
    return r;
  }
}

/* ---- Has a window its button? --------------------------------------------
 *
 * TovanaHasButton asks window the control query (WM_NULL with
 * TOVANA_CTRL_IS_SUBCLASSED) and waits at most timeoutMs for the answer, not
 * at all when the platform counts the window's thread as hung. Returns TRUE
 * when the window runs the library's procedure, so that its button is drawn
 * with its frame; FALSE for any other window, for a handle that names no
 * window (nothing is sent: some such values, HWND_BROADCAST among them, would
 * reach every window), and when no answer came in time.
 *
 * TovanaWaitForButton asks again every 20 ms until the answer is `present`
 * (TRUE: has the button, FALSE: has none), for at most timeoutMs in all, each
 * query bounded by what is left. Hooking and unhooking take effect in the
 * target shortly after TovanaSetHookWindow or TovanaUnHookWindow returned;
 * this is how a host waits for that. Messages sent to the calling thread's
 * windows (the notifications among them) are handled while it waits; posted
 * messages stay in the queue. Returns TRUE when the answer came in time.
 * Waiting for FALSE also ends when the window stops answering. */

TOVANA_HELPER BOOL TovanaHasButton(HWND window, DWORD timeoutMs) {
  DWORD_PTR answer = 0;
  if (!IsWindow(window)) return FALSE;
  if (!SendMessageTimeoutA(window, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0, SMTO_ABORTIFHUNG, timeoutMs, &answer))
    return FALSE;
  return answer == 1;
}

TOVANA_HELPER BOOL TovanaWaitForButton(HWND window, BOOL present, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    DWORD spent = GetTickCount() - start;
    DWORD left = spent < timeoutMs ? timeoutMs - spent : 0;
    if (!TovanaHasButton(window, left) == !present) return TRUE;
    spent = GetTickCount() - start;
    if (spent >= timeoutMs) return FALSE;
    left = timeoutMs - spent;
    TovanaPumpWait(NULL, 0, left < 20 ? left : 20, NULL);
  }
}

/* ---- The IME hook procedure and its module ---------------------------------
 *
 * TovanaGetImeHook gives what SetWindowsHookExA needs to install the IME hook
 * procedure on a window's thread, in a host of either bitness linked with an
 * import library: *proc is TovanaWindowHookProc in the DLL (the header
 * declares it dllimport), *module the DLL that holds it, found from that
 * address, so that no file name is written in host code (the library is
 * tovanahook.dll in a 32-bit host and tovanahook64.dll in a 64-bit one). The
 * module's reference count is left as it is. Returns FALSE, with both NULL,
 * when the module cannot be found. A host that loads the DLL itself has both
 * already: its LoadLibraryA handle and GetProcAddress(dll,
 * "TovanaWindowHookProc").
 *
 * The hook runs only on threads of processes of the host's own bitness; for
 * a window of either bitness TovanaInstallImeHook of tovanahook_companion.h
 * installs it, in the companion where needed. */

TOVANA_HELPER BOOL TovanaGetImeHook(HOOKPROC* proc, HMODULE* module) {
  HOOKPROC hook = TovanaWindowHookProc;
  *proc = NULL;
  *module = NULL;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          (LPCSTR)(ULONG_PTR)hook, module) ||
      !*module) {
    *module = NULL;
    return FALSE;
  }
  *proc = hook;
  return TRUE;
}

#ifdef __cplusplus
}
#endif
#endif /* _WIN32 */

#endif
