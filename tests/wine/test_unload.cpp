// The library leaving a target at the worst moments: while the window's
// thread is inside the library's procedure (blocked in the window's own
// procedure, in the button's menu, waiting for a sleeping host to take a
// notification, in the move loop of a real drag by the title bar), and while
// someone else's procedure sits on top of the library's. Each time the
// target frees the library itself, with a real FreeLibrary on a thread of
// its own (Wine never unloads a hook module by itself); the host's hook is
// removed first (the target removes the one recorded for the window), so
// that nothing brings the library back.
//
// Must hold: the process lives and its windows work; the library stays
// while a stack or a window can still reach its code (a window still
// captured holds it), and leaves once none can, after the host's release
// (image unmapped, the window on its own procedure, no button).
//
// Also here: a captured window's thread that ends with the window still
// there (the window's last message never reaches WindowProc), the entry of
// a window destroyed while its menu is open, given to a window created
// meanwhile, and the first IME commands of several threads at once.
#include "target_queries.h"
#include "tovanahook_companion.h"

namespace {

LRESULT ReleasesDone(HWND main) { return Ask(main, QUERY_RELEASES_DONE); }

// A worker thread of the target frees the library at once; waits until its
// FreeLibrary has returned. The target's thread answers while it is inside
// a menu, a move loop or a notification's wait.
bool FreeNow(HWND main) {
  LRESULT before = ReleasesDone(main);
  return LibraryLoaded(main) && SendBounded(main, CommandMessage(), TARGET_RELEASE_LIBRARY_AFTER, 0) == 1 &&
         WAIT_UNTIL(ReleasesDone(main) > before, 5000);
}

// The window's own procedure paints its frame again.
bool Repaints(HWND main, HWND w) {
  if (!ClearLog(main)) return false;
  RedrawWindow(w, NULL, NULL, RDW_FRAME | RDW_INVALIDATE);
  return WaitLogged(main, w, WM_NCPAINT, 5000);
}

// The library gone, and the window as if it had never been there.
void CheckLeft(const TestTarget& t, HWND w, const ExpectedButton& button) {
  HWND main = t.main;
  CHECK_MSG(WAIT_UNTIL(!LibraryMapped(main), 10000), "the library's image is still mapped");
  CHECK(ProcessRuns(t));
  CHECK(Alive(main));
  CHECK(!LibraryLoaded(main));
  CHECK_EQ(AskAbout(main, QUERY_WNDPROC_IS_OWN, w), 1);
  CHECK(!IsCaptured(w));
  CHECK(Answers(w));
  CHECK(Repaints(main, w));
  CHECK(WaitLook(button, LOOK_NONE));
}

// The press or release at that point (see ClickScreenWith: one without the
// point lands wherever a late motion event has put the pointer).
void MouseButton(bool down, POINT at) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dx = testlib::NormalizeAbsolute(at.x, GetSystemMetrics(SM_CXSCREEN));
  in.mi.dy = testlib::NormalizeAbsolute(at.y, GetSystemMetrics(SM_CYSCREEN));
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
  SendInput(1, &in, sizeof in);
}

bool PointerAt(POINT p) {
  POINT at;
  return MoveMouse(p.x, p.y) && WAIT_UNTIL(GetCursorPos(&at) && at.x == p.x && at.y == p.y, 2000);
}

// ---- the moments: each gets the captured main window's thread into the
// library's procedure, has the target free the library there, and lets the
// thread out again.

struct Moment;
typedef bool (*Step)(HostSession& s, const Moment& m);

struct Moment {
  const char* name;
  const char* args;  // the target's command line
  Step enter;        // true once the library was freed while the thread was inside
  Step leave;
};

// The window's own procedure sleeps 6 s; the library is freed 1 s into it
// (the detach's query to the window would have given up by then).
bool EnterBlocked(HostSession& s, const Moment&) {
  HWND main = s.target.main;
  LRESULT before = ReleasesDone(main);
  if (SendBounded(main, CommandMessage(), TARGET_RELEASE_LIBRARY_AFTER, 1000) != 1) return false;
  Command(main, TARGET_HANG, 6000);
  // The main thread cannot answer meanwhile: the process is watched instead.
  bool alive = WaitForSingleObject(s.target.process.hProcess, 3000) == WAIT_TIMEOUT;
  return alive && WAIT_UNTIL(ReleasesDone(main) > before, 10000);
}

