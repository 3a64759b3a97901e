// The library leaving a target process: every window that still runs the
// library's procedure gets its own back and repaints, windows destroyed or
// subclassed by someone else since are left alone, the IME gets back the
// status the library found, and a later attach starts from nothing.
//
// Wine never unloads a module that it loaded for a hook, so the target frees
// the library itself on a command (FreeLibrary on its main thread or on a
// worker thread), after the host has removed every hook of the library; the
// caption hooks are installed here by hand with the exported procedure, so
// that this host owns their handles and can remove them while the windows
// stay subclassed. At the target's normal exit the detach runs too; the
// target writes its IME status down at every change, so the restore there
// can be read from a file after the process is gone.
//
// A target of the other bitness is hooked by the companion: there
// TovanaSetHookWindow asks for each window, and the target removes the hook
// recorded for each with the library's TovanaUnHook; the IME hook goes
// through the SDK's TovanaInstallImeHook in both cases.
//
// This program is also the host that goes away without unhooking: started
// with --child-host it hooks a target window and then exits or waits to be
// killed.
#include "target_queries.h"
#include "tovanahook_companion.h"

namespace {

bool OtherBitness() { return TargetBits() != OwnBits(); }

// Hooks of the library that this host installed, one per target thread and
// kind (the IME hook through the SDK's helper), and for a target of the
// other bitness the windows whose caption hooks the companion installed;
// removed when the record goes out of scope.
struct Hooks {
  enum { MAX = 8 };
  TovanaImeHook hook[MAX] = {};
  DWORD thread[MAX] = {};
  int kind[MAX] = {};
  int count = 0;
  HWND main = NULL;  // the target's main window, which answers its queries
  HWND requested[MAX] = {};
  int requestedCount = 0;

