// A stand-in host for the Wine tests that drive the caption button in another
// process.
//
//   TestHost host;
//   REQUIRE(StartHost(&host));                  // notification window, own thread
//   TovanaSetMainWindow(host.window);
//   TestTarget target;
//   REQUIRE(StartTarget(&target, "--all"));     // tovana-target.exe from this folder
//   REQUIRE(HookAndWait(target.main));          // captured: answers WM_NULL/102 with 1
//   ... act ...
//   WaitNotes(&host, 1, 3000);                  // then check what came
//   CHECK_NOTE_TABLE(&host, kStopSharing, target.main);
//   StopTarget(&target); StopHost(&host);
//
// or, all in one and stopped by its destructor:
//
//   HostSession s;
//   REQUIRE(s.Start());                         // host, target, main window captured and active
//   REQUIRE(ClickAt(ButtonPoint(s.button, 10, 9)));
//   WaitNotes(&s.host, 1, 3000);
//   CHECK_NOTE_TABLE(&s.host, kStopSharing, s.window);
//
// The host window lives on a thread of its own, so a target's synchronous
// WM_COPYDATA is answered at once whatever the test thread is doing (waiting
// in SendInput, in a blocking SendMessage, or checking pixels). It is a
// message-only window: it covers nothing on the screen that a test reads.
//
// ExpectedButton recomputes the button's place from the window rectangle and
// the system metrics alone, with the caption button's own formulas written
// out again here; it shares no code with the library, so a fault in the
// library's geometry shows as a difference.
//
// target_queries.h adds the sample target's queries and commands, and the
// windows' message logs, checked as tables with CHECK_SEQUENCE (sequence.h)
// as the notifications are with CHECK_NOTE_TABLE.
#ifndef TOVANAHOOK_HOST_FIXTURE_H
#define TOVANAHOOK_HOST_FIXTURE_H

#include "outside.h"
#include "testlib.h"
#include "tovanahook.h"
#include "../../samples/sample_protocol.h"

#include <tlhelp32.h>

#include <initializer_list>
#include <vector>

// A window class of this program, with an icon: an icon-less class can
// deadlock Wine's loader lock. Fails harmlessly when registered before.
inline void RegisterIconClass(const char* name, WNDPROC proc, HCURSOR cursor = NULL, HBRUSH background = NULL) {
  WNDCLASSA c = {};
  c.lpfnWndProc = proc;
  c.hInstance = GetModuleHandleA(NULL);
  c.hIcon = LoadIconA(NULL, IDI_APPLICATION);
  c.hCursor = cursor;
  c.hbrBackground = background;
  c.lpszClassName = name;
  RegisterClassA(&c);
}

// TOVANA_SOAK_SCALE (tools/soak.sh), 1 when unset, at most `most`.
inline int SoakScale(int most) {
  char v[16];
  DWORD n = GetEnvironmentVariableA("TOVANA_SOAK_SCALE", v, sizeof v);
  int s = (n > 0 && n < sizeof v) ? atoi(v) : 1;
  return s < 1 ? 1 : s > most ? most : s;
}

