// tovana-host.exe - the reference host: the smallest complete program that
// drives tovanahook.dll the way a screen-sharing application does. Read it
// top to bottom as the integration example; docs/INTEGRATION.md gives the
// same steps in prose.
//
//   tovana-host.exe (--title TEXT | --hwnd 0xHANDLE)... [--follow]
//                   [--state on|off|paused] [--ime-off] [--seconds N]
//                   [--until-notifications N] [--print-geometry]
//                   [--dll PATH] [--help]
//
// It hooks every window it is given, whichever bitness its process has: the
// library serves windows of the other bitness through its companion.
//
// Exit codes: 0 done, 2 bad option, 3 the library cannot be used, 4 no such
// window, 5 no window took the button.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tovanahook.h"
#include "tovanahook_companion.h"

// The library is loaded at run time rather than through its import library:
// a host that finds the wrong file (one of the other bitness, an older
// version, some other DLL of that name) can then say so instead of failing
// to start.
struct Library {
  HMODULE module;
  decltype(&TovanaGetButtonStateInfo) getButtonStateInfo;
  decltype(&TovanaSetGlobalScreenShareState) setGlobalScreenShareState;
  decltype(&TovanaSetHookHandle) setHookHandle;
  decltype(&TovanaSetHookHandleAndThread) setHookHandleAndThread;
  decltype(&TovanaSetHookWindow) setHookWindow;
  decltype(&TovanaSetMainWindow) setMainWindow;
  decltype(&TovanaUnHook) unHook;
  decltype(&TovanaUnHookWindow) unHookWindow;
  HOOKPROC captionHookProc;
  HOOKPROC imeHookProc;
};

enum { MAX_TARGETS = 8 };

// One window to hook: by title or by handle.
struct TargetOption {
  const char* title;
  HWND window;
};

struct Options {
  const char* dll = TOVANA_LIBRARY_FILE;
  TargetOption targets[MAX_TARGETS] = {};
  int targetCount = 0;
  bool follow = false;
  int state = -1;  // -1: leave the state that hooking sets (SHARING_ON)
  bool imeOff = false;
  DWORD runMs = INFINITE;  // --seconds, in milliseconds
  int untilNotifications = 0;  // 0: no limit
  bool printGeometry = false;
};

static HANDLE stopEvent;
static int notificationsSeen;
static int notificationsWanted;

static void Usage(FILE* out) {
  fputs("usage: tovana-host.exe (--title TEXT | --hwnd 0xHANDLE)... [options]\n"
        "  --title TEXT             hook the top-level window with exactly this title\n"
        "  --hwnd 0xHANDLE          hook this window\n"
        "                           (each may be given again, up to 8 windows in all)\n"
        "  --follow                 also give the button to windows the target's thread opens later\n"
        "  --state on|off|paused    publish this share state after hooking\n"
        "  --ime-off                close the target window's input method\n"
        "  --seconds N              stop after N seconds (default: at Ctrl+C)\n"
        "  --until-notifications N  stop after N notifications\n"
        "  --print-geometry         print where the button is on the screen\n"
        "  --dll PATH               the library to load (default " TOVANA_LIBRARY_FILE ")\n",
        out);
}

static int BadOption(const char* what, const char* arg) {
  fprintf(stderr, "tovana-host: %s%s%s\n", what, arg ? ": " : "", arg ? arg : "");
  Usage(stderr);
  return 2;
}

static bool ParseCount(const char* text, unsigned long* value) {
  char* end = nullptr;
  *value = strtoul(text, &end, 0);
  return text[0] && *end == 0;
}