bool EnterMenu(HostSession& s, const Moment&) {
  if (!OpenButtonMenu(s) || !FreeNow(s.target.main)) return false;
  CHECK_MSG(FindMenuWindow(s.Process()) != NULL, "the menu closed when the library was freed");
  CHECK_MSG(LibraryMapped(s.target.main), "the library left while its menu was open");
  return true;
}
bool LeaveMenu(HostSession& s, const Moment&) {
  PressKey(VK_ESCAPE);
  return WaitMenuClosed(s.Process(), 3000);
}

// The host frees the target's library from inside its handling of the
// notification (the target's thread is waiting for it), then sleeps.
struct NoteMoment {
  HWND main;
  bool freed, mappedMeanwhile;
};
DWORD FreeThenSleep(const HostNote*, void* context) {
  NoteMoment* n = static_cast<NoteMoment*>(context);
  n->freed = FreeNow(n->main);
  n->mappedMeanwhile = LibraryMapped(n->main);
  Sleep(2500);  // the host asleep
  return 0;
}
bool EnterNotification(HostSession& s, const Moment&) {
  static NoteMoment n;
  n = {s.target.main, false, false};
  s.host.probeContext = &n;
  s.host.probe = FreeThenSleep;
  POINT face;
  if (!FacePoint(s.window, &face, NULL)) return false;
  PostMessageA(s.window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(face.x, face.y));
  bool noted = WaitNotes(&s.host, 1, 10000);
  s.host.probe = NULL;
  CHECK_MSG(n.mappedMeanwhile, "the library left while its thread waited for the host");
  return noted && n.freed;
}

// Pressed on the caption between the window's icon and the button, dragged,
// and held while the library is freed.
bool EnterDrag(HostSession& s, const Moment&) {
  RECT before;
  GetWindowRect(s.window, &before);
  POINT grip = {(before.left + s.button.rect.left) / 2, s.button.rect.top + 9};
  if (!PointerAt(grip)) return false;
  MouseButton(true, grip);
  RECT now;
  for (int step = 1; step <= 4; ++step) PointerAt({grip.x + 15 * step, grip.y + 10 * step});
  bool moved = WAIT_UNTIL(GetWindowRect(s.window, &now) && now.left != before.left, 3000);
  CHECK_MSG(moved, "the drag did not move the window");
  bool freed = moved && FreeNow(s.target.main);
  if (freed) CHECK_MSG(LibraryMapped(s.target.main), "the library left during the move loop");
  return freed;
}
bool LeaveDrag(HostSession&, const Moment&) {
  POINT at;
  GetCursorPos(&at);
  MouseButton(false, at);
  return PointerAt({at.x + 1, at.y});
}

bool Nothing(HostSession&, const Moment&) { return true; }

// A second window captured on another thread, which is busy outside any
// window procedure while the library is freed; 0.3 s later the main
// window's own procedure blocks for 4 s, inside WindowProc. (A detach that
// waited for the busy thread within its bounds once unmapped the library
// under the blocked one.)
HWND OtherThreadWindow(HostSession& s) { return WaitProcessWindow(s.Process(), "Tovana Thread 0.0", 5000); }
bool EnterBusyElsewhere(HostSession& s, const Moment&) {
  HWND main = s.target.main, other = OtherThreadWindow(s);
  if (!CHECK(other != NULL) || !CHECK(HookAndWait(other)) || !CHECK(DropHook(main, other))) return false;
  LRESULT before = ReleasesDone(main);
  if (!CHECK_EQ(SendBounded(other, CommandMessage(), TARGET_BUSY_OUTSIDE, 3000), 1)) return false;
  if (!CHECK_EQ(SendBounded(main, CommandMessage(), TARGET_RELEASE_LIBRARY_AFTER, 0), 1)) return false;
  Sleep(300);  // the moment itself, not a wait for an effect
  Command(main, TARGET_HANG, 4000);
  bool alive = WaitForSingleObject(s.target.process.hProcess, 5000) == WAIT_TIMEOUT;
  return alive && WAIT_UNTIL(ReleasesDone(main) > before, 10000);
}
bool LeaveBusyElsewhere(HostSession& s, const Moment&) {
  HWND other = OtherThreadWindow(s);
  CHECK_MSG(Answers(other), "the busy thread's window does not answer");
  CHECK_MSG(IsCaptured(other), "the other thread's window lost its procedure with nobody asking");
  TovanaUnHookWindow(other);
  return WAIT_UNTIL(!IsCaptured(other), 5000) && AskAbout(s.target.main, QUERY_WNDPROC_IS_OWN, other) == 1;
}

