// Orders of effects that no pixel shows, read from the library's trace in a
// target process: which window is repainted before which, which window gets
// its procedure back at detach, when the caption hook has no hook to chain
// with. Needs the diagnostic build (TOVANA_DIAGNOSTIC=ON), in which every
// trace line goes to the debug output; the target runs as this program's
// debuggee, and each line arrives here while the target waits for it, so a
// message sent to the target has produced all its lines by the time the
// send returns.
//
// Against a release build of the library (no trace) the program does
// nothing and says nothing: a case skipped is not a case passed.
#include "target_queries.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace {

// Whether the library imports OutputDebugStringA: only the diagnostic build
// writes its trace anywhere.
bool LibraryTraces() {
  const BYTE* base = reinterpret_cast<const BYTE*>(GetModuleHandleA("tovanahook.dll"));
  if (!base) return false;
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return false;
  for (const IMAGE_IMPORT_DESCRIPTOR* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       d->Name; ++d) {
    const IMAGE_THUNK_DATA* names =
        reinterpret_cast<const IMAGE_THUNK_DATA*>(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    for (; names->u1.AddressOfData; ++names) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const IMAGE_IMPORT_BY_NAME* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (!strcmp(reinterpret_cast<const char*>(byName->Name), "OutputDebugStringA")) return true;
    }
  }
  return false;
}

// ---- the target as a debuggee -------------------------------------------

struct Debuggee {
  char command[MAX_PATH + 64];
  PROCESS_INFORMATION pi;
  HANDLE thread, ready;
  CRITICAL_SECTION lock;
  std::vector<std::string> lines;
  volatile LONG stop;
  LONG crashes;  // exceptions the target did not handle itself
  bool started;
};

// The debugger: only the thread that created the process receives its
// debug events.
DWORD WINAPI DebugLoop(void* p) {
  Debuggee* d = static_cast<Debuggee*>(p);
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  d->started = CreateProcessA(NULL, d->command, NULL, NULL, FALSE, DEBUG_ONLY_THIS_PROCESS, NULL, NULL, &si, &d->pi) != 0;
  SetEvent(d->ready);
  if (!d->started) return 1;
  DWORD stopAsked = 0;
  for (;;) {
    DEBUG_EVENT ev;
    if (!WaitForDebugEvent(&ev, 50)) {
      if (d->stop && !stopAsked) {
        TerminateProcess(d->pi.hProcess, 1);
        stopAsked = GetTickCount();
      }
      if (stopAsked && GetTickCount() - stopAsked > 10000) {
        DebugActiveProcessStop(d->pi.dwProcessId);
        return 2;
      }
      continue;
    }
    DWORD status = DBG_CONTINUE;
    switch (ev.dwDebugEventCode) {
      case OUTPUT_DEBUG_STRING_EVENT: {
        char text[1100] = "";
        SIZE_T got = 0;
        DWORD n = ev.u.DebugString.nDebugStringLength;
        if (n >= sizeof text) n = sizeof text - 1;
        if (!ev.u.DebugString.fUnicode &&
            ReadProcessMemory(d->pi.hProcess, ev.u.DebugString.lpDebugStringData, text, n, &got)) {
          text[got < sizeof text ? got : sizeof text - 1] = 0;
          EnterCriticalSection(&d->lock);
          d->lines.push_back(text);
          LeaveCriticalSection(&d->lock);
        }
        break;
      }
      case EXCEPTION_DEBUG_EVENT:
        if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
          status = DBG_EXCEPTION_NOT_HANDLED;
          if (!ev.u.Exception.dwFirstChance) InterlockedIncrement(&d->crashes);
        }
        break;
      case CREATE_PROCESS_DEBUG_EVENT:
        if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
        break;
      default: break;
    }
    ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
    if (ev.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) return 0;
  }
}

bool StartDebuggeeCommand(Debuggee* d, const char* command) {
  lstrcpynA(d->command, command, sizeof d->command);
  InitializeCriticalSection(&d->lock);
  d->ready = CreateEventA(NULL, TRUE, FALSE, NULL);
  d->thread = CreateThread(NULL, 0, DebugLoop, d, 0, NULL);
  return d->thread && WaitForSingleObject(d->ready, 10000) == WAIT_OBJECT_0 && d->started;
}

