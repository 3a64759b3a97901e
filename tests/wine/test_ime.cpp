// Turning a target window's IME off on the host's request, and giving it back
// when the library leaves the target.
//
// This program is the host: it installs TovanaWindowHookProc as a
// WH_GETMESSAGE hook on a thread of the sample target (through the SDK's
// TovanaInstallImeHook, which installs it here or, for a target of the other
// bitness, in the companion) and posts the IME command to one of its
// windows, as a real host does. The target reads and
// sets its windows' open status on request (Wine's imm32 keeps an open status
// per input context even without an IME installed; the windows of one thread
// share the thread's context unless one is given a context of its own).
// The library leaves the target when the target frees it itself, after every
// hook of the library is gone (Wine never unloads a hook module on its own).
//
// The chaining rules are checked in this process, by calling the hook
// procedure from inside a hook chain of this thread: CallNextHookEx ignores
// its handle and calls the next hook of the chain it is called from.
#include "target_queries.h"
#include "tovanahook_companion.h"

#include <imm.h>

namespace {

// ---- talking to the target ----------------------------------------------------

// The hook procedure as a host finds it: by name in the loaded module.
HOOKPROC ImeHookProc() { return AsHookProc(Export("TovanaWindowHookProc")); }

// The host's side of the IME service: the WH_GETMESSAGE hook on the
// window's thread, removed again when the record goes out of scope.
struct ImeHook {
  TovanaImeHook hook = {};
  bool Install(HWND w) { return TovanaInstallImeHook(w, &hook) && hook.remote == (TargetBits() != OwnBits()); }
  void Remove() { TovanaRemoveImeHook(&hook); }
  ~ImeHook() { Remove(); }
};

// Clears the target's message log, posts a message to a target window and
// waits until the window's own procedure has received it (the hook has then
// seen it).
bool Deliver(HWND main, HWND w, UINT message, WPARAM wp, LPARAM lp) {
  return ClearLog(main) && PostMessageA(w, message, wp, lp) && WaitLogged(main, w, message, 5000);
}

// The IME command messages that the windows' own procedures received.
MessageLog ImeCommands(HWND main) { return ReadLog(main).Only({TOVANA_IME_COMMAND_MESSAGE}); }

bool ImeOff(HWND main, HWND w) {
  return Deliver(main, w, TOVANA_IME_COMMAND_MESSAGE, TOVANA_IME_OFF, static_cast<LPARAM>(TOVANA_IME_COMMAND_MARKER));
}

// Takes the library out of the target: the host's hook first (a hook still
// installed would bring the library straight back), then the target frees
// the module itself.
bool Release(HWND main, ImeHook* hook, WPARAM how = TARGET_RELEASE_LIBRARY) {
  hook->Remove();
  // The image is watched without the loader: a detach on another thread holds its lock.
  if (!LibraryLoaded(main) || !Command(main, how)) return false;
  return WAIT_UNTIL(!LibraryMapped(main), 10000) && !LibraryLoaded(main) && Ask(main, QUERY_ALIVE) == 1;
}

// ---- the chaining rules, in this process --------------------------------------

const LRESULT kNextAnswer = 0x5EED;
const UINT kProbeMessage = WM_APP + 0x2A;
const WPARAM kHookWParam = 0x1234;

// One call of the hook procedure from inside this thread's WH_GETMESSAGE
// chain, and what the next hook of that chain saw.
struct ChainProbe {
  int code;
  LPARAM lParam;
  bool done;
  LRESULT result;
  int nextCalls;
  int nextCode;
  WPARAM nextWParam;
  LPARAM nextLParam;
} probe;

// The next hook of the chain: reached only through the library's
// CallNextHookEx, since the front hook never passes anything on itself.
LRESULT CALLBACK NextHook(int code, WPARAM wp, LPARAM lp) {
  ++probe.nextCalls;
  probe.nextCode = code;
  probe.nextWParam = wp;
  probe.nextLParam = lp;
  return kNextAnswer;
}

LRESULT CALLBACK FrontHook(int code, WPARAM, LPARAM lp) {
  const MSG* m = reinterpret_cast<const MSG*>(lp);
  if (code == HC_ACTION && m && m->message == kProbeMessage && !probe.done) {
    probe.done = true;
    probe.result = ImeHookProc()(probe.code, kHookWParam, probe.lParam);
  }
  return 0;
}

LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

HWND MakeOwnWindow() {
  RegisterIconClass("TovanaImeChainWindow", PlainProc);
  return CreateWindowExA(0, "TovanaImeChainWindow", "Tovana Ime Chain", WS_OVERLAPPEDWINDOW, 700, 700, 200, 100, NULL,
                         NULL, GetModuleHandleA(NULL), NULL);
}

BOOL OwnImeStatus(HWND w) {
  HIMC c = ImmGetContext(w);
  BOOL open = c ? ImmGetOpenStatus(c) : -1;
  if (c) ImmReleaseContext(w, c);
  return open;
}

void SetOwnImeStatus(HWND w, BOOL open) {
  HIMC c = ImmGetContext(w);
  if (!c) return;
  ImmSetOpenStatus(c, open);
  ImmReleaseContext(w, c);
}

enum Record { NO_RECORD, OTHER_MESSAGE, OTHER_MARKER, NEXT_MESSAGE_WITH_MARKER, IME_OTHER_COMMAND, IME_OFF_COMMAND };

struct ChainRow {
  const char* name;
  int code;
  Record record;
  bool withNextHook;
  bool passedOn;   // the result is the next hook's, and it saw exactly what the procedure got
  bool imeClosed;  // the window's IME is closed afterwards
};

}  // namespace