  HHOOK For(HWND w, int hookKind) {
    DWORD t = GetWindowThreadProcessId(w, NULL);
    for (int i = 0; i < count; ++i)
      if (thread[i] == t && kind[i] == hookKind) return hook[i].hook;
    if (count == MAX || !t) return NULL;
    TovanaImeHook h = {};
    if (hookKind == WH_GETMESSAGE) {
      if (!TovanaInstallImeHook(w, &h)) return NULL;
    } else {
      FARPROC p = Export(TOVANA_CAPTION_HOOK_EXPORT);
      h.hook = p ? SetWindowsHookExA(hookKind, AsHookProc(p), GetModuleHandleA(TOVANA_LIBRARY_FILE), t) : NULL;
      if (!h.hook) return NULL;
    }
    hook[count] = h;
    thread[count] = t;
    kind[count] = hookKind;
    ++count;
    return h.hook;
  }
  void RemoveAll() {
    for (int i = 0; i < count; ++i) TovanaRemoveImeHook(&hook[i]);
    count = 0;
    for (int i = 0; i < requestedCount; ++i) AskAbout(main, QUERY_UNHOOK_RECORDED, requested[i]);
    requestedCount = 0;
  }
  ~Hooks() { RemoveAll(); }
};

// Asks for the button the way TovanaSetHookWindow does, but with a caption
// hook that this host owns; for a target of the other bitness, with
// TovanaSetHookWindow, noting the window for Hooks::RemoveAll.
bool Capture(Hooks* hooks, HWND w) {
  if (OtherBitness()) {
    if (hooks->requestedCount == Hooks::MAX) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    hooks->main = FindProcessWindow(pid, TARGET_MAIN_TITLE);
    hooks->requested[hooks->requestedCount++] = w;
    TovanaSetHookWindow(w, FALSE);
    return WAIT_UNTIL(IsCaptured(w), 5000);
  }
  HHOOK h = hooks->For(w, WH_CALLWNDPROCRET);
  if (!h) return false;
  SendBounded(w, HookMessage(), TOVANA_CAPTION_ON, reinterpret_cast<LPARAM>(h));
  return WAIT_UNTIL(IsCaptured(w), 5000);
}

// Posts IME_OFF to a window of the target's main thread and waits until the
// window's own procedure has it (the hook has then handled it).
bool ImeOff(HWND main, HWND w) {
  return ClearLog(main) &&
         PostMessageA(w, TOVANA_IME_COMMAND_MESSAGE, TOVANA_IME_OFF, static_cast<LPARAM>(TOVANA_IME_COMMAND_MARKER)) &&
         WaitLogged(main, w, TOVANA_IME_COMMAND_MESSAGE, 5000);
}

// Waits for the image to go without asking the loader (a detach running on
// another thread holds its lock), then asks the loader too.
bool ReleaseLibrary(HWND main, WPARAM how) {
  if (!LibraryLoaded(main) || !Command(main, how)) return false;
  return WAIT_UNTIL(!LibraryMapped(main), 10000) && !LibraryLoaded(main) && Alive(main);
}

enum Repaint { INVALIDATE, RESIZE };

// Has the window's frame repainted, by invalidating it or by making the
// window a little larger (which exposes nothing of the windows below it),
// and waits until its own procedure has seen a WM_NCPAINT.
bool Repaints(HWND main, HWND w, Repaint how) {
  RECT r;
  if (!ClearLog(main) || !GetWindowRect(w, &r)) return false;
  if (how == RESIZE)
    SetWindowPos(w, NULL, 0, 0, r.right - r.left + 24, r.bottom - r.top + 12,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  else
    RedrawWindow(w, NULL, NULL, RDW_FRAME | RDW_INVALIDATE);
  return WaitLogged(main, w, WM_NCPAINT, 5000);
}

bool ButtonAt(HWND w, ExpectedButton* e) { return ComputeExpectedButton(w, MeasureButtonWidth("Start Sharing"), e); }

const char* ReleaseName(WPARAM how) {
  return how == TARGET_RELEASE_LIBRARY ? "freed on the main thread" : "freed on a worker thread";
}

}  // namespace

// Five windows captured, then: one destroyed, one subclassed since by a
// procedure that passes everything on (the control query too), one by a
// procedure that answers WM_NULL itself, one plain on the main thread and one
// plain on another thread. The library stays while any window's chain holds
// its procedure: the two procedures put on top keep a pointer to it in their
// own code, and the two plain windows still run it. Once those two are gone
// and the plain windows are released (sharing off: each gives itself back on
// its own thread at its next message), the library leaves, its own
// reference given back from a thread of its own (module/keeper.cpp).
TEST_CASE(detach_gives_live_windows_their_own_procedure_back) {
  static const WPARAM ways[] = {TARGET_RELEASE_LIBRARY, TARGET_RELEASE_LIBRARY_ELSEWHERE};
  for (WPARAM way : ways) {
    testlib::SetContext("%s", ReleaseName(way));
    TestTarget t;
    REQUIRE(StartTarget(&t, "--extra 4 --threads 1"));
    DWORD pid = t.process.dwProcessId;
    HWND main = t.main;
    HWND destroyed = WaitProcessWindow(pid, "Tovana Extra 0", 5000);
    HWND forwarding = WaitProcessWindow(pid, "Tovana Extra 1", 5000);
    HWND opaque = WaitProcessWindow(pid, "Tovana Extra 2", 5000);
    HWND plain = WaitProcessWindow(pid, "Tovana Extra 3", 5000);
    HWND elsewhere = WaitProcessWindow(pid, "Tovana Thread 0.0", 5000);
    REQUIRE(destroyed && forwarding && opaque && plain && elsewhere);
    REQUIRE(GetWindowThreadProcessId(elsewhere, NULL) != GetWindowThreadProcessId(main, NULL));

    TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
    Hooks hooks;
    for (HWND w : {destroyed, forwarding, opaque, plain, elsewhere}) REQUIRE(Capture(&hooks, w));
    // No hook of the library is left; the windows stay subclassed.
    hooks.RemoveAll();
    CHECK(IsCaptured(plain));

    PostMessageA(destroyed, WM_CLOSE, 0, 0);
    CHECK(WAIT_UNTIL(!IsWindow(destroyed), 5000));
    Command(main, TARGET_REPLACE_PROC, reinterpret_cast<LPARAM>(forwarding));
    Command(main, TARGET_REPLACE_PROC_OPAQUE, reinterpret_cast<LPARAM>(opaque));
    // Posted commands run after sent queries: wait for their effect.
    REQUIRE(WAIT_UNTIL(AskAbout(main, QUERY_WNDPROC_IS_REPLACED, forwarding) == 1 &&
                           AskAbout(main, QUERY_WNDPROC_IS_REPLACED, opaque) == 1,
                       5000));

    ExpectedButton plainButton, elsewhereButton;
    REQUIRE(ButtonAt(plain, &plainButton) && ButtonAt(elsewhere, &elsewhereButton));
    CHECK(WaitLook(plainButton, LOOK_STOP));
    CHECK(WaitLook(elsewhereButton, LOOK_STOP));

    REQUIRE(LibraryLoaded(main));
    REQUIRE(Command(main, way));
    // Well past the keeper's longest hold: still there, every window working.
    CHECK_MSG(!WAIT_UNTIL(!LibraryMapped(main), 2500),
              "the library left while procedures put on top of it could still call it");
    for (HWND w : {forwarding, opaque, plain, elsewhere}) CHECK(Answers(w));
    CHECK(IsCaptured(plain) && IsCaptured(elsewhere));
    CHECK(Repaints(main, forwarding, INVALIDATE));
    CHECK(WaitLook(plainButton, LOOK_STOP));

    Command(main, TARGET_DESTROY_WINDOW, reinterpret_cast<LPARAM>(forwarding));
    Command(main, TARGET_DESTROY_WINDOW, reinterpret_cast<LPARAM>(opaque));
    CHECK(WAIT_UNTIL(!IsWindow(forwarding) && !IsWindow(opaque), 5000));
    CHECK_MSG(!WAIT_UNTIL(!LibraryMapped(main), 1000), "the library left while two windows still ran its procedure");
    CHECK(IsCaptured(plain) && IsCaptured(elsewhere));

    REQUIRE(ClearLog(main));
    DWORD start = GetTickCount();
    TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF);
    for (HWND w : {plain, elsewhere}) RedrawWindow(w, NULL, NULL, RDW_FRAME | RDW_INVALIDATE);
    CHECK_MSG(WAIT_UNTIL(!LibraryMapped(main), 10000), "the library stayed after every window was released");
    testlib::Out("  %s: left %lu ms after the release\n", ReleaseName(way),
                 static_cast<unsigned long>(GetTickCount() - start));
    TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
    CHECK(!LibraryLoaded(main));

    for (HWND w : {plain, elsewhere}) {
      CHECK_EQ(AskAbout(main, QUERY_WNDPROC_IS_OWN, w), 1);
      CHECK(Answers(w));
      CHECK(!IsCaptured(w));
    }
    // The release's own repaint, by the window's own procedure.
    CHECK(WaitLogged(main, plain, WM_NCPAINT, 3000));
    CHECK(WaitLook(plainButton, LOOK_NONE));
    CHECK(WaitLook(elsewhereButton, LOOK_NONE));
    // And the next frames the windows paint themselves have no button.
    CHECK(Repaints(main, plain, INVALIDATE));
    CHECK(WaitLook(plainButton, LOOK_NONE));
    CHECK(Repaints(main, elsewhere, INVALIDATE));
    CHECK(WaitLook(elsewhereButton, LOOK_NONE));
    CHECK(Repaints(main, plain, RESIZE));
    CHECK(Answers(main));
    CHECK(Alive(main));
    StopTarget(&t);
  }
}