// A handle that named a window of this program (of the class `className`,
// registered here) and names none any more.
inline HWND DestroyedWindow(const char* className) {
  RegisterIconClass(className, DefWindowProcA);
  HWND w = CreateWindowExA(0, className, "Tovana Gone", WS_OVERLAPPEDWINDOW, 900, 800, 300, 120, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
  if (w) DestroyWindow(w);
  return w;
}

// ---- the host's notification window -----------------------------------------

// One WM_COPYDATA as the host received it.
struct HostNote {
  DWORD code;       // COPYDATASTRUCT.dwData
  HWND window;      // wParam
  DWORD cbData;
  const void* lpData;
  DWORD probed;     // what the host's probe returned, 0 without one
};

// Runs on the host thread while the target waits for the answer to a
// notification: it can look at the target at that moment (or stall, to play
// a host that does not answer).
typedef DWORD (*NoteProbe)(const HostNote* note, void* context);

enum { kMaxHostNotes = 64 };

struct TestHost {
  HWND window;  // hand this to TovanaSetMainWindow
  HANDLE thread;
  HANDLE ready;
  CRITICAL_SECTION lock;
  HostNote notes[kMaxHostNotes];
  volatile LONG count;  // may exceed kMaxHostNotes; only the first are kept
  NoteProbe volatile probe;
  void* volatile probeContext;
};

inline LRESULT CALLBACK HostWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COPYDATA) {
    TestHost* host = reinterpret_cast<TestHost*>(GetWindowLongPtrA(w, GWLP_USERDATA));
    const COPYDATASTRUCT* record = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (host && record) {
      HostNote note = {static_cast<DWORD>(record->dwData), reinterpret_cast<HWND>(wp), record->cbData,
                       record->lpData, 0};
      NoteProbe probe = host->probe;
      if (probe) note.probed = probe(&note, host->probeContext);
      // Counted only when complete, so a waiter never sees a half-filled note.
      EnterCriticalSection(&host->lock);
      LONG i = host->count;
      if (i < kMaxHostNotes) host->notes[i] = note;
      InterlockedIncrement(&host->count);
      LeaveCriticalSection(&host->lock);
    }
    return TRUE;
  }
  if (m == WM_CLOSE) {
    DestroyWindow(w);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

inline DWORD WINAPI HostThread(void* arg) {
  TestHost* host = static_cast<TestHost*>(arg);
  RegisterIconClass("TovanaTestHost", HostWindowProc);
  host->window = CreateWindowExA(0, "TovanaTestHost", "Tovana Test Host", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                 GetModuleHandleA(NULL), NULL);
  if (host->window) SetWindowLongPtrA(host->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
  SetEvent(host->ready);
  if (!host->window) return 1;
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

inline bool StartHost(TestHost* host) {
  ZeroMemory(host, sizeof *host);
  InitializeCriticalSection(&host->lock);
  host->ready = CreateEventA(NULL, TRUE, FALSE, NULL);
  host->thread = CreateThread(NULL, 0, HostThread, host, 0, NULL);
  if (!host->thread) return false;
  WaitForSingleObject(host->ready, 5000);
  return host->window != NULL;
}

// Also clears mainWindow when it still names this host (and leaves it alone
// otherwise), so that no later notification is sent to a window that is gone.
inline void StopHost(TestHost* host) {
  if (!host->ready) return;  // never started
  if (host->window) {
    HWND previous = TovanaSetMainWindow(NULL);
    if (previous != host->window) TovanaSetMainWindow(previous);  // someone else's: put it back
  }
  if (host->window) PostMessageA(host->window, WM_CLOSE, 0, 0);
  if (host->thread) {
    if (WaitForSingleObject(host->thread, 5000) != WAIT_OBJECT_0) TerminateThread(host->thread, 1);
    CloseHandle(host->thread);
  }
  if (host->ready) CloseHandle(host->ready);
  DeleteCriticalSection(&host->lock);
  host->window = NULL;
  host->thread = host->ready = NULL;
}

inline int NoteCount(TestHost* host) { return static_cast<int>(host->count); }

inline HostNote NoteAt(TestHost* host, int i) {
  HostNote n = {};
  EnterCriticalSection(&host->lock);
  if (i >= 0 && i < host->count && i < kMaxHostNotes) n = host->notes[i];
  LeaveCriticalSection(&host->lock);
  return n;
}

inline void ClearNotes(TestHost* host) {
  EnterCriticalSection(&host->lock);
  host->count = 0;
  LeaveCriticalSection(&host->lock);
}

// Waits until at least `count` notifications have arrived.
inline bool WaitNotes(TestHost* host, int count, DWORD ms) {
  return testlib::WaitFor([&]() -> bool { return NoteCount(host) >= count; }, ms);
}

// "[code/window/cbData/lpData ...]" for failure messages.
inline void DescribeNotes(TestHost* host, char* out, size_t size) {
  size_t used = 0;
  out[0] = 0;
  int n = NoteCount(host);
  for (int i = 0; i < n && i < kMaxHostNotes && used + 48 < size; ++i) {
    HostNote note = NoteAt(host, i);
    used += snprintf(out + used, size - used, "%s%lu/%p/%lu/%p", i ? " " : "", note.code, (void*)note.window,
                     note.cbData, note.lpData);
  }
  if (n == 0) snprintf(out, size, "none");
}

struct ExpectedNote {
  DWORD code;
  HWND window;
};

// Checks that exactly these notifications arrived, in this order, each with
// cbData 0 and lpData NULL.
inline bool CheckNotes(TestHost* host, const ExpectedNote* expected, size_t count, const char* file, int line) {
  bool ok = NoteCount(host) == static_cast<int>(count);
  for (size_t i = 0; i < count; ++i) {
    HostNote n = NoteAt(host, static_cast<int>(i));
    ok = ok && n.code == expected[i].code && n.window == expected[i].window && n.cbData == 0 && n.lpData == NULL;
  }
  if (ok) return true;
  char want[512] = "", got[1024];
  size_t used = 0;
  for (size_t i = 0; i < count; ++i)
    used += snprintf(want + used, sizeof want - used, "%s%lu/%p/0/0", used ? " " : "", expected[i].code,
                     (void*)expected[i].window);
  DescribeNotes(host, got, sizeof got);
  testlib::ReportFailure(file, line, "notifications (code/wParam/cbData/lpData): want [%s], got [%s]",
                         count ? want : "none", got);
  return false;
}

inline bool CheckNotes(TestHost* host, std::initializer_list<ExpectedNote> expected, const char* file, int line) {
  return CheckNotes(host, expected.begin(), expected.size(), file, line);
}

#define CHECK_NOTES(host, ...) CheckNotes((host), {__VA_ARGS__}, __FILE__, __LINE__)

// The orders of notifications the tests expect, as named tables: a row
// names the code and whether the notification carries the window the click
// came to (WITH_WINDOW) or nothing (NO_WINDOW). CHECK_NOTE_TABLE(host,
// table, window) checks them, the window standing in for WITH_WINDOW.
enum NoteWindow { NO_WINDOW, WITH_WINDOW };
struct NoteRow {
  DWORD code;
  NoteWindow window;
};
// A face click on a shared window: the host is asked to stop sharing.
const NoteRow kStopSharing[] = {{TOVANA_NOTIFY_STOP_SHARING, NO_WINDOW}};
// A double-click on a shared window's face: two such requests.
const NoteRow kStopSharingTwice[] = {{TOVANA_NOTIFY_STOP_SHARING, NO_WINDOW}, {TOVANA_NOTIFY_STOP_SHARING, NO_WINDOW}};
// A face click (or the menu's command) on a window that is not shared.
const NoteRow kStartWindow[] = {{TOVANA_NOTIFY_START_WINDOW, WITH_WINDOW}};
// The menu's command on a shared window.
const NoteRow kStopWindow[] = {{TOVANA_NOTIFY_STOP_WINDOW, WITH_WINDOW}};
// The menu's help command.
const NoteRow kHelp[] = {{TOVANA_NOTIFY_HELP, WITH_WINDOW}};
// A window that is not shared clicked twice on its face (or double-clicked).
const NoteRow kStartThenStopSharing[] = {{TOVANA_NOTIFY_START_WINDOW, WITH_WINDOW},
                                         {TOVANA_NOTIFY_STOP_SHARING, NO_WINDOW}};

template <size_t N>
inline bool CheckNoteTable(TestHost* host, const NoteRow (&rows)[N], HWND window, const char* file, int line) {
  ExpectedNote expected[N];
  for (size_t i = 0; i < N; ++i) expected[i] = {rows[i].code, rows[i].window == WITH_WINDOW ? window : NULL};
  return CheckNotes(host, expected, N, file, line);
}

#define CHECK_NOTE_TABLE(host, table, window) CheckNoteTable((host), (table), (window), __FILE__, __LINE__)

// A round trip to the thread of `window`: what the caption hook did for the
// messages that thread handled before has happened when this returns.
// (WM_USER + 0x7FF means nothing to the sample and to the library.)
inline bool Sync(HWND window, DWORD ms = 5000) {
  DWORD_PTR answer;
  return SendMessageTimeoutA(window, WM_USER + 0x7FF, 0, 0, SMTO_ABORTIFHUNG, ms, &answer) != 0;
}

// For checks that nothing (more) arrives: a round trip through the target
// window's thread, so that a notification it was about to send has been
// sent, then a short look for stragglers. Returns the count then.
inline int SettledNoteCount(TestHost* host, HWND target) {
  Sync(target, 2000);
  int before = NoteCount(host);
  WaitNotes(host, before + 1, 200);
  return NoteCount(host);
}

// ---- the target application -------------------------------------------------

struct TestTarget {
  PROCESS_INFORMATION process;
  HWND main;  // the "Tovana Sample" window
};

// The folder of this program, with a trailing backslash.
inline void ProgramFolder(char* out, DWORD size) {
  DWORD n = GetModuleFileNameA(NULL, out, size);
  while (n > 0 && out[n - 1] != '\\' && out[n - 1] != '/') --n;
  out[n] = 0;
}

// A top-level window of that process with exactly that title, or NULL.
inline HWND FindProcessWindow(DWORD process, const char* title) {
  return FirstWindowOf(process, [&](HWND w) -> bool {
    char text[256];
    return GetWindowTextA(w, text, sizeof text) && strcmp(text, title) == 0;
  });
}

inline HWND WaitProcessWindow(DWORD process, const char* title, DWORD ms = 3000) {
  HWND w = NULL;
  testlib::WaitFor([&]() -> bool { return (w = FindProcessWindow(process, title)) != NULL; }, ms);
  return w;
}

inline HWND WaitVisibleWindow(DWORD process, const char* title, DWORD ms = 5000) {
  HWND w = NULL;
  WAIT_UNTIL((w = FindProcessWindow(process, title)) != NULL && IsWindowVisible(w), ms);
  return w;
}

// Starts `program` (a file of this program's folder) with `args` and waits
// until its top-level window `title` is visible and the program waits for
// input (so the windows it makes at start exist too). The process is tracked
// by testlib, so a failing case stops it too.
inline bool StartProgram(TestTarget* target, const char* program, const char* args, const char* title) {
  ZeroMemory(target, sizeof *target);
  char folder[MAX_PATH], command[MAX_PATH + 300];
  ProgramFolder(folder, sizeof folder);
  snprintf(command, sizeof command, "\"%s%s\" %s", folder, program, args ? args : "");
  if (!StartProcess(command, &target->process)) return false;
  bool up = testlib::WaitFor(
      [&]() -> bool {
        target->main = FindProcessWindow(target->process.dwProcessId, title);
        return target->main && IsWindowVisible(target->main);
      },
      20000);  // generous: starts are slow while other Wine programs load the machine
  if (up) WaitForInputIdle(target->process.hProcess, 5000);  // no failure: a console program may not report idle
  if (!up) StopProcess(&target->process);
  return up;
}

// The bitness of this program, and of the sample target that StartTarget
// starts: TOVANA_TARGET_BITS (32 or 64; tests/run-all.sh runs the suites
// that serve windows of both bitnesses once with each), or this program's
// own. A target of the other bitness is served through the companion.
inline int OwnBits() { return static_cast<int>(sizeof(void*) * 8); }
inline int TargetBits() {
  char v[8];
  DWORD n = GetEnvironmentVariableA("TOVANA_TARGET_BITS", v, sizeof v);
  if (n > 0 && n < sizeof v && (atoi(v) == 32 || atoi(v) == 64)) return atoi(v);
  return OwnBits();
}
inline const char* TargetProgram(int bits) { return bits == 64 ? "tovana-target64.exe" : "tovana-target.exe"; }

inline const char* CompanionProgram(int bits) {
  return bits == 64 ? "tovanahook-companion64.exe" : "tovanahook-companion32.exe";
}

// How many companions (of the other bitness) run that `parent` started; the
// first `max` of their pids in `pids`.
inline int CompanionsOf(DWORD parent, DWORD* pids = NULL, int max = 0) {
  const char* name = CompanionProgram(OwnBits() == 32 ? 64 : 32);
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32 e = {};
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL more = Process32First(snap, &e); more; more = Process32Next(snap, &e)) {
    if (e.th32ParentProcessID != parent || lstrcmpiA(e.szExeFile, name) != 0) continue;
    // An ended process may linger in the list for a moment.
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, e.th32ProcessID);
    if (p && WaitForSingleObject(p, 0) == WAIT_TIMEOUT) {
      if (n < max) pids[n] = e.th32ProcessID;
      ++n;
    }
    if (p) CloseHandle(p);
  }
  CloseHandle(snap);
  return n;
}

// A host that is to be killed waits first until the companion that its
// library starts in the background (once the host has published its main
// window) runs: under Wine, a process whose creator is killed while the
// platform is still creating it never starts, and stays behind.
inline void WaitCompanionRunning(DWORD ms) {
  DWORD pids[2];
  if (!testlib::WaitFor([&]() -> bool { return CompanionsOf(GetCurrentProcessId(), pids, 2) >= 1; }, ms)) return;
  HANDLE p = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pids[0]);
  if (!p) return;
  WaitForInputIdle(p, ms);
  CloseHandle(p);
}