static int ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long n = 0;
    bool takesValue = !strcmp(a, "--title") || !strcmp(a, "--hwnd") || !strcmp(a, "--state") ||
                      !strcmp(a, "--seconds") || !strcmp(a, "--until-notifications") || !strcmp(a, "--dll");
    if (takesValue && !next) return BadOption("missing value for", a);
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      Usage(stdout);
      exit(0);
    } else if (!strcmp(a, "--title") || !strcmp(a, "--hwnd")) {
      if (o->targetCount == MAX_TARGETS) return BadOption("more than 8 windows at", a);
      TargetOption& t = o->targets[o->targetCount++];
      if (!strcmp(a, "--title")) {
        t.title = next;
      } else {
        if (!ParseCount(next, &n) || n == 0) return BadOption("not a window handle", next);
        // Window handles are 32-bit values in both bitnesses.
        t.window = reinterpret_cast<HWND>(static_cast<INT_PTR>(static_cast<LONG>(n)));
      }
      ++i;
    } else if (!strcmp(a, "--state")) {
      if (!strcmp(next, "on")) o->state = TOVANA_SHARING_ON;
      else if (!strcmp(next, "off")) o->state = TOVANA_SHARING_OFF;
      else if (!strcmp(next, "paused")) o->state = TOVANA_SHARING_PAUSED;
      else return BadOption("--state takes on, off or paused, not", next);
      ++i;
    } else if (!strcmp(a, "--seconds")) {
      if (!ParseCount(next, &n) || n == 0 || n > 86400) return BadOption("not a number of seconds", next);
      o->runMs = n * 1000;
      ++i;
    } else if (!strcmp(a, "--until-notifications")) {
      if (!ParseCount(next, &n) || n == 0 || n > 1000000) return BadOption("not a count", next);
      o->untilNotifications = static_cast<int>(n);
      ++i;
    } else if (!strcmp(a, "--dll")) {
      o->dll = argv[++i];
    } else if (!strcmp(a, "--follow")) {
      o->follow = true;
    } else if (!strcmp(a, "--ime-off")) {
      o->imeOff = true;
    } else if (!strcmp(a, "--print-geometry")) {
      o->printGeometry = true;
    } else {
      return BadOption("unknown option", a);
    }
  }
  if (o->targetCount == 0)
    return BadOption("give the window to hook: exactly one of --title and --hwnd for each", nullptr);
  return 0;
}

// The platform's own words for an error code, on one line.
static void ErrorText(DWORD error, char* out, DWORD size) {
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, out, size,
                           nullptr);
  while (n > 0 && (out[n - 1] == '\r' || out[n - 1] == '\n' || out[n - 1] == ' ' || out[n - 1] == '.')) --n;
  if (n == 0) lstrcpynA(out, "no description", static_cast<int>(size));
  else out[n] = 0;
}

// A window handle for printing: a 32-bit value in both bitnesses.
static unsigned long HandleNumber(HWND window) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window));
}

static bool LoadLibraryExports(const char* path, Library* lib) {
  // No "insert the disk" dialog for a path on a missing drive.
  UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  lib->module = LoadLibraryA(path);
  DWORD error = GetLastError();
  SetErrorMode(mode);
  if (!lib->module) {
    char text[256];
    ErrorText(error, text, sizeof text);
    fprintf(stderr, "tovana-host: cannot load %s: error %lu: %s%s\n", path, error, text,
            error == ERROR_BAD_EXE_FORMAT ? " (a library of the other bitness: this host loads " TOVANA_LIBRARY_FILE ")" : "");
    return false;
  }
  // By name, as the definition file exports them: the control functions are
  // plain cdecl names, the caption hook procedure keeps its stdcall name
  // (undecorated on x86-64).
  struct Export {
    const char* name;
    FARPROC* slot;
  } exports[] = {
      {"TovanaGetButtonStateInfo", reinterpret_cast<FARPROC*>(&lib->getButtonStateInfo)},
      {"TovanaSetGlobalScreenShareState", reinterpret_cast<FARPROC*>(&lib->setGlobalScreenShareState)},
      {"TovanaSetHookHandle", reinterpret_cast<FARPROC*>(&lib->setHookHandle)},
      {"TovanaSetHookHandleAndThread", reinterpret_cast<FARPROC*>(&lib->setHookHandleAndThread)},
      {"TovanaSetHookWindow", reinterpret_cast<FARPROC*>(&lib->setHookWindow)},
      {"TovanaSetMainWindow", reinterpret_cast<FARPROC*>(&lib->setMainWindow)},
      {"TovanaUnHook", reinterpret_cast<FARPROC*>(&lib->unHook)},
      {"TovanaUnHookWindow", reinterpret_cast<FARPROC*>(&lib->unHookWindow)},
      {TOVANA_CAPTION_HOOK_EXPORT, reinterpret_cast<FARPROC*>(&lib->captionHookProc)},
      {"TovanaWindowHookProc", reinterpret_cast<FARPROC*>(&lib->imeHookProc)},
  };
  for (const Export& e : exports) {
    *e.slot = GetProcAddress(lib->module, e.name);
    if (!*e.slot) {
      fprintf(stderr, "tovana-host: %s has no export %s: not the library this host was written for\n", path, e.name);
      FreeLibrary(lib->module);
      return false;
    }
  }
  return true;
}