// At the target's normal exit the detach runs as well: the IME status it
// found comes back (the target writes each change down), and the process
// ends with its own exit code.
TEST_CASE(detach_at_exit_restores_the_ime_and_exits_cleanly) {
  char folder[MAX_PATH], log[MAX_PATH], args[MAX_PATH + 32];
  GetTempPathA(sizeof folder, folder);
  snprintf(log, sizeof log, "%stovana-ime-%lu.log", folder, GetCurrentProcessId());
  DeleteFileA(log);
  snprintf(args, sizeof args, "--ime-log \"%s\"", log);
  TestTarget t;
  REQUIRE(StartTarget(&t, args));
  HWND main = t.main;
  REQUIRE_EQ(AskAbout(main, QUERY_IME_WATCH, main), 1);
  REQUIRE_EQ(SetImeStatus(main, main, 1), 1);
  Hooks hooks;
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
  REQUIRE(Capture(&hooks, main));
  REQUIRE(hooks.For(main, WH_GETMESSAGE) != NULL);
  REQUIRE(ImeOff(main, main));
  REQUIRE_EQ(ImeStatus(main, main), 0);

  // The hooks stay: the process leaves with the library in it.
  REQUIRE(Command(main, TARGET_EXIT));
  bool ended = WaitForSingleObject(t.process.hProcess, 10000) == WAIT_OBJECT_0;
  CHECK_MSG(ended, "the target did not end within 10 s of its exit command");
  DWORD code = 12345;
  if (ended) {
    GetExitCodeProcess(t.process.hProcess, &code);
    CHECK_EQ(code, 0u);
  }
  char text[256] = "";
  HANDLE f = CreateFileA(log, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  if (CHECK(f != INVALID_HANDLE_VALUE)) {
    DWORD n = 0;
    ReadFile(f, text, sizeof text - 1, &n, NULL);
    text[n] = 0;
    CloseHandle(f);
  }
  DeleteFileA(log);
  // The last change is the detach's: from closed (0) to open (1).
  size_t len = strlen(text);
  while (len && (text[len - 1] == '\n' || text[len - 1] == '\r')) text[--len] = 0;
  const char* last = strrchr(text, '\n');
  last = last ? last + 1 : text;
  CHECK_MSG(strcmp(last, "1") == 0, "IME status changes in the target: [%s]", text);
  StopProcess(&t.process);
}

namespace {

// --child-host MAIN WINDOW MODE: hooks WINDOW of the target whose main
// window is MAIN (button in follow mode, the IME hook, one IME_OFF), then
// exits (MODE exit) or waits to be killed (MODE wait), without unhooking
// either way.
int RunChildHost(HWND main, HWND target, bool wait) {
  TovanaSetHookWindow(target, TRUE);
  if (!WAIT_UNTIL(IsCaptured(target), 5000)) return 2;
  Hooks hooks;
  if (!hooks.For(target, WH_GETMESSAGE)) return 3;
  if (!ImeOff(main, target)) return 4;
  if (wait) {
    // Bounded: a parent that never kills it must not leave it behind forever.
    Sleep(30000);
    return 5;
  }
  // Leave the hooks installed: the platform removes them with this process
  // (or the companion removes its own when it sees this process end).
  hooks.count = 0;
  return 0;
}

}  // namespace

// A host that ends without unhooking anything: the target goes on working
// (answers, paints), a later host gets its notifications, and the target can
// still let the library go.
//
// The hooked window is not the target's main window, so that the window's
// own procedure can be read while the release command runs on the main
// window (a release from inside WindowProc is the unload tests' part,
// test_unload.cpp).
TEST_CASE(detach_host_ending_without_unhooking_leaves_the_target_working) {
  static const char* modes[] = {"exit", "wait"};
  for (const char* mode : modes) {
    testlib::SetContext("child host: %s", mode);
    TestTarget t;
    REQUIRE(StartTarget(&t, "--extra 1"));
    HWND main = t.main;
    HWND w = WaitExtra(t, 0);
    REQUIRE(w != NULL);
    REQUIRE_EQ(SetImeStatus(main, w, 1), 1);
    char program[MAX_PATH], command[MAX_PATH + 64];
    GetModuleFileNameA(NULL, program, sizeof program);
    snprintf(command, sizeof command, "\"%s\" --child-host %lx %lx %s", program,
             static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(main)),
             static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(w)), mode);
    PROCESS_INFORMATION child;
    REQUIRE(StartProcess(command, &child));
    if (strcmp(mode, "exit") == 0) {
      CHECK(WaitForSingleObject(child.hProcess, 10000) == WAIT_OBJECT_0);
      DWORD code = 12345;
      GetExitCodeProcess(child.hProcess, &code);
      CHECK_EQ(code, 0u);
    } else {
      CHECK(WAIT_UNTIL(IsCaptured(w) && ImeStatus(main, w) == 0, 10000));
      TerminateProcess(child.hProcess, 9);
      CHECK(WaitForSingleObject(child.hProcess, 5000) == WAIT_OBJECT_0);
    }
    // A companion that served the child host removes its hooks when it sees
    // its host end: what follows is checked after that.
    if (OtherBitness()) CHECK(WAIT_UNTIL(CompanionsOf(child.dwProcessId) == 0, 10000));
    StopProcess(&child);
    CHECK_EQ(ImeStatus(main, w), 0);

    CHECK(Alive(main));
    CHECK(Answers(w));
    CHECK(Repaints(main, w, RESIZE));
    // The library stays in the target (Wine never unloads it here), and so
    // may the button: a click on it reaches whichever host is the main window
    // now.
    TestHost host;
    REQUIRE(StartHost(&host));
    TovanaSetMainWindow(host.window);
    ExpectedButton e;
    if (IsCaptured(w) && CHECK(ButtonAt(w, &e))) {
      POINT p = ButtonPoint(e, 8, 9);
      SendBounded(w, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
      CHECK(WaitNotes(&host, 1, 3000));
      CHECK_NOTE_TABLE(&host, kStopSharing, NULL);
    } else {
      CHECK_EQ(AskAbout(main, QUERY_WNDPROC_IS_OWN, w), 1);
    }
    // Letting the library go still works: the window's own procedure and the
    // IME status the dead host's command found come back. (Wine goes on
    // calling the dead host's hooks, and the first such call loads the
    // library again: the check is on what its leaving did.)
    // Nothing is sent to the target while the library leaves: a message
    // sent then passes the dead host's hooks, whose call waits for the
    // loader lock that the detach holds, and the thread could not take the
    // detach's IME message meanwhile.
    // The window still runs WindowProc and holds the library: the new host
    // turns sharing off, and the window gives itself back at its next message.
    TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF);
    RedrawWindow(w, NULL, NULL, RDW_FRAME | RDW_INVALIDATE);
    CHECK(WAIT_UNTIL(!IsCaptured(w), 5000));
    TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
    if (LibraryLoaded(main)) {
      char name[64];
      snprintf(name, sizeof name, TARGET_LIBRARY_GONE_EVENT, static_cast<unsigned long>(t.process.dwProcessId));
      HANDLE gone = CreateEventA(NULL, TRUE, FALSE, name);
      REQUIRE(gone != NULL);
      REQUIRE(Ask(main, QUERY_WATCH_LIBRARY_GONE) == 1);
      CHECK(Command(main, TARGET_RELEASE_LIBRARY));
      CHECK(WaitForSingleObject(gone, 10000) == WAIT_OBJECT_0);
      CloseHandle(gone);
      CHECK(WAIT_UNTIL(AskAbout(main, QUERY_WNDPROC_IS_OWN, w) == 1, 3000));
      CHECK(!IsCaptured(w));
      CHECK(WAIT_UNTIL(ImeStatus(main, w) == 1, 3000));
    }
    CHECK(Alive(main));
    StopHost(&host);
    StopTarget(&t);
  }
}