inline bool StartTargetOfBits(TestTarget* target, const char* args, int bits) {
  return StartProgram(target, TargetProgram(bits), args, TARGET_MAIN_TITLE);
}

inline bool StartTarget(TestTarget* target, const char* args) {
  return StartTargetOfBits(target, args, TargetBits());
}

inline void StopTarget(TestTarget* target) {
  if (target->main && IsWindow(target->main)) PostMessageA(target->main, WM_CLOSE, 0, 0);
  if (target->process.hProcess) WaitForSingleObject(target->process.hProcess, 2000);
  StopProcess(&target->process);
  target->main = NULL;
}

// The target's window "Tovana Extra n" (from --extra or TARGET_CREATE_WINDOW).
inline HWND WaitExtra(const TestTarget& t, int n, DWORD ms = 5000) {
  char title[32];
  snprintf(title, sizeof title, "Tovana Extra %d", n);
  return WaitProcessWindow(t.process.dwProcessId, title, ms);
}

// A sample target, stopped when it goes out of scope, so that a case or a
// row that fails half way leaves nothing for the next one.
struct ScopedTarget {
  TestTarget t = {};
  bool Start(const char* args) { return StartTarget(&t, args); }
  // "Tovana Extra n" once it is visible.
  HWND Extra(int n) {
    char title[32];
    snprintf(title, sizeof title, "Tovana Extra %d", n);
    return WaitVisibleWindow(t.process.dwProcessId, title);
  }
  ~ScopedTarget() { StopTarget(&t); }
};