const Moment kMoments[] = {
    {"blocked in its own procedure", "", EnterBlocked, Nothing},
    {"menu open", "", EnterMenu, LeaveMenu},
    {"waiting for a sleeping host", "", EnterNotification, Nothing},
    {"dragged by its title bar", "", EnterDrag, LeaveDrag},
    {"another thread busy, then its own procedure blocked", "--threads 1", EnterBusyElsewhere, LeaveBusyElsewhere},
};

}  // namespace

TEST_CASE(unload_while_the_thread_is_inside_the_library) {
  for (const Moment& m : kMoments) {
    testlib::SetContext("%s", m.name);
    HostSession s;
    REQUIRE(s.Start(m.args));
    REQUIRE(DropHook(s.target.main, s.window));
    REQUIRE(WaitLook(s.button, LOOK_STOP));
    DWORD start = GetTickCount();
    bool entered = m.enter(s, m);
    CHECK_MSG(entered, "the library was not freed while the thread was inside it");
    CHECK(ProcessRuns(s.target));
    CHECK(m.leave(s, m));
    // The window still runs WindowProc: the library's own reference keeps
    // it, well past the moment, with the window working.
    CHECK_MSG(!WAIT_UNTIL(!LibraryMapped(s.target.main), 1000), "the library left under a captured window");
    CHECK(IsCaptured(s.window));
    CHECK(Answers(s.window));
    // The host's release, carried by WindowProc (no hook of the library is
    // left on the thread), lets it go.
    start = GetTickCount();
    TovanaUnHookWindow(s.window);
    CHECK(WAIT_UNTIL(!LibraryMapped(s.target.main), 10000));
    CHECK_MSG(ProcessRuns(s.target), "the target died");
    testlib::Out("  %s: left %lu ms after the release\n", m.name,
                 static_cast<unsigned long>(GetTickCount() - start));
    // Where the window is now (the drag moved it); a row whose target died
    // goes on to the next row.
    if (CHECK(s.Locate())) CheckLeft(s.target, s.window, s.button);
  }
}

// Someone else's procedure put on top of the library's, passing messages on
// or swallowing them all, keeps a pointer to the library in its own code:
// the library stays, well past the keeper's longest hold, with every window
// working, and leaves once that window is gone; the other captured window
// then gets its own procedure back.
TEST_CASE(unload_with_a_procedure_on_top_of_the_library) {
  struct Row {
    const char* name;
    WPARAM command;
    bool passes;
  };
  static const Row rows[] = {{"passing messages on", TARGET_REPLACE_PROC, true},
                             {"swallowing every message", TARGET_REPLACE_PROC_SWALLOWING, false}};
  for (const Row& r : rows) {
    testlib::SetContext("%s", r.name);
    TestTarget t;
    REQUIRE(StartTarget(&t, "--extra 2"));
    HWND main = t.main;
    HWND over = WaitExtra(t, 0), plain = WaitExtra(t, 1);
    REQUIRE(over && plain);
    TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
    for (HWND w : {over, plain}) {
      REQUIRE(HookAndWait(w));
      REQUIRE(DropHook(main, w));
    }
    ExpectedButton plainButton;
    REQUIRE(ComputeExpectedButton(plain, ButtonWidth(), &plainButton));
    REQUIRE(WaitLook(plainButton, LOOK_STOP));
    Command(main, r.command, reinterpret_cast<LPARAM>(over));
    REQUIRE(WAIT_UNTIL(AskAbout(main, QUERY_WNDPROC_IS_REPLACED, over) == 1, 5000));

    // A message through the library brings the keeper in, which finds the
    // procedure on top (one that no message has passed through while no
    // keeper ran is not seen: module/keeper.cpp).
    REQUIRE(IsCaptured(plain));
    REQUIRE(FreeNow(main));
    CHECK_MSG(!WAIT_UNTIL(!LibraryMapped(main), 2500),
              "the library left while a procedure on top of it could still call it");
    CHECK(Answers(over));
    if (r.passes) CHECK(Repaints(main, over));
    CHECK(IsCaptured(plain));
    CHECK(Repaints(main, plain));
    CHECK(WaitLook(plainButton, LOOK_STOP));
    CHECK(ProcessRuns(t));

    Command(main, TARGET_DESTROY_WINDOW, reinterpret_cast<LPARAM>(over));
    CHECK(WAIT_UNTIL(!IsWindow(over), 5000));
    // The plain window still holds the library until the host releases it.
    CHECK_MSG(!WAIT_UNTIL(!LibraryMapped(main), 1000), "the library left under a captured window");
    TovanaUnHookWindow(plain);
    CheckLeft(t, plain, plainButton);
    StopTarget(&t);
  }
}

