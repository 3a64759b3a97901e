/* A host as an SDK user writes one: the installed header and helpers and the
 * guide's IME code (samples/ime_off.c), nothing else of the project.
 * tests/sdk/run.sh builds it in both bitnesses through each import library
 * (GNU ld with libtovanahook[64].dll.a; the platform compiler's conventions
 * with tovanahook[64].lib and an MSVC-compatible linker) and through the
 * CMake package (installed and unpacked from the ZIP), and runs each build
 * beside its DLL, the twin and the companions while two fresh sample targets
 * run: "Tovana Sample" of the host's own bitness and "Tovana Sample Other"
 * of the other one. One `PASS case` or `FAIL case: why` line per case; the
 * exit code is the number of failed cases.
 *
 * No C run-time: the platform-convention build links none. */
#include <windows.h>

#include "sample_protocol.h"
#include "tovanahook.h"
#include "tovanahook_helpers.h"

HHOOK TurnImeOff(HWND target); /* samples/ime_off.c */

/* The sample target of the other bitness, started by tests/sdk/run.sh. */
#define OTHER_TARGET_TITLE "Tovana Sample Other"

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
  rows[8].name = TOVANA_CAPTION_HOOK_EXPORT, rows[8].bound = (AnyFunction)&TovanaWindowCaptionHookProc;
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

/* ---- notifications from windows of both bitnesses ------------------------ */

static LONG notes;
static ULONG_PTR lastCode;

static LRESULT CALLBACK NoteProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const COPYDATASTRUCT* data = (const COPYDATASTRUCT*)lParam;
    lastCode = data ? data->dwData : 0;
    ++notes;
    return 1;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

/* A point on the face of the button, as the library lays it out: right of
 * the caption text, left of the arrow zone (the same formulas as the
 * reference host's --print-geometry). */
static POINT FacePoint(HWND window) {
  typedef UINT(WINAPI * DpiForWindowFn)(HWND);
  RECT r = {0, 0, 0, 0};
  POINT p;
  LONG style = GetWindowLongA(window, GWL_STYLE);
  int thick = (style & WS_THICKFRAME) != 0;
  int fx = GetSystemMetrics(thick ? SM_CXFRAME : SM_CXDLGFRAME);
  int fy = GetSystemMetrics(thick ? SM_CYFRAME : SM_CYDLGFRAME);
  int s = GetSystemMetrics(SM_CXSIZE);
  int buttons = fx + 2 + ((style & WS_SYSMENU) ? s : 0);
  int captionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
  DpiForWindowFn dpiForWindow =
      (DpiForWindowFn)(void (*)(void))GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow");
  int dpi = dpiForWindow ? (int)dpiForWindow(window) : 96;
  int height, right;
  if (dpi <= 0) dpi = 96;
  if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) buttons += 2 * s - 2;
  GetWindowRect(window, &r);
  height = (18 * dpi + 48) / 96;
  right = r.left + fx + ((r.right - r.left) - fx - buttons) - (2 * dpi + 48) / 96;
  p.x = right - (20 * dpi + 48) / 96 - 10;
  p.y = r.top + fy + (captionHeight - height) / 2 + height / 2;
  return p;
}

/* Hooks each target, clicks its red face as a real click reaches the
 * window's procedure, and waits for the notification: the library of the
 * target's bitness (the twin through the companion for the other one) sends
 * it to this host's window. */