static const char* CodeName(ULONG_PTR code) {
  switch (code) {
    case TOVANA_NOTIFY_HELP: return "NOTIFY_HELP";
    case TOVANA_NOTIFY_STOP_WINDOW: return "NOTIFY_STOP_WINDOW";
    case TOVANA_NOTIFY_START_WINDOW: return "NOTIFY_START_WINDOW";
    case TOVANA_NOTIFY_PAUSE: return "NOTIFY_PAUSE";
    case TOVANA_NOTIFY_RESUME: return "NOTIFY_RESUME";
    case TOVANA_NOTIFY_STOP_SHARING: return "NOTIFY_STOP_SHARING";
    case TOVANA_NOTIFY_CHOOSE_WINDOW: return "NOTIFY_CHOOSE_WINDOW";
    default: return "NOTIFY_UNKNOWN";
  }
}

// Titles are read as UTF-16 and printed as UTF-8, so that a title outside
// the ANSI code page still reads correctly in a log.
static void TitleOf(HWND window, char* out, int size) {
  WCHAR wide[256];
  if (!window || GetWindowTextW(window, wide, 256) == 0 ||
      WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, size, nullptr, nullptr) == 0)
    lstrcpynA(out, "(none)", size);
}

// The target's user-interface thread waits for this answer (for at most
// TOVANA_NOTIFY_TIMEOUT_MS), so a real host only records the event here and
// does its slow work (showing a window picker, stopping a capture) later.
static LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return DefWindowProcA(window, message, wParam, lParam);
  const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  HWND concerned = reinterpret_cast<HWND>(wParam);
  char title[512];
  TitleOf(concerned, title, sizeof title);
  printf("notification %s (%lu) window 0x%08lX \"%s\"\n", CodeName(data->dwData),
         static_cast<unsigned long>(data->dwData), static_cast<unsigned long>(wParam), title);
  fflush(stdout);
  ++notificationsSeen;
  if (notificationsWanted && notificationsSeen >= notificationsWanted) SetEvent(stopEvent);
  return TRUE;
}

static BOOL WINAPI OnConsoleControl(DWORD) {
  // Runs on a thread of its own: only signal the main loop, which unhooks.
  SetEvent(stopEvent);
  return TRUE;
}