// A host installs the hook procedure by the address it finds by name, and
// the hook brings the library into the target at that address.
TEST_CASE(ime_hook_procedure_is_found_by_name) {
  REQUIRE(Export(MAKEINTRESOURCEA(10)) != NULL);
  CHECK(Export("TovanaWindowHookProc") == Export(MAKEINTRESOURCEA(10)));
  CHECK(Export("_TovanaWindowCaptionHookProc@12") == Export(MAKEINTRESOURCEA(9)));
}

TEST_CASE(ime_hook_chaining_rules) {
  static const ChainRow rows[] = {
      {"positive code with an IME command", 1, IME_OFF_COMMAND, true, false, false},
      {"positive code 3", 3, OTHER_MESSAGE, true, false, false},
      {"negative code without a next hook", -1, OTHER_MESSAGE, false, false, false},
      {"negative code", -1, OTHER_MESSAGE, true, true, false},
      {"negative code with an IME command", -1, IME_OFF_COMMAND, true, true, false},
      {"null record without a next hook", 0, NO_RECORD, false, false, false},
      {"null record", 0, NO_RECORD, true, true, false},
      {"another message", 0, OTHER_MESSAGE, true, true, false},
      {"another marker", 0, OTHER_MARKER, true, true, false},
      {"the next message number with the marker", 0, NEXT_MESSAGE_WITH_MARKER, true, true, false},
      {"IME command with another wParam", 0, IME_OTHER_COMMAND, true, false, false},
      {"IME_OFF", 0, IME_OFF_COMMAND, true, false, true},
      {"IME_OFF without a next hook", 0, IME_OFF_COMMAND, false, false, true},
  };
  REQUIRE(ImeHookProc() != NULL);
  HWND w = MakeOwnWindow();
  REQUIRE(w != NULL);
  SetOwnImeStatus(w, TRUE);
  REQUIRE_EQ(OwnImeStatus(w), 1);
  HHOOK next = SetWindowsHookExA(WH_GETMESSAGE, NextHook, NULL, GetCurrentThreadId());
  HHOOK front = SetWindowsHookExA(WH_GETMESSAGE, FrontHook, NULL, GetCurrentThreadId());
  if (!next || !front) {
    CHECK(next != NULL);
    CHECK(front != NULL);
  } else {
    for (const ChainRow& row : rows) {
      testlib::SetContext("%s", row.name);
      MSG record = {};
      record.hwnd = w;
      switch (row.record) {
        case NO_RECORD: break;
        case OTHER_MESSAGE: record.message = WM_APP + 1; record.wParam = TOVANA_IME_OFF; record.lParam = TOVANA_IME_COMMAND_MARKER; break;
        case OTHER_MARKER: record.message = TOVANA_IME_COMMAND_MESSAGE; record.wParam = TOVANA_IME_OFF; record.lParam = TOVANA_IME_COMMAND_MARKER ^ 1; break;
        case NEXT_MESSAGE_WITH_MARKER: record.message = TOVANA_IME_COMMAND_MESSAGE + 1; record.wParam = TOVANA_IME_OFF; record.lParam = TOVANA_IME_COMMAND_MARKER; break;
        case IME_OTHER_COMMAND: record.message = TOVANA_IME_COMMAND_MESSAGE; record.wParam = TOVANA_IME_OFF + 1; record.lParam = TOVANA_IME_COMMAND_MARKER; break;
        case IME_OFF_COMMAND: record.message = TOVANA_IME_COMMAND_MESSAGE; record.wParam = TOVANA_IME_OFF; record.lParam = TOVANA_IME_COMMAND_MARKER; break;
      }
      SetOwnImeStatus(w, TRUE);
      TovanaSetHookHandle(row.withNextHook ? next : NULL);
      probe = ChainProbe{};
      probe.code = row.code;
      probe.lParam = row.record == NO_RECORD ? 0 : reinterpret_cast<LPARAM>(&record);
      // The wait pumps this thread's messages: retrieving the probe runs the chain.
      PostThreadMessageA(GetCurrentThreadId(), kProbeMessage, 0, 0);
      WAIT_UNTIL(probe.done, 2000);
      if (!CHECK(probe.done)) continue;
      if (row.passedOn) {
        CHECK_EQ(probe.result, kNextAnswer);
        CHECK_EQ(probe.nextCalls, 1);
        CHECK_EQ(probe.nextCode, row.code);
        CHECK_EQ(probe.nextWParam, kHookWParam);
        CHECK_EQ(probe.nextLParam, probe.lParam);
      } else {
        CHECK_EQ(probe.result, 0);
        CHECK_EQ(probe.nextCalls, 0);
      }
      CHECK_EQ(OwnImeStatus(w), row.imeClosed ? 0 : 1);
    }
  }
  testlib::SetContext("");
  TovanaSetHookHandle(NULL);
  if (front) UnhookWindowsHookEx(front);
  if (next) UnhookWindowsHookEx(next);
  DestroyWindow(w);
}