// The thread of a captured window ends with the window still there, so
// that the window's last message never passes WindowProc: its thread leaves
// its message loop and returns, or is terminated. The platform destroys the
// window with its thread; the window's hold goes with it, and the library,
// freed by the target before, leaves with no request of the host, while
// the process and its other windows go on. A terminated thread runs no
// detach of its own: the library learns of it when the next thread of the
// process ends (here one started and ended for that), never by a thread of
// its own watching meanwhile.
TEST_CASE(unload_after_a_captured_windows_thread_ends) {
  struct Row {
    const char* name;
    WPARAM command;
    bool anotherThreadEnds;
  };
  static const Row rows[] = {{"its thread returns", TARGET_END_THREAD_OF, false},
                             {"its thread is terminated, then another thread ends", TARGET_TERMINATE_THREAD_OF, true}};
  for (const Row& r : rows) {
    testlib::SetContext("%s", r.name);
    TestTarget t;
    REQUIRE(StartTarget(&t, "--threads 1"));
    HWND main = t.main, other = WaitProcessWindow(t.process.dwProcessId, "Tovana Thread 0.0", 5000);
    REQUIRE(other != NULL);
    TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
    REQUIRE(HookAndWait(other));
    REQUIRE(DropHook(main, other));
    REQUIRE(FreeNow(main));
    CHECK_MSG(!WAIT_UNTIL(!LibraryMapped(main), 1000), "the library left under a captured window");
    CHECK_EQ(SendBounded(main, CommandMessage(), r.command, reinterpret_cast<LPARAM>(other), 10000), 1);
    CHECK(WAIT_UNTIL(!IsWindow(other), 5000));
    DWORD start = GetTickCount();
    if (r.anotherThreadEnds) {
      CHECK_EQ(SendBounded(main, CommandMessage(), TARGET_START_THREADS, 1, 10000), 1);
      HWND next = WaitProcessWindow(t.process.dwProcessId, "Tovana Thread 0.0", 5000);
      CHECK(next != NULL);
      CHECK_EQ(SendBounded(main, CommandMessage(), TARGET_END_THREAD_OF, reinterpret_cast<LPARAM>(next), 10000), 1);
    }
    CHECK_MSG(WAIT_UNTIL(!LibraryMapped(main), 10000), "the library stayed after the thread had ended");
    testlib::Out("  %s: left %lu ms after the thread had ended\n", r.name,
                 static_cast<unsigned long>(GetTickCount() - start));
    CHECK(ProcessRuns(t));
    CHECK(Alive(main));
    CHECK(!LibraryLoaded(main));
    CHECK(Answers(main));
    StopTarget(&t);
  }
}