// composited: the copy of the target beside the stand-in compositor
// library (composited32/, tests/wine/dwm/), loaded before the platform's.
bool StartDebuggee(Debuggee* d, const char* args, bool composited = false) {
  char folder[MAX_PATH], command[MAX_PATH + 64], overrides[512] = "";
  ProgramFolder(folder, sizeof folder);
  snprintf(command, sizeof command, "\"%s%stovana-target.exe\" %s", folder, composited ? "composited32\\" : "", args);
  DWORD n = GetEnvironmentVariableA("WINEDLLOVERRIDES", overrides, sizeof overrides);
  bool had = n > 0 && n < sizeof overrides;
  if (composited) {
    std::string more = had ? std::string(overrides) + ";dwmapi=n,b" : "dwmapi=n,b";
    SetEnvironmentVariableA("WINEDLLOVERRIDES", more.c_str());
  }
  bool started = StartDebuggeeCommand(d, command);
  if (composited) SetEnvironmentVariableA("WINEDLLOVERRIDES", had ? overrides : NULL);
  return started;
}

void StopDebuggee(Debuggee* d) {
  if (!d->thread) return;
  InterlockedExchange(&d->stop, 1);
  WAIT_UNTIL(WaitForSingleObject(d->thread, 0) == WAIT_OBJECT_0, 15000);
  CloseHandle(d->thread);
  if (d->pi.hProcess) CloseHandle(d->pi.hProcess);
  if (d->pi.hThread) CloseHandle(d->pi.hThread);
  CloseHandle(d->ready);
  DeleteCriticalSection(&d->lock);
  d->thread = NULL;
}

size_t LineCount(Debuggee* d) {
  EnterCriticalSection(&d->lock);
  size_t n = d->lines.size();
  LeaveCriticalSection(&d->lock);
  return n;
}

std::vector<std::string> LinesFrom(Debuggee* d, size_t from) {
  EnterCriticalSection(&d->lock);
  std::vector<std::string> out(d->lines.begin() + (from < d->lines.size() ? from : d->lines.size()), d->lines.end());
  LeaveCriticalSection(&d->lock);
  return out;
}

// ---- patterns ------------------------------------------------------------

// The values a pattern may name: {M} the main window, {E0}, {E1}, {E2},
// {E7} the extra windows, {HM} the "MSG_HOOK" id, {HI} and {LO} the larger
// and the smaller of {E0} and {E2} (the order of detach), {T0} the first
// window of the first other user-interface thread.
struct Vars {
  HWND m, e0, e1, e2, e7;
  UINT hm;
  HWND t0;
};

std::string Hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%x", (unsigned)v);
  return b;
}
uint32_t HandleValue(HWND w) { return (uint32_t)(uintptr_t)w; }

std::string Expand(const char* pattern, const Vars& v) {
  std::string out;
  for (const char* p = pattern; *p;) {
    if (*p == '{') {
      const char* close = strchr(p, '}');
      std::string name(p + 1, close ? close - p - 1 : 0);
      uint32_t e0 = HandleValue(v.e0), e2 = HandleValue(v.e2);
      if (name == "M") out += Hex(HandleValue(v.m));
      else if (name == "E0") out += Hex(e0);
      else if (name == "E1") out += Hex(HandleValue(v.e1));
      else if (name == "E2") out += Hex(e2);
      else if (name == "E7") out += Hex(HandleValue(v.e7));
      else if (name == "T0") out += Hex(HandleValue(v.t0));
      else if (name == "HM") out += Hex(v.hm);
      else if (name == "HI") out += Hex(e0 > e2 ? e0 : e2);
      else if (name == "LO") out += Hex(e0 > e2 ? e2 : e0);
      else out += "{?" + name + "}";
      p = close ? close + 1 : p + strlen(p);
    } else {
      out += *p++;
    }
  }
  return out;
}

// '*' matches any run of characters; everything else itself.
bool Glob(const char* pat, const char* s) {
  if (!*pat) return !*s;
  if (*pat == '*') return Glob(pat + 1, s) || (*s && Glob(pat, s + 1));
  return *s == *pat && Glob(pat + 1, s + 1);
}

// ---- the table -------------------------------------------------------------

