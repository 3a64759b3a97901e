// Closes a window's IME when the host asks, remembering the open status found
// the first time so that detach can give it back.
#include "ime.h"

#include "../module/module.h"

typedef HANDLE(WINAPI* ImmGetContextFn)(HWND);
typedef BOOL(WINAPI* ImmGetOpenStatusFn)(HANDLE);
typedef BOOL(WINAPI* ImmSetOpenStatusFn)(HANDLE, BOOL);

static HMODULE imeLibrary;
static ImmGetContextFn immGetContext;
static ImmGetOpenStatusFn immGetOpenStatus;
static ImmSetOpenStatusFn immSetOpenStatus;
static bool imeReady;
static LONG savedImeStatus = -1;
static HWND imeWindow;

// Two hooked threads of one process may meet their first IME command at the
// same moment: the load is done by one at a time, and the status is saved by
// whichever comes first (a compare-and-swap on the "nothing saved" value).
static volatile LONG imeLoading;

void StartIme() {
  immGetContext = nullptr;
  immGetOpenStatus = nullptr;
  immSetOpenStatus = nullptr;
  imeLibrary = nullptr;
  imeReady = false;
  savedImeStatus = -1;
  imeWindow = nullptr;
}

static void LoadIme() {
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  imeLibrary = LoadLibraryA("imm32.dll");
  SetErrorMode(previous);
  if (!imeLibrary) return;
  immGetContext = ProcAs<ImmGetContextFn>(GetProcAddress(imeLibrary, "ImmGetContext"));
  immGetOpenStatus = ProcAs<ImmGetOpenStatusFn>(GetProcAddress(imeLibrary, "ImmGetOpenStatus"));
  immSetOpenStatus = ProcAs<ImmSetOpenStatusFn>(GetProcAddress(imeLibrary, "ImmSetOpenStatus"));
  imeReady = immGetContext && immGetOpenStatus && immSetOpenStatus;
}

static bool EntryPointsUnknown() { return !immGetContext && !immGetOpenStatus && !immSetOpenStatus; }

static void HandleImeCommand(const MSG* m) {
  if (EntryPointsUnknown()) {
    while (InterlockedExchange(&imeLoading, 1)) Sleep(0);
    // A library loaded by an attempt whose lookups all failed is released
    // before the next attempt, so that retries do not pile up references.
    if (EntryPointsUnknown()) {
      if (imeLibrary) {
        FreeLibrary(imeLibrary);
        imeLibrary = nullptr;
      }
      LoadIme();
    }
    InterlockedExchange(&imeLoading, 0);
    if (!imeReady) return;
  } else if (!imeReady) {
    return;
  }
  if (m->wParam != TOVANA_IME_OFF) return;
  HANDLE context = immGetContext(m->hwnd);
  if (!context) return;
  if (savedImeStatus == -1)
    InterlockedCompareExchange(&savedImeStatus, immGetOpenStatus(context) & 0xF, -1);
  immSetOpenStatus(context, FALSE);
  imeWindow = m->hwnd;
}

extern "C" LRESULT CALLBACK TovanaWindowHookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code > 0) return 0;
  if (code < 0) return nextHook ? CallNextHookEx(nextHook, code, wParam, lParam) : 0;
  const MSG* m = reinterpret_cast<const MSG*>(lParam);
  if (!m || m->message != TOVANA_IME_COMMAND_MESSAGE || static_cast<DWORD>(m->lParam) != TOVANA_IME_COMMAND_MARKER)
    return nextHook ? CallNextHookEx(nextHook, 0, wParam, lParam) : 0;
  HandleImeCommand(m);
  return 0;
}

// Runs before the library is released: it calls into it.
static void RestoreImeStatus() {
  if (savedImeStatus == -1 || !imeReady) return;
  HANDLE context = immGetContext(imeWindow);
  if (!context) return;
  immSetOpenStatus(context, savedImeStatus != 0);
}

void StopIme() {
  RestoreImeStatus();
  if (imeLibrary) {
    FreeLibrary(imeLibrary);
    imeLibrary = nullptr;
  }
}
