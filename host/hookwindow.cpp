// The host's requests for a window of another application.
#include "host.h"

#include "../module/module.h"
#include "../module/pumpwait.h"

// How a request reaches the window. A request must take effect even when
// the target's thread is busy or hung, and must not hold the host for longer
// than TOVANA_REQUEST_TIMEOUT_MS:
//
// - A bounded synchronous send is no way to do it: when the send times out,
//   the platform withdraws the message if the thread has not begun it, and a
//   send that aborts on a hung thread is refused at once. Either way the
//   request is lost while its hook stays installed on the thread.
// - So every message of a request is queued as a sent message that is never
//   withdrawn (SendNotifyMessageA, and SendMessageCallbackA for the message
//   whose answer is the result). The target's thread takes sent messages in
//   the order they were sent from one thread, each through the caption hook
//   (which sees sent messages only), whenever it next retrieves messages.
// - Then the host waits, at most the bound, for the answer to the last
//   message; by then the earlier ones have been handled too. A thread that
//   the platform already counts as hung is not waited for. An answer that
//   comes in time is the result; otherwise the result is 0, and the answer,
//   when it comes, only serves to clean up (below).
//
// The answer is delivered to the thread that sent the message, and only
// while that thread retrieves messages: while it waits here, and after a
// request given up, whenever the host's thread next does so. In that second
// case the answer is handled by code of this library after the request has
// returned, so the library then keeps itself loaded in the host's process
// for good: a host that released it meanwhile would otherwise have its
// message loop call into freed code.

// One request message on its way; on the heap, since its answer may come
// after the request returned. Only the requesting thread touches it: the
// answer is handled on that thread.
struct Delivery {
  HHOOK hook;  // the hook this request installed, or null
  LRESULT answer;
  volatile LONG answered;
  bool abandoned;  // the request has returned; the answer frees the record
  HWND window;
  WPARAM code;
};

// Requests given up on before their answer came, so that the same request
// for the same window is not queued again while one is on its way: a hung
// thread would otherwise wake to every copy, each with a hook of its own
// that runs for every later message of the thread (300 of them kept a
// window from answering for most of a minute). A request of another code
// for the window ends the coalescing with the older one, so the order of
// what the host asked for is kept. A full table only coalesces less.
enum { PENDING_MAX = 32 };
static SRWLOCK pendingLock = SRWLOCK_INIT;
static Delivery* pending[PENDING_MAX];

static bool AlreadyPending(HWND window, WPARAM code) {
  AcquireSRWLockShared(&pendingLock);
  bool found = false;
  for (Delivery* d : pending) found = found || (d && d->window == window && d->code == code);
  ReleaseSRWLockShared(&pendingLock);
  return found;
}

// A new request for the window goes out (window), or the answer of a
// request given up on came and its record is about to go (d).
static void ForgetPending(HWND window, const Delivery* d) {
  AcquireSRWLockExclusive(&pendingLock);
  for (Delivery*& slot : pending)
    if (slot && (slot == d || slot->window == window)) slot = nullptr;
  ReleaseSRWLockExclusive(&pendingLock);
}

static void NotePending(Delivery* d) {
  AcquireSRWLockExclusive(&pendingLock);
  for (Delivery*& slot : pending)
    if (!slot) {
      slot = d;
      break;
    }
  ReleaseSRWLockExclusive(&pendingLock);
}

static VOID CALLBACK Answered(HWND window, UINT, ULONG_PTR data, LRESULT answer) {
  Delivery* d = reinterpret_cast<Delivery*>(data);
  if (d->abandoned) ForgetPending(nullptr, d);
  // A window that was gone before its thread took the request never
  // recorded the request's hook, and nothing in the target would ever remove
  // it: the thread does not even see a message for a window that is gone,
  // but the platform still answers it.
  if (d->hook && !IsWindow(window)) UnhookWindowsHookEx(d->hook);
  if (d->abandoned) {
    HeapFree(GetProcessHeap(), 0, d);
    return;
  }
  d->answer = answer;
  d->answered = 1;
}

// Handles what other threads send to this thread meanwhile, as a synchronous
// send's wait does, and with it the answer when it comes.
static bool AwaitAnswer(const Delivery* d, DWORD ms) {
  return PumpWait(nullptr, 0, ms, &d->answered) == WAIT_OBJECT_0;
}

// A handle that names no window is never sent to: the platform takes some
// such values (HWND_BROADCAST, HWND_TOPMOST) to mean every top-level window.
static void Notify(HWND window, UINT message) {
  if (IsWindow(window)) SendNotifyMessageA(window, message, 0, 0);
}