struct Ctx {
  Debuggee* d;
  Vars v;
};

typedef void (*Act)(Ctx&);

// One step: what is done, which trace lines are looked at (those beginning
// with one of the filter's texts), and exactly which of them must come, in
// this order. An expected line beginning with '?' may be missing.
struct Step {
  const char* what;
  Act act;
  std::vector<const char*> filter;
  std::vector<const char*> expected;
  Act after;  // further checks, or NULL
};

struct Row {
  const char* name;
  const char* args;
  Act prepare;  // untraced set-up, or NULL
  std::vector<Step> steps;
  bool composited = false;  // the target beside the stand-in compositor
};

void HookMain(Ctx& c) { CHECK(HookAndWait(c.v.m)); }
void FollowMain(Ctx& c) {
  TovanaSetHookWindow(c.v.m, TRUE);
  CHECK(WAIT_UNTIL(IsCaptured(c.v.m), 5000));
}
void CancelModeE0(Ctx& c) {
  SendBounded(c.v.e0, WM_CANCELMODE, 0, 0);
  CHECK(IsCaptured(c.v.e0));
}
void MessagesToMain(Ctx& c) {
  SendBounded(c.v.m, WM_CANCELMODE, 0, 0);
  SendBounded(c.v.m, WM_NCPAINT, 1, 0);
  SendBounded(c.v.m, WM_SETTEXT, 0, (LPARAM)TARGET_MAIN_TITLE);
  SendBounded(c.v.m, WM_NULL, TOVANA_CTRL_REDRAW_BUTTON, 0);
}
void UnhookMain(Ctx& c) { TovanaUnHookWindow(c.v.m); }
void MainReleased(Ctx& c) {
  CHECK(!IsCaptured(c.v.m));
  CHECK_EQ(Query(c.v.m, QUERY_WNDPROC_IS_CLASS_PROC, (LPARAM)c.v.m), 1);
}
void SharingOff(Ctx& c) {
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF);
  // The control query itself is the message that releases the window.
  CHECK_EQ(SendBounded(c.v.m, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0), 0);
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
}
void CreateE7(Ctx& c) {
  Command(c.v.m, TARGET_CREATE_WINDOW, 7);
  CHECK(WAIT_UNTIL((c.v.e7 = FindProcessWindow(c.d->pi.dwProcessId, "Tovana Extra 7")) != NULL, 5000));
  PumpMessages(200);
}
void E7NotCaptured(Ctx& c) { CHECK(!IsCaptured(c.v.e7)); }
void E7Captured(Ctx& c) { CHECK(IsCaptured(c.v.e7)); }

// The fourth extra carries the hook: it is hooked, the first three are
// captured by WM_CANCELMODE under that hook, then it is unhooked, which
// removes the hook in the target. Left: two windows subclassed, one of them
// destroyed, one released, and no hook of the library. The main window stays
// uncaptured, so that the detach's lines name the two survivors only.
void CaptureThreeThenCloseOne(Ctx& c) {
  HWND e3 = NULL;
  REQUIRE(WAIT_UNTIL((e3 = FindProcessWindow(c.d->pi.dwProcessId, "Tovana Extra 3")) != NULL, 5000));
  REQUIRE(HookAndWait(e3));
  for (HWND w : {c.v.e0, c.v.e1, c.v.e2}) {
    SendBounded(w, WM_CANCELMODE, 0, 0);
    REQUIRE(IsCaptured(w));
  }
  PostMessageA(c.v.e1, WM_CLOSE, 0, 0);
  REQUIRE(WAIT_UNTIL(!IsWindow(c.v.e1), 5000));
  TovanaUnHookWindow(e3);
  REQUIRE(WAIT_UNTIL(!IsCaptured(e3), 3000));
  REQUIRE(Query(c.v.m, QUERY_LIBRARY_LOADED) == 1);
  REQUIRE(IsCaptured(c.v.e0) && IsCaptured(c.v.e2) && !IsCaptured(c.v.m));
}
// Freed twice: once for the hook's reference and once more for the one
// the library holds while windows run its procedure, as an application
// that frees it more often than it loaded it does.
void ReleaseLibraryForcibly(Ctx& c) {
  // Seen first, then watched without the loader (see LibraryMapped).
  REQUIRE(Query(c.v.m, QUERY_LIBRARY_LOADED) == 1);
  Command(c.v.m, TARGET_RELEASE_LIBRARY);
  Command(c.v.m, TARGET_RELEASE_LIBRARY);
  CHECK(WAIT_UNTIL(Query(c.v.m, QUERY_LIBRARY_MAPPED) == 0, 5000));
  CHECK(Query(c.v.m, QUERY_LIBRARY_LOADED) == 0);
}
void SurvivorsReleased(Ctx& c) {
  CHECK_EQ(Query(c.v.m, QUERY_WNDPROC_IS_CLASS_PROC, (LPARAM)c.v.e0), 1);
  CHECK_EQ(Query(c.v.m, QUERY_WNDPROC_IS_CLASS_PROC, (LPARAM)c.v.e2), 1);
  // No hook is left to load the library again.
  SendBounded(c.v.m, WM_CANCELMODE, 0, 0);
  CHECK_EQ(Query(c.v.m, QUERY_LIBRARY_LOADED), 0);
}