namespace {

// What a first IME_OFF finds, and what the detach gives back: the low four
// bits are kept, and any non-zero kept value reopens the IME (as 1).
struct SaveRow {
  LRESULT initial;
  bool reopenBeforeDetach;  // the user opens the IME again after the command
  LRESULT restored;
};

}  // namespace

// The IME command is not taken out of the stream: the window's own procedure
// gets it as it was posted.
const ExpectedMessage kImeCommandAsPosted[] = {
    {TOVANA_IME_COMMAND_MESSAGE, TOVANA_IME_OFF, TOVANA_IME_COMMAND_MARKER, NOT_SENT}};

TEST_CASE(ime_off_closes_and_detach_restores_the_status_it_found) {
  static const SaveRow rows[] = {
      {1, false, 1},
      {0, true, 0},
      {5, false, 1},
      {0x10, true, 0},
  };
  for (const SaveRow& row : rows) {
    testlib::SetContext("open status %ld", static_cast<long>(row.initial));
    TestTarget t;
    REQUIRE(StartTarget(&t, ""));
    HWND main = t.main;
    if (!CHECK_EQ(SetImeStatus(main, main, row.initial), row.initial)) {
      StopTarget(&t);
      continue;
    }
    ImeHook hook;
    REQUIRE(hook.Install(main));
    REQUIRE(ImeOff(main, main));
    CHECK_EQ(ImeStatus(main, main), 0);
    CHECK(LibraryLoaded(main));
    CHECK_TABLE(ImeCommands(main).Of(main), kImeCommandAsPosted);
    if (row.reopenBeforeDetach) CHECK_EQ(SetImeStatus(main, main, 1), 1);
    REQUIRE(Release(main, &hook));
    CHECK_EQ(ImeStatus(main, main), row.restored);
    StopTarget(&t);
  }
}

// Later commands close the IME again but keep the status the first one
// found; the detach gives that status to the window of the last command.
TEST_CASE(ime_first_status_is_kept_and_restored_to_the_last_window) {
  TestTarget t;
  REQUIRE(StartTarget(&t, "--extra 1"));
  HWND a = t.main;
  HWND b = WaitExtra(t, 0);
  REQUIRE(b != NULL);
  // b gets a context of its own, so that the two windows' states differ.
  REQUIRE_EQ(Ask(a, QUERY_IME_OWN_CONTEXT, reinterpret_cast<LPARAM>(b)), 1);
  REQUIRE_EQ(SetImeStatus(a, a, 0), 0);
  REQUIRE_EQ(SetImeStatus(a, b, 1), 1);
  REQUIRE_EQ(ImeStatus(a, a), 0);

  ImeHook hook;
  REQUIRE(hook.Install(a));
  REQUIRE(ImeOff(a, a));  // finds the IME closed: 0 is kept
  CHECK_EQ(ImeStatus(a, a), 0);
  CHECK_EQ(SetImeStatus(a, a, 1), 1);  // the user opens it again
  REQUIRE(ImeOff(a, a));
  CHECK_EQ(ImeStatus(a, a), 0);
  REQUIRE(ImeOff(a, b));
  CHECK_EQ(ImeStatus(a, b), 0);
  CHECK_TABLE(ImeCommands(a).Of(b), kImeCommandAsPosted);
  CHECK_SEQUENCE(ImeCommands(a).Of(a));  // and none to a

  CHECK_EQ(SetImeStatus(a, a, 1), 1);
  CHECK_EQ(SetImeStatus(a, b, 1), 1);
  REQUIRE(Release(a, &hook));
  CHECK_EQ(ImeStatus(a, b), 0);  // the first status, on the last window
  CHECK_EQ(ImeStatus(a, a), 1);  // not the last window: left alone
  StopTarget(&t);
}

