// Closes a window's IME when the host asks, remembering the open status found
// the first time so that detach can give it back.
#include "ime.h"

#include "../module/module.h"

typedef HANDLE(WINAPI* ImmGetContextFn)(HWND);
typedef BOOL(WINAPI* ImmGetOpenStatusFn)(HANDLE);
typedef BOOL(WINAPI* ImmSetOpenStatusFn)(HANDLE, BOOL);

// The input method library and its three entry points, filled in full by
// one load and only then published (one pointer, swapped in with a full
// barrier and read the same way): a thread that finds the pointer set finds
// every field set. A record whose `ready` is false says that the library has
// not all three; the load is not tried again.
struct ImeEntries {
  HMODULE library;
  ImmGetContextFn getContext;
  ImmGetOpenStatusFn getOpenStatus;
  ImmSetOpenStatusFn setOpenStatus;
  bool ready;
};
static ImeEntries loaded;
static void* volatile published;  // &loaded once it is filled in
static volatile LONG savedImeStatus = -1;
static HWND volatile imeWindow;

// Two hooked threads of one process may meet their first IME command at the
// same moment: the load is done by one at a time, and the status is saved by
// whichever comes first (a compare-and-swap on the "nothing saved" value).
static SRWLOCK imeLoadLock = SRWLOCK_INIT;

void StartIme() {
  loaded = ImeEntries();
  published = nullptr;
  savedImeStatus = -1;
  imeWindow = nullptr;
}

static ImeEntries* PublishedEntries() { return static_cast<ImeEntries*>(Published(&published)); }

// A library whose lookups all failed is released, and the load is tried
// again at the next command (so that retries do not pile up references);
// anything found is published.
static void LoadIme() {
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE library = LoadLibraryA("imm32.dll");
  SetErrorMode(previous);
  if (!library) return;
  ImeEntries e = {};
  e.library = library;
  e.getContext = ProcAs<ImmGetContextFn>(GetProcAddress(library, "ImmGetContext"));
  e.getOpenStatus = ProcAs<ImmGetOpenStatusFn>(GetProcAddress(library, "ImmGetOpenStatus"));
  e.setOpenStatus = ProcAs<ImmSetOpenStatusFn>(GetProcAddress(library, "ImmSetOpenStatus"));
  if (!e.getContext && !e.getOpenStatus && !e.setOpenStatus) {
    FreeLibrary(library);
    return;
  }
  e.ready = e.getContext && e.getOpenStatus && e.setOpenStatus;
  loaded = e;
  PublishOnce(&published, &loaded);
}

static const ImeEntries* Entries() {
  ImeEntries* e = PublishedEntries();
  if (e) return e;
  AcquireSRWLockExclusive(&imeLoadLock);
  if (!PublishedEntries()) LoadIme();
  ReleaseSRWLockExclusive(&imeLoadLock);
  return PublishedEntries();
}

static void HandleImeCommand(const MSG* m) {
  const ImeEntries* e = Entries();
  if (!e || !e->ready) return;
  if (m->wParam != TOVANA_IME_OFF) return;
  HANDLE context = e->getContext(m->hwnd);
  if (!context) return;
  if (savedImeStatus == -1)
    InterlockedCompareExchange(&savedImeStatus, e->getOpenStatus(context) & 0xF, -1);
  e->setOpenStatus(context, FALSE);
  imeWindow = m->hwnd;
}

static LRESULT HandleHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code > 0) return 0;
  if (code < 0) return nextHook ? CallNextHookEx(nextHook, code, wParam, lParam) : 0;
  const MSG* m = reinterpret_cast<const MSG*>(lParam);
  if (!m || m->message != TOVANA_IME_COMMAND_MESSAGE || static_cast<DWORD>(m->lParam) != TOVANA_IME_COMMAND_MARKER)
    return nextHook ? CallNextHookEx(nextHook, 0, wParam, lParam) : 0;
  HandleImeCommand(m);
  return 0;
}

// Counted for the keeper (module/keeper.cpp), as every procedure of the library.
extern "C" LRESULT CALLBACK TovanaWindowHookProc(int code, WPARAM wParam, LPARAM lParam) {
  EnterLibraryFrame();
  LRESULT answer = HandleHook(code, wParam, lParam);
  LeaveLibraryFrame();
  return answer;
}

static void RestoreHere(const ImeEntries* e) {
  HANDLE context = e->getContext(imeWindow);
  if (!context) return;
  e->setOpenStatus(context, savedImeStatus != 0);
}

enum { IME_RESTORE_MARKER = 0x7E57, IME_RESTORE_TIMEOUT_MS = 1000 };
static const ImeEntries* volatile restoring;

static LRESULT CALLBACK RestoreOnItsThread(int code, WPARAM wParam, LPARAM lParam) {
  const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && m && m->hwnd == imeWindow && m->message == WM_NULL && m->wParam == IME_RESTORE_MARKER &&
      restoring)
    RestoreHere(restoring);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Runs before the library is released: it calls into it. An input context
// can be changed only by its own thread, and detach may run on another one
// (the keeper's, module/keeper.cpp, or any thread that frees the library).
// Then a hook of this process on the window's thread does it while that
// thread takes a message sent to the window; detach holds the loader lock,
// so the send is bounded (not at all for a hung thread) and the hook is
// removed before the code goes. A send that times out is withdrawn.
static void RestoreImeStatus(const ImeEntries* e) {
  if (savedImeStatus == -1 || !e || !e->ready) return;
  DWORD thread = GetWindowThreadProcessId(imeWindow, nullptr);
  if (!thread) return;
  if (thread == GetCurrentThreadId()) {
    RestoreHere(e);
    return;
  }
  restoring = e;
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, RestoreOnItsThread, nullptr, thread);
  if (hook) {
    SendMessageTimeoutA(imeWindow, WM_NULL, IME_RESTORE_MARKER, 0, SMTO_ABORTIFHUNG, IME_RESTORE_TIMEOUT_MS, nullptr);
    UnhookWindowsHookEx(hook);
  }
  restoring = nullptr;
}

void StopIme() {
  ImeEntries* e = PublishedEntries();
  RestoreImeStatus(e);
  if (e && e->library) FreeLibrary(e->library);
  published = nullptr;
}