// Two extras captured, their hooks removed in the target, and someone
// else's procedure put on top of the first one's.
void CaptureTwoOneOverlaid(Ctx& c) {
  for (HWND w : {c.v.e0, c.v.e1}) {
    REQUIRE(HookAndWait(w));
    REQUIRE(Query(c.v.m, QUERY_UNHOOK_RECORDED, (LPARAM)w) == 1);
  }
  Command(c.v.m, TARGET_REPLACE_PROC, (LPARAM)c.v.e0);
  REQUIRE(WAIT_UNTIL(Query(c.v.m, QUERY_WNDPROC_IS_REPLACED, (LPARAM)c.v.e0) == 1, 5000));
  REQUIRE(IsCaptured(c.v.e1));
}
void FreeLibraryOnce(Ctx& c) {
  REQUIRE(Query(c.v.m, QUERY_LIBRARY_LOADED) == 1);
  Command(c.v.m, TARGET_RELEASE_LIBRARY);
}
void StillMapped(Ctx& c) { CHECK_EQ(Query(c.v.m, QUERY_LIBRARY_MAPPED), 1); }
void DestroyOverlaid(Ctx& c) {
  Command(c.v.m, TARGET_DESTROY_WINDOW, (LPARAM)c.v.e0);
  CHECK(WAIT_UNTIL(!IsWindow(c.v.e0), 5000));
  CHECK(Alive(c.v.m));
}
void UnhookSecond(Ctx& c) {
  TovanaUnHookWindow(c.v.e1);
  CHECK(WAIT_UNTIL(Query(c.v.m, QUERY_LIBRARY_MAPPED) == 0, 5000));
}
void SecondReleased(Ctx& c) { CHECK_EQ(Query(c.v.m, QUERY_WNDPROC_IS_CLASS_PROC, (LPARAM)c.v.e1), 1); }

void HookE0(Ctx& c) { CHECK(HookAndWait(c.v.e0)); }

// A composited window's overlay, by its class; NULL when it has none.
HWND OverlayOf(Ctx& c, HWND owner) {
  return FirstWindowOf(c.d->pi.dwProcessId,
                       [owner](HWND w) -> bool { return GetWindow(w, GW_OWNER) == owner && HasClass(w, "TovanaOverlay"); });
}
void MainHasOverlay(Ctx& c) { CHECK(OverlayOf(c, c.v.m) != NULL); }
void E0HasOverlay(Ctx& c) { CHECK(OverlayOf(c, c.v.e0) != NULL); }