// The control query of the subclass procedure: 1 only from a captured window.
inline bool IsCaptured(HWND window) {
  DWORD_PTR answer = 0;
  return SendMessageTimeoutA(window, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0, SMTO_ABORTIFHUNG, 1000, &answer) &&
         answer == 1;
}

// Hooks a window of another process and waits until it is captured. The
// capture happens after TovanaSetHookWindow has returned (the caption hook
// runs after the target's procedure answered), hence the poll.
inline bool HookAndWait(HWND window, DWORD ms = 5000) {
  TovanaSetHookWindow(window, FALSE);
  return testlib::WaitFor([&]() -> bool { return IsCaptured(window); }, ms);
}

// Sends a message to a window of another process without waiting forever.
inline LRESULT SendBounded(HWND window, UINT message, WPARAM wp, LPARAM lp, DWORD ms = 5000) {
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(window, message, wp, lp, SMTO_ABORTIFHUNG, ms, &answer);
  return static_cast<LRESULT>(answer);
}

// Moves a window of another process and waits until it is there.
inline bool MoveTo(HWND w, int x, int y) {
  SetWindowPos(w, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  RECT r;
  return WAIT_UNTIL(GetWindowRect(w, &r) && r.left == x && r.top == y, 3000);
}

// ---- the button's popup menu -------------------------------------------------

// The visible popup menu window of that process, or NULL. (Wine keeps hidden
// "#32768" windows around, so FindWindowA("#32768", NULL) is not enough.)
inline HWND FindMenuWindow(DWORD process) {
  return FirstWindowOf(process, [](HWND w) -> bool { return IsWindowVisible(w) && HasClass(w, "#32768"); });
}

inline HWND WaitMenuWindow(DWORD process, DWORD ms = 3000) {
  HWND menu = NULL;
  testlib::WaitFor([&]() -> bool { return (menu = FindMenuWindow(process)) != NULL; }, ms);
  return menu;
}

inline bool WaitMenuClosed(DWORD process, DWORD ms = 3000) {
  return testlib::WaitFor([&]() -> bool { return FindMenuWindow(process) == NULL; }, ms);
}

// Chooses the item reached with `downs` presses of Down, typed as the user
// would (SendInput: the keys reach the thread that runs the menu's modal
// loop, which is in the foreground after the click that opened the menu), and
// waits until the menu has closed. The first Down selects the first item that
// is not a separator; Down stops on grayed items too.
inline bool ChooseMenuItem(DWORD process, int downs) {
  for (int i = 0; i < downs; ++i) PressKey(VK_DOWN);
  PressKey(VK_RETURN);
  return WaitMenuClosed(process);
}

// ---- real input ---------------------------------------------------------------

// A real click on that very pixel. The pointer goes there first and the
// click follows once it is there: under Wine a click whose move lands at the
// same moment can see the desktop take the foreground, which closes a menu
// that the click opens.
inline bool ClickAt(POINT p) {
  POINT at = {0, 0};
  bool there = MoveMouse(p.x, p.y) &&
               testlib::WaitFor([&]() -> bool { return GetCursorPos(&at) && at.x == p.x && at.y == p.y; }, 2000);
  if (!there) testlib::Out("  the pointer went to %ld,%ld instead of %ld,%ld\n", at.x, at.y, p.x, p.y);
  return there && ClickScreen(p.x, p.y);
}

// Waits until the thread of `w` runs none of the platform's modal loops (a
// menu, a move or size by the title bar): a click that comes while one of
// them is still ending goes to that loop, not to the window. A click on the
// title bar beside the button starts the move loop for as long as the button
// is down, and on a loaded machine it may end after the next click began.
// True also when the thread's state cannot be read.
inline bool WaitOutOfModalLoops(HWND w, DWORD ms = 3000) {
  DWORD thread = GetWindowThreadProcessId(w, NULL);
  const DWORD modal = GUI_INMENUMODE | GUI_INMOVESIZE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE;
  return testlib::WaitFor(
      [&]() -> bool {
        GUITHREADINFO g = {};
        g.cbSize = sizeof g;
        return !GetGUIThreadInfo(thread, &g) || (g.flags & modal) == 0;
      },
      ms);
}

// ---- reading the screen -----------------------------------------------------

// The colour of the caption of `w` in the activation state that the platform
// reports for it now. The test bed's classic frame paints a caption in one
// colour over its whole width.
inline COLORREF CaptionColourOf(HWND w) {
  return GetSysColor(GetForegroundWindow() == w ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
}

// ---- where the button should be ---------------------------------------------

struct ExpectedButton {
  HWND of;      // the window it sits on
  RECT window;  // GetWindowRect
  RECT rect;  // the button in screen coordinates, half-open
  POINT anchor;  // the menu's top-left corner
  int captionTop, captionHeight;
};

// The button's width is the width of the measured caption in the button font,
// plus 24. Measured here in a screen DC with the font arguments of the
// library; `eastAsian` picks the larger East Asian face.
inline int MeasureButtonWidth(const char* text, bool eastAsian = false) {
  HFONT font = CreateFontA(eastAsian ? -11 : -9, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FIXED_PITCH | FF_DONTCARE,
                           eastAsian ? "_sans" : "Verdana");
  return testlib::MeasureText(font, text) + 24;
}

inline bool ComputeExpectedButton(HWND window, int buttonWidth, ExpectedButton* out) {
  RECT r;
  if (!GetWindowRect(window, &r)) return false;
  LONG style = GetWindowLongA(window, GWL_STYLE);
  LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
  bool thick = (style & WS_THICKFRAME) != 0;
  int s = GetSystemMetrics(SM_CXSIZE);
  int fx = GetSystemMetrics(thick ? SM_CXFRAME : SM_CXDLGFRAME);
  int fy = GetSystemMetrics(thick ? SM_CYFRAME : SM_CYDLGFRAME);
  int reserved = fx + 2;
  if (style & WS_SYSMENU) reserved += s;
  if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
    reserved += 2 * s - 2;
  else if (exStyle & WS_EX_CONTEXTHELP)
    reserved += s;
  int captionWidth = (r.right - r.left) - fx - reserved;
  int captionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
  const int height = 18, margin = 2;
  int right = fx + captionWidth - margin;
  int top = fy + (captionHeight - height) / 2;  // truncating toward zero, also below zero
  out->of = window;
  out->window = r;
  out->rect = {r.left + right - buttonWidth, r.top + top, r.left + right, r.top + top + height};
  out->anchor = {out->rect.left, r.top + fy + (captionHeight + height) / 2 + 1};
  out->captionTop = r.top + fy;
  out->captionHeight = captionHeight;
  return true;
}

// A point of the button, from its top-left corner (negative: left or above).
inline POINT ButtonPoint(const ExpectedButton& e, int dx, int dy) { return {e.rect.left + dx, e.rect.top + dy}; }
inline POINT ArrowMiddle(const ExpectedButton& e) { return {e.rect.right - 10, e.rect.top + 9}; }

// buttonWidth as the target measures it: the longer English caption.
inline int ButtonWidth() {
  static int width = MeasureButtonWidth("Start Sharing");
  return width;
}

// A point on the face, 25 columns left of the button's right edge (the arrow
// zone is the last 20), half-way down, in screen and (unless rel is NULL) in
// window coordinates. It depends only on the right edge, which is fixed by
// the window's rectangle and metrics.
inline bool FacePoint(HWND w, POINT* screen, POINT* rel) {
  ExpectedButton b;
  if (!ComputeExpectedButton(w, ButtonWidth(), &b)) return false;
  screen->x = b.rect.right - 25;
  screen->y = b.rect.top + 9;
  if (rel) {
    rel->x = screen->x - b.window.left;
    rel->y = screen->y - b.window.top;
  }
  return true;
}

// The two looks, told apart by three pixels that no caption text touches: the
// border row and the highlight row at column 8, and the arrow's white
// triangle at right - 10, row 7. LOOK_NONE: no button (or one half drawn).
enum ButtonLook { LOOK_NONE, LOOK_START, LOOK_STOP };

// The look of the fill alone (the first piece that a drawing paints), in a
// shot that holds the button.
inline ButtonLook FillLookIn(const testlib::Shot& shot, const ExpectedButton& e) {
  COLORREF border = shot.At(e.rect.left + 8, e.rect.top);
  COLORREF highlight = shot.At(e.rect.left + 8, e.rect.top + 1);
  if (border == RGB(0x50, 0x8E, 0x5A) && highlight == RGB(0xCC, 0xE2, 0xCF)) return LOOK_START;
  if (border == RGB(0xB1, 0x28, 0x03) && highlight == RGB(0xFF, 0xD8, 0xD7)) return LOOK_STOP;
  return LOOK_NONE;
}

inline ButtonLook LookIn(const testlib::Shot& shot, const ExpectedButton& e) {
  if (shot.At(e.rect.right - 10, e.rect.top + 7) != RGB(255, 255, 255)) return LOOK_NONE;
  return FillLookIn(shot, e);
}

// The look of the fill on the screen at this moment, a drawing cut short
// included: for a host that looks while the target's thread is held.
inline ButtonLook FillLookAt(const ExpectedButton& e) {
  testlib::Shot shot;
  return testlib::TakeShot(e.rect, &shot) ? FillLookIn(shot, e) : LOOK_NONE;
}

// The look that the button shows once the screen there has settled (a
// repaint under way is not its look).
inline ButtonLook LookAt(const ExpectedButton& e) {
  testlib::Shot shot;
  testlib::TakeSettledShot(e.rect, &shot);
  return shot.pixels.empty() ? LOOK_NONE : LookIn(shot, e);
}

// Waits until the settled screen shows `look`. The bound is for the effect:
// the settling's two shots come on top.
inline bool WaitLook(const ExpectedButton& e, ButtonLook look, DWORD ms = 3000) {
  testlib::Shot shot;
  return testlib::WaitSettledShot(
      e.rect, &shot, [&](const testlib::Shot& s) -> bool { return LookIn(s, e) == look; },
      ms + 2 * testlib::kSettleGapMs);
}

// The look of the button that `window` should show, at its expected place.
inline ButtonLook LookOf(HWND window) {
  ExpectedButton e;
  if (!ComputeExpectedButton(window, ButtonWidth(), &e)) return LOOK_NONE;
  return LookAt(e);
}

inline bool WaitLookOf(HWND window, ButtonLook look, DWORD ms = 3000) {
  ExpectedButton e;
  if (!ComputeExpectedButton(window, ButtonWidth(), &e)) return look == LOOK_NONE;
  return WaitLook(e, look, ms);
}

// ---- one host, one target, its main window captured --------------------------

// Stops what it started when it goes out of scope, also after a failed
// REQUIRE.
struct HostSession {
  TestHost host = {};
  TestTarget target = {};
  HWND window = NULL;          // the captured window under test
  ExpectedButton button = {};  // where its button is

  // The host (as mainWindow) and the target, nothing captured yet.
  bool Launch(const char* args = "") {
    if (!StartHost(&host)) return false;
    TovanaSetMainWindow(host.window);
    return StartTarget(&target, args);
  }
  // Captures `w` as the window under test, and activates it.
  bool Capture(HWND w) {
    window = w;
    return w && HookAndWait(window) && Locate() && Activate();
  }
  // Real clicks in the client area (where no other window covers it), until
  // the window is in the foreground. A freshly started target's windows go
  // on trading activation for a moment (under Wine, late focus events from X
  // can activate another of its windows after the click), and a popup menu
  // that opens meanwhile is closed again by the switch.
  bool Activate() {
    RECT client;
    if (!GetClientRect(window, &client)) return false;
    POINT spots[] = {
        {client.right / 2, client.bottom - 12}, {client.right / 2, client.bottom / 2}, {12, client.bottom - 12}};
    for (int attempt = 0; attempt < 3; ++attempt) {
      for (POINT p : spots) {
        ClientToScreen(window, &p);
        if (GetAncestor(WindowFromPoint(p), GA_ROOT) != window) continue;
        ClickAt(p);
        if (testlib::WaitFor([&]() -> bool { return GetForegroundWindow() == window; }, 1000)) return true;
        break;
      }
    }
    return false;
  }
  bool Start(const char* args = "") { return Launch(args) && Capture(target.main); }
  // Recomputes `button`, after the window has moved or changed size, or for
  // a width measured from another caption.
  bool Locate(const char* measured = "Start Sharing") {
    return ComputeExpectedButton(window, MeasureButtonWidth(measured), &button);
  }
  DWORD Process() const { return target.process.dwProcessId; }
  ~HostSession() {
    host.probe = NULL;  // a probe's context may already be gone
    StopTarget(&target);
    StopHost(&host);
  }
};

// A real click at `p` that is to open the button's menu. Now and then, under
// Wine, the foreground moves to the desktop as the click arrives and the menu
// closes as soon as it opened; then the window is activated again and the
// click repeated (at most twice), with a note in the output. The wait before
// that is long: on a loaded machine a menu can take over a second to show,
// and a click repeated meanwhile lands on the opening menu.
inline bool ClickForMenu(HostSession& s, POINT p) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt) {
      testlib::Out("  note: no menu after a click at %ld,%ld; clicking again\n", p.x, p.y);
      s.Activate();
    }
    if (ClickAt(p) && WaitMenuWindow(s.Process(), 3000)) return true;
  }
  return false;
}