// The same formulas as the library's own layout, so that a script can click
// the button's face and arrow. The button's left edge depends on the caption
// text as measured inside the target process, so only the right end, which
// holds the arrow, is fixed here.
static void PrintGeometry(HWND window) {
  RECT r;
  if (!GetWindowRect(window, &r)) return;
  LONG style = GetWindowLongA(window, GWL_STYLE);
  bool thick = (style & WS_THICKFRAME) != 0;
  int fx = GetSystemMetrics(thick ? SM_CXFRAME : SM_CXDLGFRAME);
  int fy = GetSystemMetrics(thick ? SM_CYFRAME : SM_CYDLGFRAME);
  int s = GetSystemMetrics(SM_CXSIZE);
  int buttons = fx + 2 + ((style & WS_SYSMENU) ? s : 0);
  if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) buttons += 2 * s - 2;
  else if (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_CONTEXTHELP) buttons += s;
  int captionWidth = (r.right - r.left) - fx - buttons;
  int captionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
  // The button's sizes grow with the window's display scale (dpi / 96),
  // rounded. Looked up at run time, as the library does: older platforms
  // lack the function, and there 96 is assumed (the guide builds this host
  // without GDI32, so the screen's scale is not read).
  typedef UINT(WINAPI * DpiForWindowFn)(HWND);
  FARPROC found = GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow");
  DpiForWindowFn dpiForWindow = reinterpret_cast<DpiForWindowFn>(reinterpret_cast<void (*)()>(found));
  int dpi = dpiForWindow ? static_cast<int>(dpiForWindow(window)) : 0;
  if (dpi <= 0) dpi = 96;
  auto scaled = [dpi](int pixels) { return (pixels * dpi + 48) / 96; };
  const int buttonHeight = scaled(18), margin = scaled(2), arrowZone = scaled(20);
  int right = r.left + fx + captionWidth - margin;
  int top = r.top + fy + (captionHeight - buttonHeight) / 2;
  int middle = top + buttonHeight / 2;
  // The colour sample sits in the arrow zone's first column: the face's fill,
  // never covered by the caption text or by the arrow bitmap.
  printf("geometry hwnd=0x%08lX window=%ld,%ld,%ld,%ld button_right=%d button_top=%d button_bottom=%d "
         "face=%d,%d arrow=%d,%d sample=%d,%d titlebar_height=%d\n",
         HandleNumber(window), r.left, r.top, r.right, r.bottom, right, top, top + buttonHeight,
         right - arrowZone - 16, middle, right - arrowZone / 2, middle, right - arrowZone, middle,
         fy + captionHeight + 1);
  fflush(stdout);
}

// Hooking returns before the target has acted: the caption hook runs after
// the request was answered. Ask the window itself until it says it runs the
// library's procedure.
static bool WaitSubclassed(HWND window, DWORD ms) {
  DWORD start = GetTickCount();
  do {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(window, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0, SMTO_ABORTIFHUNG, 1000, &answer) &&
        answer == 1)
      return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  } while (GetTickCount() - start < ms);
  return false;
}