// After a detach, the next attach of the same process starts from nothing:
// the follow mode of the first attach is gone, and the IME status is saved
// again at the first IME_OFF.
TEST_CASE(detach_then_attach_again_starts_fresh) {
  TestTarget t;
  REQUIRE(StartTarget(&t, ""));
  DWORD pid = t.process.dwProcessId;
  HWND main = t.main;
  TestHost host;
  REQUIRE(StartHost(&host));
  TovanaSetMainWindow(host.window);

  // First attach: follow mode, and an IME_OFF that finds the IME open.
  TovanaSetHookWindow(main, TRUE);
  REQUIRE(WAIT_UNTIL(IsCaptured(main), 5000));
  Command(main, TARGET_CREATE_WINDOW, 1);
  HWND followed = WaitProcessWindow(pid, "Tovana Extra 1", 5000);
  REQUIRE(followed != NULL);
  CHECK(WAIT_UNTIL(IsCaptured(followed), 5000));
  REQUIRE_EQ(SetImeStatus(main, main, 1), 1);
  {
    Hooks ime;
    REQUIRE(ime.For(main, WH_GETMESSAGE) != NULL);
    REQUIRE(ImeOff(main, main));
    CHECK_EQ(ImeStatus(main, main), 0);
  }
  TovanaUnHookWindow(main);
  CHECK(WAIT_UNTIL(!IsCaptured(main), 5000));
  // The window captured in follow mode holds the library until the host
  // releases it too, with no hook of the library left on its thread.
  CHECK(IsCaptured(followed));
  TovanaUnHookWindow(followed);
  CHECK(WAIT_UNTIL(!IsCaptured(followed), 5000));
  REQUIRE(ReleaseLibrary(main, TARGET_RELEASE_LIBRARY));
  CHECK_EQ(ImeStatus(main, main), 1);
  CHECK_EQ(AskAbout(main, QUERY_WNDPROC_IS_OWN, followed), 1);

  // Second attach: no follow mode, nothing saved.
  REQUIRE_EQ(SetImeStatus(main, main, 0), 0);
  TovanaSetHookWindow(main, FALSE);
  REQUIRE(WAIT_UNTIL(IsCaptured(main), 5000));
  CHECK(LibraryLoaded(main));
  Command(main, TARGET_CREATE_WINDOW, 2);
  HWND fresh = WaitProcessWindow(pid, "Tovana Extra 2", 5000);
  REQUIRE(fresh != NULL);
  // Shown only after CreateWindowEx returned: its WM_CREATE, and the caption
  // hook's look at it, are over.
  REQUIRE(WAIT_UNTIL(IsWindowVisible(fresh), 5000));
  CHECK(!IsCaptured(fresh));
  CHECK_EQ(AskAbout(main, QUERY_WNDPROC_IS_OWN, fresh), 1);
  {
    Hooks ime;
    REQUIRE(ime.For(main, WH_GETMESSAGE) != NULL);
    REQUIRE(ImeOff(main, main));  // finds the IME closed: 0 is saved now
    CHECK_EQ(SetImeStatus(main, main, 1), 1);
    REQUIRE(ImeOff(main, main));
    CHECK_EQ(ImeStatus(main, main), 0);
  }
  CHECK_EQ(SetImeStatus(main, main, 1), 1);
  TovanaUnHookWindow(main);
  CHECK(WAIT_UNTIL(!IsCaptured(main), 5000));
  REQUIRE(ReleaseLibrary(main, TARGET_RELEASE_LIBRARY));
  CHECK_EQ(ImeStatus(main, main), 0);
  CHECK(Alive(main));
  StopHost(&host);
  StopTarget(&t);
}

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "--child-host") == 0)
    return RunChildHost(reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoul(argv[2], NULL, 16))),
                        reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoul(argv[3], NULL, 16))),
                        strcmp(argv[4], "wait") == 0);
  return RunAllTests(argc, argv);
}