// The host releases a window while someone else's procedure sits on top of
// WindowProc, and the library is freed; then the other party takes its
// procedure off the usual way, putting back what it saved (WindowProc).
// The release never cuts their procedure out of the chain: it goes on
// seeing every message, WindowProc passing them on with no button, and the
// library stays under it. Once WindowProc is on top again, the window's
// next message gives it its own procedure back and the library leaves.
TEST_CASE(unload_release_under_a_procedure_on_top_waits_until_it_is_taken_off) {
  TestTarget t;
  REQUIRE(StartTarget(&t, "--extra 1"));
  HWND main = t.main, w = WaitExtra(t, 0);
  REQUIRE(w != NULL);
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
  REQUIRE(HookAndWait(w));
  REQUIRE(DropHook(main, w));
  ExpectedButton button;
  REQUIRE(ComputeExpectedButton(w, ButtonWidth(), &button));
  REQUIRE(WaitLook(button, LOOK_STOP));
  Command(main, TARGET_REPLACE_PROC, reinterpret_cast<LPARAM>(w));
  REQUIRE(WAIT_UNTIL(AskAbout(main, QUERY_WNDPROC_IS_REPLACED, w) == 1, 5000));

  TovanaUnHookWindow(w);
  CHECK(WAIT_UNTIL(!IsCaptured(w), 5000));
  REQUIRE(FreeNow(main));
  CHECK_EQ(AskAbout(main, QUERY_WNDPROC_IS_REPLACED, w), 1);
  LRESULT seen = Ask(main, QUERY_REPLACED_SEEN);
  enum { MESSAGES = 10 };
  for (int i = 0; i < MESSAGES; ++i) SendBounded(w, WM_USER + 60, i, 0);
  CHECK_MSG(Ask(main, QUERY_REPLACED_SEEN) - seen >= MESSAGES, "the procedure on top was cut out of the chain");
  CHECK(Repaints(main, w));
  CHECK(WaitLook(button, LOOK_NONE));
  CHECK_MSG(!WAIT_UNTIL(!LibraryMapped(main), 1000), "the library left under a procedure on top of it");
  CHECK(ProcessRuns(t));

  CHECK_EQ(SendBounded(main, CommandMessage(), TARGET_PUT_BACK_REPLACED, reinterpret_cast<LPARAM>(w)), 1);
  CHECK(WAIT_UNTIL(AskAbout(main, QUERY_WNDPROC_IS_REPLACED, w) == 0, 5000));
  // The window's next message finds WindowProc on top.
  SendBounded(w, WM_USER + 60, 0, 0);
  CheckLeft(t, w, button);
  StopTarget(&t);
}

// The menu of a window destroyed while the menu is open (by a command of the
// target carried out inside the menu's modal loop) or while its command's
// notification waits (the host closes the window and has another created),
// and a window created meanwhile in follow mode, which takes over the
// destroyed window's entry: the new window keeps its own state and button,
// no later notification names it, and the target goes on working.
struct Successor {
  HWND main, closed, next;
  DWORD process;
};
DWORD CloseAndReplace(const HostNote* note, void* context) {
  Successor* c = static_cast<Successor*>(context);
  if (note->window != c->closed || c->next) return 0;
  SendBounded(c->closed, WM_CLOSE, 0, 0);
  SendBounded(c->main, CommandMessage(), TARGET_CREATE_WINDOW, 7);
  c->next = FindProcessWindow(c->process, "Tovana Extra 7");
  return 0;
}