// Also stops when the target windows have gone away: there is nothing left
// to share.
static void RunUntilStopped(DWORD ms, const HWND* targets, int count) {
  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    if (ms != INFINITE && elapsed >= ms) return;
    bool any = false;
    for (int i = 0; i < count; ++i) any = any || IsWindow(targets[i]);
    if (!any) {
      printf("the target window%s gone\n", count == 1 ? " is" : "s are");
      return;
    }
    DWORD wait = ms == INFINITE ? 500 : ms - elapsed;
    if (wait > 500) wait = 500;
    // The notifications are sent messages: they are delivered while this
    // thread waits here or peeks, so the loop must never block elsewhere.
    DWORD r = MsgWaitForMultipleObjects(1, &stopEvent, FALSE, wait, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
}

int main(int argc, char** argv) {
  Options o;
  if (int bad = ParseOptions(argc, argv, &o)) return bad;
  HWND targets[MAX_TARGETS] = {};
  for (int i = 0; i < o.targetCount; ++i) {
    const TargetOption& t = o.targets[i];
    targets[i] = t.title ? FindWindowA(nullptr, t.title) : t.window;
    if (!targets[i] || !IsWindow(targets[i])) {
      if (t.title) fprintf(stderr, "tovana-host: no top-level window titled \"%s\"\n", t.title);
      else fprintf(stderr, "tovana-host: 0x%08lX names no window\n", HandleNumber(t.window));
      return 4;
    }
  }
  Library lib;
  if (!LoadLibraryExports(o.dll, &lib)) return 3;

  // 1. The window that receives the notifications. A message-only window is
  //    enough: the library only ever sends WM_COPYDATA to it.
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  notificationsWanted = o.untilNotifications;
  WNDCLASSA c = {};
  c.lpfnWndProc = NotifyProc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = "TovanaHostNotify";
  RegisterClassA(&c);
  HWND notify = CreateWindowExA(0, c.lpszClassName, "Tovana Host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                c.hInstance, nullptr);
  // The main window is one value for every process of this DLL file: a
  // window that is replaced and still exists is another host's, which gets no
  // notification while this one runs.
  HWND otherHost = lib.setMainWindow(notify);
  if (otherHost && !IsWindow(otherHost)) otherHost = nullptr;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  printf("library %s loaded, notifications go to 0x%08lX\n", o.dll, HandleNumber(notify));
  if (otherHost)
    fprintf(stderr,
            "tovana-host: warning: another host's window 0x%08lX was receiving the notifications; it gets none "
            "until this host ends, and its windows lose their buttons if this one sets the state off\n",
            HandleNumber(otherHost));

  // 2. The buttons, the same call for a window of either bitness. Hooking
  //    stores SHARING_ON, so any other state is published afterwards.
  bool hooked[MAX_TARGETS] = {};
  int hookedCount = 0;
  for (int i = 0; i < o.targetCount; ++i) {
    char title[512];
    TitleOf(targets[i], title, sizeof title);
    lib.setHookWindow(targets[i], o.follow);
    hooked[i] = WaitSubclassed(targets[i], 3000);
    if (hooked[i]) {
      ++hookedCount;
      printf("hooked 0x%08lX \"%s\"%s\n", HandleNumber(targets[i]), title, o.follow ? " (follow)" : "");
    } else {
      fprintf(stderr,
              "tovana-host: 0x%08lX \"%s\" did not take the button (it needs a caption, no tool-window style, "
              "a title that is not empty and does not start with '#'; for a window of the other bitness, the "
              "companion and the library of that bitness beside %s)\n",
              HandleNumber(targets[i]), title, o.dll);
    }
  }
  // Follow mode may still catch the threads' other windows.
  if (hookedCount == 0 && !o.follow) {
    lib.setMainWindow(IsWindow(otherHost) ? otherHost : nullptr);
    FreeLibrary(lib.module);
    return 5;
  }
  fflush(stdout);
  if (o.state >= 0) {
    lib.setGlobalScreenShareState(o.state);
    printf("share state %d\n", o.state);
  }
  if (o.printGeometry)
    for (int i = 0; i < o.targetCount; ++i)
      if (hooked[i]) PrintGeometry(targets[i]);

  // 3. The input method: the IME hook must run on the target window's thread
  //    (TovanaInstallImeHook puts it there, through the companion for a
  //    window of the other bitness), and it sees only retrieved (posted)
  //    messages, hence PostMessage.
  TovanaImeHook imeHooks[MAX_TARGETS] = {};
  if (o.imeOff) {
    for (int i = 0; i < o.targetCount; ++i) {
      if (!TovanaInstallImeHook(targets[i], &imeHooks[i]))
        fprintf(stderr, "tovana-host: the IME hook could not be installed for 0x%08lX\n", HandleNumber(targets[i]));
      else if (!imeHooks[i].remote)
        lib.setHookHandle(imeHooks[i].hook);
      PostMessageA(targets[i], TOVANA_IME_COMMAND_MESSAGE, TOVANA_IME_OFF, TOVANA_IME_COMMAND_MARKER);
      printf("IME command posted to 0x%08lX%s\n", HandleNumber(targets[i]), imeHooks[i].hook ? "" : " without a hook");
    }
  }
  fflush(stdout);

  RunUntilStopped(o.runMs, targets, o.targetCount);

  // 4. Clean up in the reverse order. Unhooking takes the buttons off these
  //    windows; SHARING_OFF makes any window that follow mode captured let go
  //    at its next message; without a main window late notifications are
  //    dropped instead of being sent to a window that is about to vanish.
  //    With another host still there, its window gets the notifications back,
  //    and the state stays on: SHARING_OFF would take its buttons off too.
  for (int i = 0; i < o.targetCount; ++i)
    if (IsWindow(targets[i])) lib.unHookWindow(targets[i]);
  for (TovanaImeHook& h : imeHooks) TovanaRemoveImeHook(&h);
  if (otherHost && IsWindow(otherHost)) {
    lib.setMainWindow(otherHost);
    printf("notifications go to the other host's window 0x%08lX again\n", HandleNumber(otherHost));
  } else {
    lib.setGlobalScreenShareState(TOVANA_SHARING_OFF);
    lib.setMainWindow(nullptr);
  }
  printf("unhooked after %d notification%s\n", notificationsSeen, notificationsSeen == 1 ? "" : "s");
  fflush(stdout);
  DestroyWindow(notify);
  FreeLibrary(lib.module);
  return 0;
}