// The other thread's window captured, and the hook that captured it gone
// again, so that no hook of the library loads it again once it has left.
void CaptureT0(Ctx& c) {
  REQUIRE(WaitProcessWindow(c.d->pi.dwProcessId, "Tovana Thread 0.1", 10000) != NULL);
  REQUIRE(HookAndWait(c.v.t0));
  REQUIRE(WAIT_UNTIL(OverlayOf(c, c.v.t0) != NULL, 5000));
  REQUIRE(Query(c.v.m, QUERY_UNHOOK_RECORDED, (LPARAM)c.v.t0) == 1);
  REQUIRE(Query(c.v.m, QUERY_LIBRARY_LOADED) == 1);
}
// That thread sleeps outside any procedure while the library is freed twice
// (once more than loaded, as an application can do) from a worker thread.
void HangT0AndFreeTwice(Ctx& c) {
  REQUIRE(SendBounded(c.v.t0, CommandMessage(), TARGET_BUSY_OUTSIDE, 8000) == 1);
  PostMessageA(c.v.t0, WM_NULL, 0, 0);
  REQUIRE(WAIT_UNTIL(!SendMessageTimeoutA(c.v.t0, WM_NULL, 0, 0, SMTO_NORMAL, 100, NULL), 3000));
  for (int i = 0; i < 2; ++i) CHECK_EQ(SendBounded(c.v.m, CommandMessage(), TARGET_RELEASE_LIBRARY_AFTER, 0), 1);
  CHECK(WAIT_UNTIL(Query(c.v.m, QUERY_LIBRARY_MAPPED) == 0, 6000));
}
void InertOverlayGoes(Ctx& c) {
  CHECK_EQ(Query(c.v.m, QUERY_WINDOWS_IN_LIBRARY), 0);
  CHECK(WAIT_UNTIL(OverlayOf(c, c.v.t0) == NULL, 15000));
  CHECK_EQ(Query(c.v.m, QUERY_WNDPROC_IS_OWN, (LPARAM)c.v.t0), 1);
}

const char* const kCaptureLines[] = {"Receiving message for", "Subclassing", "Adding WindowProc", "Erasing Old window",
                                     "DrawButton for", "HandleNcPaint", "NULL HOOK", "Setting Hook"};

