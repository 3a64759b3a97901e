/* A host as an SDK user writes one: the installed header and helpers and the
 * guide's IME code (samples/ime_off.c), nothing else of the project.
 * tests/sdk/run.sh builds it through each import library (GNU ld with
 * libtovanahook.dll.a; the platform compiler's conventions with
 * tovanahook.lib and an MSVC-compatible linker) and through the CMake
 * package, and runs each build beside its DLL while a fresh sample target
 * runs. One `PASS case` or `FAIL case: why` line per case; the exit code is
 * the number of failed cases.
 *
 * No C run-time: the platform-convention build links none. */
#include <windows.h>

#include "sample_protocol.h"
#include "tovanahook.h"
#include "tovanahook_helpers.h"

HHOOK TurnImeOff(HWND target); /* samples/ime_off.c */

static int failures;
static int caseFailed;
static const char* caseName;

static void Say(const char* format, ...) {
  char line[1024];
  DWORD written = 0;
  va_list args;
  int n;
  va_start(args, format);
  n = wvsprintfA(line, format, args);
  va_end(args);
  if (n > 0) WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)n, &written, NULL);
}

static void Begin(const char* name) {
  caseName = name;
  caseFailed = 0;
}

/* Reports the first failure of a case only: the later ones follow from it. */
static void Check(int ok, const char* what) {
  if (ok || caseFailed) return;
  caseFailed = 1;
  ++failures;
  Say("FAIL %s: %s\r\n", caseName, what);
}

static void End(void) {
  if (!caseFailed) Say("PASS %s\r\n", caseName);
}

static UINT QueryMessage(void) { return RegisterWindowMessageA(TARGET_QUERY_MESSAGE); }

/* The target's answer to one of its queries, or -999 when it gave none. */
static LRESULT Ask(HWND target, WPARAM query, LPARAM arg) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(target, QueryMessage(), query, arg, SMTO_ABORTIFHUNG, 5000, &answer)) return -999;
  return (LRESULT)answer;
}

/* Polls the target's IME open status until it is `want`, for at most ms. */
static int ImeStatusBecomes(HWND target, LRESULT want, DWORD ms) {
  DWORD start = GetTickCount();
  for (;;) {
    if (Ask(target, QUERY_IME_OPEN_STATUS, (LPARAM)target) == want) return 1;
    if (GetTickCount() - start >= ms) return 0;
    Sleep(20);
  }
}

static int Alive(HWND target, DWORD ms) {
  DWORD_PTR answer = 0;
  return SendMessageTimeoutA(target, QueryMessage(), QUERY_ALIVE, 0, SMTO_ABORTIFHUNG, ms, &answer) && answer == 1;
}

/* The folder part of a path, cut in place. */
static void CutToFolder(char* path) {
  char* last = path;
  char* p;
  for (p = path; *p; ++p)
    if (*p == '\\') last = p;
  *last = 0;
}

typedef void (*AnyFunction)(void);
struct BoundExport {
  const char* name;
  AnyFunction bound;
};

/* Every export as this program's compiler and linker bound it is the
 * procedure in the DLL that GetProcAddress finds under the export's name.
 * Without dllimport an address taken here would be an import stub inside this
 * program, and a hook installed with it would run whatever code sits at that
 * address in the target. */
static void ExportsAreTheProceduresInTheDll(HMODULE dll) {
  struct BoundExport rows[10];
  char dllPath[MAX_PATH], ownPath[MAX_PATH];
  int i;
  rows[0].name = "TovanaGetButtonStateInfo", rows[0].bound = (AnyFunction)&TovanaGetButtonStateInfo;
  rows[1].name = "TovanaSetGlobalScreenShareState", rows[1].bound = (AnyFunction)&TovanaSetGlobalScreenShareState;
  rows[2].name = "TovanaSetHookHandle", rows[2].bound = (AnyFunction)&TovanaSetHookHandle;
  rows[3].name = "TovanaSetHookHandleAndThread", rows[3].bound = (AnyFunction)&TovanaSetHookHandleAndThread;
  rows[4].name = "TovanaSetHookWindow", rows[4].bound = (AnyFunction)&TovanaSetHookWindow;
  rows[5].name = "TovanaSetMainWindow", rows[5].bound = (AnyFunction)&TovanaSetMainWindow;
  rows[6].name = "TovanaUnHook", rows[6].bound = (AnyFunction)&TovanaUnHook;
  rows[7].name = "TovanaUnHookWindow", rows[7].bound = (AnyFunction)&TovanaUnHookWindow;
  rows[8].name = "_TovanaWindowCaptionHookProc@12", rows[8].bound = (AnyFunction)&TovanaWindowCaptionHookProc;
  rows[9].name = "TovanaWindowHookProc", rows[9].bound = (AnyFunction)&TovanaWindowHookProc;
  Begin("exports_are_the_procedures_in_the_dll");
  for (i = 0; i < 10; ++i) {
    AnyFunction exported = (AnyFunction)GetProcAddress(dll, rows[i].name);
    if (exported == NULL || exported != rows[i].bound) {
      Say("  %s: bound to %p, the DLL's export is %p\r\n", rows[i].name, (void*)rows[i].bound, (void*)exported);
      Check(0, "an export is not bound to the DLL's procedure");
    }
  }
  /* The DLL beside this program, as a host ships it, not some other copy. */
  Check(GetModuleFileNameA(dll, dllPath, MAX_PATH) && GetModuleFileNameA(NULL, ownPath, MAX_PATH), "no module paths");
  CutToFolder(dllPath);
  CutToFolder(ownPath);
  if (lstrcmpiA(dllPath, ownPath) != 0) Say("  the DLL is in %s, this program in %s\r\n", dllPath, ownPath);
  Check(lstrcmpiA(dllPath, ownPath) == 0, "the DLL loaded is not the one beside this program");
  End();
}