static void NotificationsComeFromBothBitnesses(HWND own, HWND other) {
  WNDCLASSA c;
  HWND window;
  HWND targets[2];
  const char* names[2] = {"own bitness", "other bitness"};
  int i;
  Begin("notifications_come_from_windows_of_both_bitnesses");
  targets[0] = own;
  targets[1] = other;
  /* Field by field: the build without a C run-time has no memset. */
  c.style = 0;
  c.lpfnWndProc = NoteProc;
  c.cbClsExtra = 0;
  c.cbWndExtra = 0;
  c.hInstance = GetModuleHandleA(NULL);
  c.hIcon = NULL;
  c.hCursor = NULL;
  c.hbrBackground = NULL;
  c.lpszMenuName = NULL;
  c.lpszClassName = "SdkHostNotes";
  RegisterClassA(&c);
  window = CreateWindowExA(0, c.lpszClassName, "sdk host notes", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, c.hInstance,
                           NULL);
  Check(window != NULL, "no notification window");
  Check(other != NULL, "no sample target of the other bitness (\"" OTHER_TARGET_TITLE "\")");
  if (!window || !other) {
    End();
    return;
  }
  TovanaSetMainWindow(window);
  for (i = 0; i < 2; ++i) {
    HWND target = targets[i];
    POINT face;
    DWORD_PTR answer = 0;
    DWORD start;
    LONG before = notes;
    TovanaSetHookWindow(target, FALSE);
    if (!TovanaWaitForButton(target, TRUE, 15000)) {
      Say("  %s: no button within 15 s\r\n", names[i]);
      Check(0, "a target got no button");
      continue;
    }
    face = FacePoint(target);
    /* A click on the red face of a shared window: NOTIFY_STOP_SHARING,
     * sent while the target handles the click, so that it arrives here
     * during this send. */
    SendMessageTimeoutA(target, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(face.x, face.y), SMTO_ABORTIFHUNG, 10000,
                        &answer);
    start = GetTickCount();
    while (notes == before && GetTickCount() - start < 5000) {
      MSG m;
      MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
      while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    if (notes == before) {
      Say("  %s: no notification within 5 s of a click at %ld,%ld\r\n", names[i], face.x, face.y);
      Check(0, "a click on the face of a target's button notified nothing");
    } else if (lastCode != TOVANA_NOTIFY_STOP_SHARING) {
      Say("  %s: notification %lu, not NOTIFY_STOP_SHARING\r\n", names[i], (unsigned long)lastCode);
      Check(0, "a click on a red face gave the wrong notification");
    }
    TovanaUnHookWindow(target);
    if (!TovanaWaitForButton(target, FALSE, 5000)) {
      Say("  %s: the button stayed 5 s after unhooking\r\n", names[i]);
      Check(0, "a target kept its button");
    }
  }
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF);
  TovanaSetMainWindow(NULL);
  DestroyWindow(window);
  End();
}

static int Run(void) {
  HOOKPROC proc;
  HMODULE dll = NULL;
  char path[MAX_PATH];
  HWND target = FindWindowA(TARGET_MAIN_CLASS, TARGET_MAIN_TITLE);
  HWND other = FindWindowA(TARGET_MAIN_CLASS, OTHER_TARGET_TITLE);
  /* The module that holds the hook procedure is the library of this
   * program's bitness. */
  Begin("ime_hook_module_is_the_library_of_this_bitness");
  Check(TovanaGetImeHook(&proc, &dll) && proc && dll, "TovanaGetImeHook found no module");
  Check(dll == GetModuleHandleA(TOVANA_LIBRARY_FILE), "the hook procedure's module is not " TOVANA_LIBRARY_FILE);
  if (dll && GetModuleFileNameA(dll, path, MAX_PATH)) Say("  the hook procedure is in %s\r\n", path);
  End();
  if (!dll || !target) {
    Say("FAIL sdk_host: %s\r\n", dll ? "no sample target window" : TOVANA_LIBRARY_FILE " is not loaded");
    return failures + 1;
  }
  ExportsAreTheProceduresInTheDll(dll);
  ControlFunctionsAnswer();
  GuideImeCodeClosesTheTargetsIme(target);
  ButtonHelperAnswers(target);
  NotificationsComeFromBothBitnesses(target, other);
  return failures;
}

#ifdef SDK_HOST_NO_CRT
void __stdcall SdkHostStart(void) { ExitProcess((UINT)Run()); }
#else
int main(void) { return Run(); }
#endif