std::vector<Row> Rows() {
  std::vector<const char*> capture(kCaptureLines, kCaptureLines + 8);
  return {
      {"the first request in a process: no hook to chain with until the request records one",
       "",
       NULL,
       {{"TovanaSetHookWindow",
         HookMain,
         {"DllMain", "Process Attach", "Receiving message for", "NULL HOOK", "Subclassing", "Adding WindowProc",
          "Setting Hook", "Erasing Old window"},
         {"DllMain: ************************The reason for call; 1", "Process Attach\n",
          "Receiving message for {M} : {HM} lParam: *, wParam: 1116 TOVANA_CAPTION: {HM}",
          // The window's title is read while nothing is recorded yet: the
          // caption hook sees that WM_GETTEXT with no hook to chain with.
          "NULL HOOK", "Subclassing {M} - T", "Adding WindowProc to {M}", "Setting Hook to:  *",
          // currentWindow is shared: it may name a window of a process gone.
          "?Erasing Old window: *"},
         NULL},
        {"later messages", MessagesToMain, {"NULL HOOK"}, {}, NULL}}},

      {"capture order: the old window's repaint, the redraw request, the new window's repaint",
       "--extra 1",
       HookMain,
       {{"WM_CANCELMODE to another window",
         CancelModeE0,
         capture,
         {"Receiving message for {E0} : 1f lParam: 0, wParam: 0 TOVANA_CAPTION: {HM}", "Subclassing {E0} - T",
          "Adding WindowProc to {E0}", "Erasing Old window: {M}", "HandleNcPaint", "DrawButton for {M}",
          "DrawButton for {E0}", "HandleNcPaint", "DrawButton for {E0}"},
         NULL},
        {"WM_CANCELMODE to the current window",
         CancelModeE0,
         capture,
         {"Receiving message for {E0} : 1f lParam: 0, wParam: 0 TOVANA_CAPTION: {HM}", "Subclassing {E0} - T",
          "DrawButton for {E0}", "HandleNcPaint", "DrawButton for {E0}"},
         NULL},
        {"TovanaUnHookWindow",
         UnhookMain,
         {"Receiving message for", "Subclassing", "Erasing Old window", "TOVANA TURN", "UnSubclassing",
          "Window exists", "Found subclass", "Unhooking"},
         {"Receiving message for {M} : 1f lParam: 0, wParam: 0 TOVANA_CAPTION: {HM}", "Subclassing {M} - T",
          "Erasing Old window: {E0}", "Receiving message for {M} : 8 lParam: 0, wParam: 0 TOVANA_CAPTION: {HM}",
          "Receiving message for {M} : {HM} lParam: 0, wParam: 1118 TOVANA_CAPTION: {HM}", "TOVANA TURN CAPTION OFF",
          // SetFocus(NULL) takes the focus from whichever window had it.
          "?Receiving message for * : 8 lParam: *", "UnSubclassing {M}", "Window exists and it is subclassed",
          "Found subclass data.. setting the windowproc back", "Unhooking {M}", "Unhooking successful"},
         MainReleased}}},

      {"a forced unload: detach gives the procedure back to the surviving windows only",
       "--extra 4",
       CaptureThreeThenCloseOne,
       {{"FreeLibrary in the target, twice",
         ReleaseLibraryForcibly,
         {"DllMain", "Process Detach", "Resetting the proc back", "Going to repaint"},
         {"DllMain: ************************The reason for call; 0", "Process Detach\n",
          "Resetting the proc back for {HI}", "Going to repaint {HI}", "Resetting the proc back for {LO}",
          "Going to repaint {LO}"},
         SurvivorsReleased}}},

      {"captured windows keep the library until the last is gone or released; detach then finds nothing to restore",
       "--extra 2",
       CaptureTwoOneOverlaid,
       {{"FreeLibrary in the target",
         FreeLibraryOnce,
         {"Staying loaded", "Keeper lets", "DllMain", "Process Detach"},
         {},
         StillMapped},
        {"the window under someone else's procedure destroyed",
         DestroyOverlaid,
         {"Staying loaded", "Keeper lets", "DllMain", "Process Detach", "Resetting the proc back"},
         {},
         StillMapped},
        {"the other window released by the host",
         UnhookSecond,
         {"UnSubclassing", "Found subclass", "Keeper lets", "DllMain", "Process Detach", "Resetting the proc back"},
         {"UnSubclassing {E1}", "Found subclass data.. setting the windowproc back", "Keeper lets the library go",
          "DllMain: ************************The reason for call; 0", "Process Detach\n"},
         SecondReleased}}},

      {"sharing off: the window releases itself at its next message",
       "",
       HookMain,
       {{"TovanaSetGlobalScreenShareState(0), then the control query",
         SharingOff,
         {"Getting a subclass", "Unhooking", "Resetting", "Adding WindowProc"},
         {"Getting a subclass window message fow hwnd: {M} even though we should be unsubclassed. Unsubclass and return",
          "Unhooking {M}", "Unhooking successful"},
         MainReleased}}},

      {"without follow mode a new window is seen and left alone",
       "",
       HookMain,
       {{"TARGET_CREATE_WINDOW", CreateE7, {"Receiving message for {E7} : 1 ", "Subclassing {E7}"},
         {"Receiving message for {E7} : 1 lParam: *, wParam: 0 TOVANA_CAPTION: {HM}"}, E7NotCaptured}}},

      {"the overlay where captures cannot leave it out (the test bed's platform): said once per process",
       "--extra 1",
       NULL,
       {{"TovanaSetHookWindow for the main window",
         HookMain,
         {"Overlay"},
         {"Overlay * stays in captures: SetWindowDisplayAffinity failed with error *", "Overlay * for {M}"},
         MainHasOverlay},
        {"TovanaSetHookWindow for another window", HookE0, {"Overlay"}, {"Overlay * for {E0}"}, E0HasOverlay}},
       true},

      {"detach with an overlay whose thread does not answer: the overlay is left with the platform's procedure",
       "--threads 1",
       CaptureT0,
       {{"the window's thread hung, the library freed twice",
         HangT0AndFreeTwice,
         {"Process Detach", "Resetting the proc back", "Overlay", "Staying loaded"},
         {"Process Detach\n", "Resetting the proc back for {T0}", "Overlay * left inert: its thread did not answer"},
         InertOverlayGoes}},
       true},

      {"in follow mode a new window is captured at its creation",
       "",
       FollowMain,
       {{"TARGET_CREATE_WINDOW", CreateE7,
         {"Receiving message for {E7} : 1 ", "Subclassing {E7}", "Adding WindowProc to {E7}"},
         {"Receiving message for {E7} : 1 lParam: *, wParam: 0 TOVANA_CAPTION: {HM}", "Subclassing {E7} - T",
          "Adding WindowProc to {E7}"},
         E7Captured}}},
  };
}