TEST_CASE(unload_menu_of_a_destroyed_window_leaves_its_successor_alone) {
  enum Way { IN_THE_MODAL_LOOP, BY_THE_HOST_AT_THE_NOTIFICATION };
  for (Way way : {IN_THE_MODAL_LOOP, BY_THE_HOST_AT_THE_NOTIFICATION}) {
    testlib::SetContext("%s", way == IN_THE_MODAL_LOOP ? "destroyed inside the menu's modal loop"
                                                       : "closed by the host at the toggle's notification");
    HostSession s;
    REQUIRE(s.Launch("--extra 1"));
    HWND w = WaitExtra(s.target, 0);
    REQUIRE(w != NULL);
    TovanaSetHookWindow(w, TRUE);
    REQUIRE(WAIT_UNTIL(IsCaptured(w), 5000));
    s.window = w;
    REQUIRE(s.Locate() && s.Activate());
    static Successor c;
    c = {s.target.main, w, NULL, s.Process()};
    REQUIRE(OpenButtonMenu(s));
    ClearNotes(&s.host);
    if (way == IN_THE_MODAL_LOOP) {
      // Sent: carried out inside the menu's modal loop.
      SendBounded(s.target.main, CommandMessage(), TARGET_DESTROY_WINDOW, reinterpret_cast<LPARAM>(w));
      REQUIRE(!IsWindow(w));
      SendBounded(s.target.main, CommandMessage(), TARGET_CREATE_WINDOW, 7);
      c.next = WaitProcessWindow(s.Process(), "Tovana Extra 7", 5000);
      if (FindMenuWindow(s.Process()))
        ChooseMenuItem(s.Process(), DOWNS_TOGGLE);
      else
        testlib::Out("  note: the menu closed with its window\n");
    } else {
      s.host.probeContext = &c;
      s.host.probe = CloseAndReplace;
      CHECK(ChooseMenuItem(s.Process(), DOWNS_TOGGLE));
      CHECK(WaitNotes(&s.host, 1, 5000));
      s.host.probe = NULL;
      CHECK(WAIT_UNTIL(!IsWindow(w), 3000));
    }
    HWND next = c.next;
    REQUIRE(next != NULL);
    REQUIRE(WAIT_UNTIL(IsCaptured(next), 5000));
    CHECK(Alive(s.target.main));
    ExpectedButton nextButton;
    REQUIRE(ComputeExpectedButton(next, ButtonWidth(), &nextButton));
    RedrawWindow(next, NULL, NULL, RDW_FRAME | RDW_INVALIDATE);
    CHECK_MSG(WaitLook(nextButton, LOOK_STOP), "the new window's button changed");
    for (int i = 0; i < NoteCount(&s.host); ++i)
      CHECK_MSG(NoteAt(&s.host, i).window != next, "a notification named the new window (code %lu)",
                static_cast<unsigned long>(NoteAt(&s.host, i).code));
    CHECK(IsCaptured(next));
    CHECK(Answers(next));
  }
}

// Several user-interface threads meet their first IME command at once:
// every command closes its window's IME (none is lost to a load seen half
// done), and each comes back when the library leaves.
TEST_CASE(unload_first_ime_commands_of_several_threads_at_once) {
  enum { THREADS = 4, ROUNDS = 4 };
  for (int round = 0; round < ROUNDS; ++round) {
    testlib::SetContext("round %d", round);
    TestTarget t;
    char args[32];
    snprintf(args, sizeof args, "--threads %d", THREADS);
    REQUIRE(StartTarget(&t, args));
    HWND main = t.main;
    HWND windows[THREADS];
    TovanaImeHook hooks[THREADS] = {};
    for (int i = 0; i < THREADS; ++i) {
      char title[32];
      snprintf(title, sizeof title, "Tovana Thread %d.0", i);
      windows[i] = WaitProcessWindow(t.process.dwProcessId, title, 5000);
      REQUIRE(windows[i] != NULL);
      REQUIRE(Ask(windows[i], QUERY_IME_STATUS_TO_SET, 1) == 1);
      REQUIRE(AskAbout(windows[i], QUERY_IME_SET_STATUS, windows[i]) == 1);
      REQUIRE(TovanaInstallImeHook(windows[i], &hooks[i]));
    }
    REQUIRE(ClearLog(main));
    for (HWND w : windows)
      PostMessageA(w, TOVANA_IME_COMMAND_MESSAGE, TOVANA_IME_OFF, static_cast<LPARAM>(TOVANA_IME_COMMAND_MARKER));
    CHECK(WAIT_UNTIL(ReadLog(main).Only({TOVANA_IME_COMMAND_MESSAGE}).messages.size() == THREADS, 5000));
    for (HWND w : windows) CHECK_MSG(AskAbout(w, QUERY_IME_OPEN_STATUS, w) == 0, "an IME command was lost");
    for (TovanaImeHook& h : hooks) TovanaRemoveImeHook(&h);
    // Threads whose first hook calls raced may each have loaded the library
    // under Wine (one reference each): freed until it is gone, at most once
    // per thread.
    int frees = 0;
    while (frees < THREADS && LibraryLoaded(main) && FreeNow(main) && WAIT_UNTIL(!LibraryMapped(main), 3000) == false)
      ++frees;
    CHECK_MSG(!LibraryMapped(main), "the library stayed after %d frees", frees + 1);
    CHECK(Alive(main));
    StopTarget(&t);
  }
}

TESTLIB_MAIN