/* What the host's calls return, called through this build's bindings. */
static void ControlFunctionsAnswer(void) {
  HWND window = CreateWindowExA(0, "STATIC", "sdk host", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
  HWND before;
  HHOOK fake = (HHOOK)(ULONG_PTR)0x1234;
  Begin("control_functions_answer");
  Check(window != NULL, "no window");
  Check(TovanaGetButtonStateInfo() == 0, "TovanaGetButtonStateInfo is not 0");
  Check(TovanaSetGlobalScreenShareState(TOVANA_SHARING_PAUSED) == TOVANA_SHARING_PAUSED,
        "TovanaSetGlobalScreenShareState does not return the state");
  before = TovanaSetMainWindow(window);
  Check(TovanaSetMainWindow(before) == window, "TovanaSetMainWindow does not return the window it replaced");
  Check(TovanaSetHookHandle(fake) == fake, "TovanaSetHookHandle does not return the handle");
  TovanaSetHookHandle(NULL);
  /* A handle that names no window: no hook, no request, 0. */
  Check(TovanaSetHookWindow((HWND)(ULONG_PTR)0x7FFF0, FALSE) == 0, "TovanaSetHookWindow of no window is not 0");
  Check(TovanaUnHookWindow((HWND)(ULONG_PTR)0x7FFF0) == 0, "TovanaUnHookWindow of no window is not 0");
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF);
  DestroyWindow(window);
  End();
}

/* The guide's code, across processes: the target's IME, open before, is
 * closed by the hook procedure running in the target. */
static void GuideImeCodeClosesTheTargetsIme(HWND target) {
  HHOOK hook;
  Begin("guide_ime_code_closes_the_targets_ime");
  Check(Ask(target, QUERY_IME_STATUS_TO_SET, 1) == 1, "the target does not answer");
  Check(Ask(target, QUERY_IME_SET_STATUS, (LPARAM)target) == 1, "the target's IME cannot be opened");
  hook = TurnImeOff(target);
  Check(hook != NULL, "TurnImeOff installed no hook");
  if (!ImeStatusBecomes(target, 0, 5000)) {
    Say("  open status still %d after 5 s\r\n", (int)Ask(target, QUERY_IME_OPEN_STATUS, (LPARAM)target));
    Check(0, "the target's IME stayed open");
  }
  if (hook) UnhookWindowsHookEx(hook);
  End();
}

static void ButtonHelperAnswers(HWND target) {
  DWORD start, spent;
  Begin("button_helper_tells_hooked_from_released");
  Check(!TovanaHasButton((HWND)(ULONG_PTR)0x7FFF0, 1000), "a handle that names no window has a button");
  Check(!TovanaHasButton(HWND_BROADCAST, 1000), "HWND_BROADCAST has a button");
  Check(!TovanaHasButton(target, 1000), "the target has a button before it was hooked");
  TovanaSetHookWindow(target, FALSE);
  Check(TovanaWaitForButton(target, TRUE, 5000), "no button within 5 s of hooking");
  Check(TovanaHasButton(target, 1000), "the hooked target has no button");
  TovanaUnHookWindow(target);
  Check(TovanaWaitForButton(target, FALSE, 5000), "the button stayed 5 s after unhooking");
  Check(!TovanaHasButton(target, 1000), "the released target still has a button");
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF);
  End();

  /* A target whose thread sleeps: each query ends at its bound. */
  Begin("button_helper_is_bounded_on_a_hung_window");
  PostMessageA(target, RegisterWindowMessageA(TARGET_COMMAND_MESSAGE), TARGET_HANG, 3000);
  start = GetTickCount();
  while (Alive(target, 100) && GetTickCount() - start < 3000) Sleep(10);
  start = GetTickCount();
  Check(!TovanaHasButton(target, 300), "a sleeping window has a button");
  spent = GetTickCount() - start;
  if (spent > 1000) Say("  TovanaHasButton took %lu ms with a bound of 300\r\n", spent);
  Check(spent <= 1000, "TovanaHasButton waited past its bound");
  start = GetTickCount();
  Check(!TovanaWaitForButton(target, TRUE, 500), "a sleeping window got a button");
  spent = GetTickCount() - start;
  if (spent > 1200) Say("  TovanaWaitForButton took %lu ms with a bound of 500\r\n", spent);
  Check(spent <= 1200, "TovanaWaitForButton waited past its bound");
  Check(Alive(target, 6000), "the target did not wake");
  End();
}

static int Run(void) {
  HMODULE dll = GetModuleHandleA("tovanahook.dll");
  HWND target = FindWindowA(TARGET_MAIN_CLASS, TARGET_MAIN_TITLE);
  if (!dll || !target) {
    Say("FAIL sdk_host: %s\r\n", dll ? "no sample target window" : "tovanahook.dll is not loaded");
    return 1;
  }
  ExportsAreTheProceduresInTheDll(dll);
  ControlFunctionsAnswer();
  GuideImeCodeClosesTheTargetsIme(target);
  ButtonHelperAnswers(target);
  return failures;
}

#ifdef SDK_HOST_NO_CRT
void __stdcall SdkHostStart(void) { ExitProcess((UINT)Run()); }
#else
int main(void) { return Run(); }
#endif