bool Selected(const std::string& line, const std::vector<std::string>& filter) {
  for (const std::string& f : filter)
    if (line.compare(0, f.size(), f) == 0) return true;
  return false;
}

// Exactly the expected lines, in order; optional ones may be missing.
bool Follows(const std::vector<std::string>& got, const std::vector<std::string>& want, size_t* where) {
  size_t g = 0, w = 0;
  while (w < want.size()) {
    bool optional = want[w][0] == '?';
    const char* pattern = want[w].c_str() + (optional ? 1 : 0);
    if (g < got.size() && Glob(pattern, got[g].c_str())) {
      ++g;
      ++w;
    } else if (optional) {
      ++w;
    } else {
      *where = g;
      return false;
    }
  }
  *where = g;
  return g == got.size();
}

std::string Printable(const std::string& s) {
  std::string out;
  for (char ch : s) out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
  return out;
}

void Report(const char* step, const std::vector<std::string>& got, const std::vector<std::string>& want, size_t at) {
  testlib::Out("  %s: trace lines (filtered), mismatch at %u:\n", step, (unsigned)at);
  for (size_t i = 0; i < got.size() && i < 40; ++i) testlib::Out("    got  %s\n", Printable(got[i]).c_str());
  for (const std::string& w : want) testlib::Out("    want %s\n", Printable(w).c_str());
  testlib::ReportFailure(__FILE__, __LINE__, "%s: %s", step,
                         at < got.size() ? ("unexpected line \"" + Printable(got[at]) + "\"").c_str()
                                         : "expected lines missing");
}

struct RowRun {
  Debuggee d = {};
  ~RowRun() { StopDebuggee(&d); }
};

void RunRow(const Row& row) {
  testlib::SetContext("%s", row.name);
  RowRun run;
  REQUIRE(StartDebuggee(&run.d, row.args, row.composited));
  Ctx c = {&run.d, {NULL, NULL, NULL, NULL, NULL, RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME), NULL}};
  DWORD pid = run.d.pi.dwProcessId;
  REQUIRE(WAIT_UNTIL((c.v.m = FindProcessWindow(pid, TARGET_MAIN_TITLE)) != NULL && IsWindowVisible(c.v.m), 10000));
  if (strstr(row.args, "--extra")) REQUIRE(WAIT_UNTIL((c.v.e0 = FindProcessWindow(pid, "Tovana Extra 0")) != NULL, 5000));
  if (strstr(row.args, "--extra 4") || strstr(row.args, "--extra 2"))
    REQUIRE(WAIT_UNTIL((c.v.e1 = FindProcessWindow(pid, "Tovana Extra 1")) != NULL, 5000));
  if (strstr(row.args, "--extra 4")) {
    REQUIRE(WAIT_UNTIL((c.v.e2 = FindProcessWindow(pid, "Tovana Extra 2")) != NULL, 5000));
  }
  if (strstr(row.args, "--threads"))
    REQUIRE(WAIT_UNTIL((c.v.t0 = FindProcessWindow(pid, "Tovana Thread 0.0")) != NULL, 10000));
  if (row.prepare) row.prepare(c);
  if (testlib::S().failures) return;
  for (const Step& step : row.steps) {
    size_t from = LineCount(&run.d);
    step.act(c);
    std::vector<std::string> filter, want;
    for (const char* f : step.filter) filter.push_back(Expand(f, c.v));
    for (const char* e : step.expected) want.push_back(Expand(e, c.v));
    // The send that did the step has returned, so its lines are here; what
    // a posted command caused may still be on its way.
    std::vector<std::string> got;
    size_t required = 0;
    for (const std::string& w : want) required += w[0] != '?';
    WAIT_UNTIL(
        [&]() {
          got.clear();
          for (const std::string& line : LinesFrom(&run.d, from))
            if (Selected(line, filter)) got.push_back(line);
          return got.size() >= required;
        }(),
        3000);
    PumpMessages(100);
    got.clear();
    for (const std::string& line : LinesFrom(&run.d, from))
      if (Selected(line, filter)) got.push_back(line);
    size_t at = 0;
    if (!Follows(got, want, &at)) Report(step.what, got, want, at);
    if (step.after) step.after(c);
  }
  CHECK_EQ(run.d.crashes, 0);
  testlib::SetContext("");
}