// Queues the request's last message and waits for its answer. `hook` is the
// hook the request installed: it is removed again when no message is on its
// way to record it.
// *error: 0, or the reason the answer did not come.
static LRESULT Request(HWND window, UINT message, WPARAM wParam, HHOOK hook, DWORD* error) {
  LPARAM lParam = reinterpret_cast<LPARAM>(hook);
  Delivery* d = nullptr;
  *error = 0;
  if (!IsWindow(window)) {
    if (hook) UnhookWindowsHookEx(hook);
    *error = TOVANA_ERROR_NOT_A_WINDOW;
    return 0;
  }
  d = static_cast<Delivery*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Delivery)));
  if (!d) {
    // Without a record the request still goes out, unanswered.
    if (SendNotifyMessageA(window, message, wParam, lParam)) {
      *error = ERROR_NOT_ENOUGH_MEMORY;
      return 0;
    }
    *error = GetLastError();
    if (hook) UnhookWindowsHookEx(hook);
    return 0;
  }
  d->hook = hook;
  d->window = window;
  d->code = wParam;
  ForgetPending(window, nullptr);
  // Asked before the message goes: the platform may count a thread that has
  // waited idle for its messages longer than its hung limit as hung from the
  // moment a message wakes it until it next asks for one (Wine does), so
  // asking afterwards would give up at once on every idle window.
  bool hung = IsHungAppWindow(window) != FALSE;
  if (!SendMessageCallbackA(window, message, wParam, lParam, Answered, reinterpret_cast<ULONG_PTR>(d))) {
    *error = IsWindow(window) ? GetLastError() : TOVANA_ERROR_NOT_A_WINDOW;
    if (!*error) *error = TOVANA_ERROR_NOT_A_WINDOW;
    HeapFree(GetProcessHeap(), 0, d);
    if (hook) UnhookWindowsHookEx(hook);
    return 0;
  }
  if (d->answered || (!hung && AwaitAnswer(d, TOVANA_REQUEST_TIMEOUT_MS))) {
    LRESULT answer = d->answer;
    HeapFree(GetProcessHeap(), 0, d);
    return answer;
  }
  PinLibrary();
  d->abandoned = true;
  NotePending(d);
  *error = TOVANA_ERROR_TIMEOUT;
  return 0;
}

extern "C" {

// Each request sets the thread's last error as its very last step: the
// calls before it (and the trace) may change it.
LRESULT __cdecl TovanaSetHookWindow(HWND window, BOOL follow) {
  LRESULT result;
  DWORD error;
  MarkHost();
  if (!RouteToCompanion(ROUTE_SET_HOOK, window, follow, &result, &error)) {
    shared.globalShareState = SHARING_ON;
    Trace("TOVANA SETHOOKWINDOW: Setting HookWindow to %x", window);
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    // Thread 0 would ask for a hook on every thread of the desktop; a window
    // that names no thread gets no hook and no request, and answers 0 as a
    // request to a missing window would.
    if (thread == 0) {
      SetLastError(TOVANA_ERROR_NOT_A_WINDOW);
      return 0;
    }
    WPARAM code = (follow & 0xFF) ? TOVANA_CAPTION_ON_FOLLOW : TOVANA_CAPTION_ON;
    // The same request still on its way: its answer has not come either.
    if (AlreadyPending(window, code)) {
      SetLastError(TOVANA_ERROR_TIMEOUT);
      return 0;
    }
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROCRET, TovanaWindowCaptionHookProc, moduleInstance, thread);
    DWORD hookError = hook ? 0 : GetLastError();
    result = Request(window, shared.hookMessage, code, hook, &error);
    // The request went out without a hook: only an earlier one can act on it.
    if (!error && !hook) error = hookError ? hookError : ERROR_HOOK_NOT_INSTALLED;
  }
  SetLastError(error);
  return result;
}

LRESULT __cdecl TovanaUnHookWindow(HWND window) {
  LRESULT result;
  DWORD error;
  if (!RouteToCompanion(ROUTE_UNHOOK, window, FALSE, &result, &error)) {
    Trace("TOVANAUNHOOKWINDOW:****");
    if (AlreadyPending(window, TOVANA_CAPTION_OFF)) {
      SetLastError(TOVANA_ERROR_TIMEOUT);
      return 0;
    }
    Notify(window, WM_CANCELMODE);
    Notify(window, WM_KILLFOCUS);
    Trace("TOVANAUNHOOKWINDOW: Sending CAPTION_OFF message for %x", window);
    result = Request(window, shared.hookMessage, TOVANA_CAPTION_OFF, nullptr, &error);
  }
  SetLastError(error);
  return result;
}
}