// Opens the menu with a real click on the middle of the arrow once the
// button shows.
inline bool OpenButtonMenu(HostSession& s) {
  testlib::Shot shot;
  return testlib::WaitSettledShot(
             s.button.rect, &shot, [&](const testlib::Shot& x) -> bool { return LookIn(x, s.button) != LOOK_NONE; },
             3000 + 2 * testlib::kSettleGapMs) &&
         ClickForMenu(s, ArrowMiddle(s.button));
}

// Opens the menu, chooses the item `downs` presses of Down away, and waits
// until the menu has closed.
inline bool ChooseFromButtonMenu(HostSession& s, int downs) {
  return OpenButtonMenu(s) && ChooseMenuItem(s.Process(), downs);
}

enum { DOWNS_PAUSE = 1, DOWNS_CHOOSE = 2, DOWNS_TOGGLE = 3, DOWNS_STOP_SCREEN = 4, DOWNS_HELP = 5 };

// A freshly captured window is shared; the menu's toggle is the only way
// back. Leaves no notification behind.
inline bool MakeNotShared(HostSession& s) {
  int before = NoteCount(&s.host);
  if (!ChooseFromButtonMenu(s, DOWNS_TOGGLE) || !WaitNotes(&s.host, before + 1, 3000)) return false;
  bool ok = WaitLook(s.button, LOOK_START);
  ClearNotes(&s.host);
  return ok;
}

// What the button looks like while its window's thread waits for the host to
// answer a notification: the host has the button redrawn (WM_NULL/104) and
// reads it off the screen, so HostNote.probed is the ButtonLook of the state
// stored before the notification was sent. Wine puts a window's drawing on
// the screen when its thread goes idle, or at a drawing call more than 50 ms
// after the last time; the waiting target is not idle, hence the repeated
// requests until `want` shows (or a second has passed), and the screen may
// show a drawing cut short, so only the fill (painted first) is read.
struct LookProbe {
  HostSession* session;
  ButtonLook want;
};

inline DWORD ProbeLook(const HostNote*, void* context) {
  LookProbe* p = static_cast<LookProbe*>(context);
  testlib::WaitFor(
      [&]() -> bool {
        SendBounded(p->session->window, WM_NULL, TOVANA_CTRL_REDRAW_BUTTON, 0, 2000);
        return FillLookAt(p->session->button) == p->want;
      },
      1000);
  return FillLookAt(p->session->button);
}

inline void WatchLook(TestHost* host, LookProbe* probe) {
  host->probeContext = probe;
  host->probe = ProbeLook;
}

#endif  // TOVANAHOOK_HOST_FIXTURE_H