// One case per row, so that each row passes or fails by its own name.
#define TRACE_CASE(name, index)  \
  TEST_CASE(name) {              \
    std::vector<Row> rows = Rows(); \
    RunRow(rows[index]);         \
  }

TRACE_CASE(trace_first_request_chains_only_after_recording_its_hook, 0)
TRACE_CASE(trace_capture_repaints_old_then_redraws_then_repaints_new, 1)
TRACE_CASE(trace_detach_resets_only_surviving_windows, 2)
TRACE_CASE(trace_procedure_on_top_keeps_the_library_until_its_window_goes, 3)
TRACE_CASE(trace_sharing_off_releases_at_next_message, 4)
TRACE_CASE(trace_new_window_without_follow_is_left_alone, 5)
TRACE_CASE(trace_overlay_that_stays_in_captures_says_so_once, 6)
TRACE_CASE(trace_detach_leaves_an_unanswered_overlay_inert, 7)
TRACE_CASE(trace_new_window_in_follow_mode_is_captured_at_creation, 8)

// The host's side of a window of the other bitness when no companion can
// serve it: the routing's trace points, and no request of its own (no
// "TOVANA SETHOOKWINDOW" line: no hook here). The host is this program,
// run from a folder with the library and its twin but no companion.
TEST_CASE(trace_request_for_the_other_bitness_that_no_companion_takes) {
  char base[MAX_PATH], folder[MAX_PATH], self[MAX_PATH];
  ProgramFolder(base, sizeof base);
  GetModuleFileNameA(NULL, self, sizeof self);
  const char* selfName = strrchr(self, '\\') ? strrchr(self, '\\') + 1 : self;
  snprintf(folder, sizeof folder, "%strace-no-companion", base);
  CreateDirectoryA(folder, NULL);
  const char* files[] = {selfName, "tovanahook.dll", "tovanahook64.dll"};
  for (const char* f : files) {
    char from[MAX_PATH], to[MAX_PATH];
    snprintf(from, sizeof from, "%s%s", base, f);
    snprintf(to, sizeof to, "%s\\%s", folder, f);
    REQUIRE(CopyFileA(from, to, FALSE));
  }
  char companion[MAX_PATH];
  snprintf(companion, sizeof companion, "%s\\tovanahook-companion64.exe", folder);
  DeleteFileA(companion);
  TestTarget target;
  REQUIRE(StartTargetOfBits(&target, "", 64));
  char command[MAX_PATH + 64];
  snprintf(command, sizeof command, "\"%s\\%s\" --route-once 0x%lx", folder, selfName,
           static_cast<unsigned long>(HandleValue(target.main)));
  Debuggee d = {};
  REQUIRE(StartDebuggeeCommand(&d, command));
  CHECK(WAIT_UNTIL(WaitForSingleObject(d.thread, 0) == WAIT_OBJECT_0, 20000));
  std::vector<std::string> lines = LinesFrom(&d, 0);
  StopDebuggee(&d);
  std::string window = Hex(HandleValue(target.main));
  std::vector<std::string> routing;
  bool ownRequest = false;
  for (const std::string& line : lines) {
    if (line.compare(0, 6, "ROUTE:") == 0) routing.push_back(line);
    if (line.compare(0, 20, "TOVANA SETHOOKWINDOW") == 0) ownRequest = true;
  }
  std::vector<std::string> want = {"ROUTE: " + window + " belongs to a process of the other bitness",
                                   "ROUTE: no companion took the request for " + window};
  CHECK_MSG(routing == want, "routing trace: got %d lines, first [%s]", static_cast<int>(routing.size()),
            routing.empty() ? "" : routing[0].c_str());
  CHECK(!ownRequest);
  CHECK_EQ(SendBounded(target.main, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0), 0);
  CHECK(!LibraryLoaded(target.main));
  StopTarget(&target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "--route-once") == 0) {
    HWND w = reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(strtoul(argv[2], NULL, 0))));
    return TovanaSetHookWindow(w, FALSE) == 0 ? 0 : 1;
  }
  if (!LibraryTraces()) return 0;
  return RunAllTests(argc, argv);
}