// Only message 15381 with the marker and IME_OFF acts; everything else goes
// on to the window and leaves the IME as it is, and with no acting command
// the detach restores nothing.
TEST_CASE(ime_other_commands_pass_and_change_nothing) {
  struct Row {
    const char* name;
    UINT message;
    WPARAM wParam;
    DWORD lParam;
  };
  static const Row rows[] = {
      {"another command", TOVANA_IME_COMMAND_MESSAGE, TOVANA_IME_OFF + 1, TOVANA_IME_COMMAND_MARKER},
      {"command 0", TOVANA_IME_COMMAND_MESSAGE, 0, TOVANA_IME_COMMAND_MARKER},
      {"another marker", TOVANA_IME_COMMAND_MESSAGE, TOVANA_IME_OFF, TOVANA_IME_COMMAND_MARKER ^ 0x80000000u},
      {"no marker", TOVANA_IME_COMMAND_MESSAGE, TOVANA_IME_OFF, 0},
      {"the next message number", TOVANA_IME_COMMAND_MESSAGE + 1, TOVANA_IME_OFF, TOVANA_IME_COMMAND_MARKER},
      {"the previous message number", TOVANA_IME_COMMAND_MESSAGE - 1, TOVANA_IME_OFF, TOVANA_IME_COMMAND_MARKER},
  };
  TestTarget t;
  REQUIRE(StartTarget(&t, ""));
  HWND main = t.main;
  REQUIRE_EQ(SetImeStatus(main, main, 1), 1);
  ImeHook hook;
  REQUIRE(hook.Install(main));
  for (const Row& row : rows) {
    testlib::SetContext("%s", row.name);
    if (!CHECK(Deliver(main, main, row.message, row.wParam, static_cast<LPARAM>(row.lParam)))) continue;
    CHECK_EQ(ImeStatus(main, main), 1);
    // The row's own message, as it was posted.
    const ExpectedMessage asPosted[] = {{row.message, row.wParam, row.lParam, NOT_SENT}};
    CHECK_TABLE(ReadLog(main).Of(main).Only({row.message}), asPosted);
  }
  testlib::SetContext("");
  // The hook ran all along: nothing else brings the library into the target.
  CHECK(LibraryLoaded(main));
  CHECK_EQ(SetImeStatus(main, main, 0), 0);  // the user closes it
  REQUIRE(Release(main, &hook));
  CHECK_EQ(ImeStatus(main, main), 0);
  StopTarget(&t);
}

// A command for a window without an input context does nothing: the status
// and the window saved by an earlier command stay.
TEST_CASE(ime_command_for_a_window_without_context_changes_nothing) {
  TestTarget t;
  REQUIRE(StartTarget(&t, "--extra 1"));
  HWND main = t.main;
  HWND bare = WaitExtra(t, 0);
  REQUIRE(bare != NULL);
  REQUIRE_EQ(Ask(main, QUERY_IME_NO_CONTEXT, reinterpret_cast<LPARAM>(bare)), 1);
  REQUIRE_EQ(ImeStatus(main, bare), -1);
  REQUIRE_EQ(SetImeStatus(main, main, 1), 1);
  ImeHook hook;
  REQUIRE(hook.Install(main));
  REQUIRE(ImeOff(main, main));
  CHECK_EQ(ImeStatus(main, main), 0);
  REQUIRE(ImeOff(main, bare));
  CHECK_EQ(ImeStatus(main, main), 0);
  REQUIRE(Release(main, &hook));
  CHECK_EQ(ImeStatus(main, main), 1);  // still the window of the first command
  StopTarget(&t);
}

// The library may leave the process on a thread that does not own the window
// of the last command (here: the target frees it on a worker thread while its
// main thread, which owns the window, waits for that worker and takes its
// messages). The platform lets only the thread that owns an input context
// change its open status: the status is given back on the window's own
// thread, while it takes a message that the detach sends it.
TEST_CASE(ime_detach_on_another_thread_gives_the_status_back_on_the_window_thread) {
  TestTarget t;
  REQUIRE(StartTarget(&t, ""));
  HWND main = t.main;
  REQUIRE_EQ(SetImeStatus(main, main, 1), 1);
  ImeHook hook;
  REQUIRE(hook.Install(main));
  REQUIRE(ImeOff(main, main));
  REQUIRE_EQ(ImeStatus(main, main), 0);
  REQUIRE(Release(main, &hook, TARGET_RELEASE_LIBRARY_ELSEWHERE));
  CHECK_EQ(ImeStatus(main, main), 1);
  CHECK_EQ(SetImeStatus(main, main, 0), 0);
  StopTarget(&t);
}

TESTLIB_MAIN
