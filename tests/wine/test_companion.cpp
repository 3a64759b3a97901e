// Windows of the other bitness, served through the companion: started on
// demand, started again after it was killed, driven by its host only, ended
// with its host (and its hooks with it), and the neutral result when the twin
// or the companion is missing. Built for both bitnesses: test_companion.exe
// is a 32-bit host of 64-bit targets, test_companion64.exe a 64-bit host of
// 32-bit targets.
//
// The program also plays the other processes of these cases, by option:
//   --child-host WINDOW...       hooks each WINDOW, then waits to be killed
//   --route-once WINDOW          TovanaSetHookWindow(WINDOW); exit code: its
//                                last error (0: the request was made)
//   --hook-and-wait WINDOW       exit 0 when WINDOW got its button
//   --race WINDOW...             hooks each WINDOW from a thread of its own,
//                                all at once; exit code: windows without a button
//   --publish WINDOW STATE       TovanaSetMainWindow(its own window), then
//                                TovanaSetGlobalScreenShareState(STATE); waits
//                                until WINDOW's capture equals STATE != 0
#include "target_queries.h"
#include "tovanahook_companion.h"
#include "companion/protocol.h"

#include <stdint.h>

namespace {

int OtherBits() { return OwnBits() == 32 ? 64 : 32; }

const char* CompanionFile() { return CompanionProgram(OtherBits()); }
const char* TwinFile() { return OtherBits() == 64 ? "tovanahook64.dll" : "tovanahook.dll"; }

// The one companion of `parent`, or 0 when there is none (or more than one).
DWORD CompanionOf(DWORD parent) {
  DWORD pids[4];
  return CompanionsOf(parent, pids, 4) == 1 ? pids[0] : 0;
}

bool ProcessEnds(DWORD pid, DWORD ms) {
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!p) return true;
  bool ended = WaitForSingleObject(p, ms) == WAIT_OBJECT_0;
  CloseHandle(p);
  return ended;
}

bool Kill(DWORD pid) {
  HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!p) return false;
  TerminateProcess(p, 9);
  bool ended = WaitForSingleObject(p, 5000) == WAIT_OBJECT_0;
  CloseHandle(p);
  return ended;
}

// Runs this program again with `args`, from `folder` (NULL: this program's
// folder, with this file; otherwise a copy of it there), and returns its exit
// code, or -1 when it did not end within `ms`.
int RunSelf(const char* folder, const char* args, DWORD ms, DWORD* elapsed = nullptr) {
  char self[MAX_PATH], program[MAX_PATH], command[MAX_PATH + 200];
  GetModuleFileNameA(nullptr, self, sizeof self);
  if (folder) {
    const char* name = self + lstrlenA(self);
    while (name > self && name[-1] != '\\' && name[-1] != '/') --name;
    snprintf(program, sizeof program, "%s\\%s", folder, name);
  } else {
    lstrcpynA(program, self, sizeof program);
  }
  snprintf(command, sizeof command, "\"%s\" %s", program, args);
  PROCESS_INFORMATION pi;
  DWORD t0 = GetTickCount();
  if (!StartProcess(command, &pi)) return -2;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  if (elapsed) *elapsed = GetTickCount() - t0;
  StopProcess(&pi);
  return static_cast<int>(code);
}

// A target of the other bitness and a host window of this program.
struct OtherSession {
  TestHost host = {};
  TestTarget target = {};
  bool Start(const char* args = "") {
    if (!StartHost(&host)) return false;
    TovanaSetMainWindow(host.window);
    return StartTargetOfBits(&target, args, OtherBits());
  }
  ~OtherSession() {
    StopTarget(&target);
    StopHost(&host);
  }
};

}  // namespace

TEST_CASE(a_window_of_the_other_bitness_is_told_apart) {
  OtherSession s;
  REQUIRE(s.Start());
  CHECK(TovanaIsOtherBitness(s.target.main));
  TestTarget same;
  REQUIRE(StartTargetOfBits(&same, "", OwnBits()));
  CHECK(!TovanaIsOtherBitness(same.main));
  StopTarget(&same);
  CHECK(!TovanaIsOtherBitness(s.host.window));  // this process's own
  CHECK(!TovanaIsOtherBitness(DestroyedWindow("TovanaGoneClass")));
}

TEST_CASE(companion_starts_in_the_background_once_the_host_publishes) {
  OtherSession s;
  REQUIRE(s.Start("--extra 1"));
  DWORD me = GetCurrentProcessId();
  // Nothing of the other bitness asked for yet: the companion starts ahead
  // of need, and the target sees nothing of it.
  DWORD t0 = GetTickCount();
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
  CHECK_MSG(GetTickCount() - t0 < 1000, "the call waited %lu ms", GetTickCount() - t0);
  CHECK_EQ(GetLastError(), 0u);
  CHECK(WAIT_UNTIL(CompanionOf(me) != 0, 5000));
  DWORD companion = CompanionOf(me);
  CHECK(!LibraryLoaded(s.target.main));

  REQUIRE(HookAndWait(s.target.main));
  CHECK_EQ(CompanionOf(me), companion);
  CHECK(LibraryLoaded(s.target.main));
  CHECK_EQ(LookOf(s.target.main), LOOK_STOP);
  // The same companion serves the next request.
  HWND extra = WaitExtra(s.target, 0);
  REQUIRE(extra);
  REQUIRE(HookAndWait(extra));
  CHECK_EQ(CompanionOf(me), companion);
  // And the release.
  TovanaUnHookWindow(s.target.main);
  CHECK(WAIT_UNTIL(!IsCaptured(s.target.main), 3000));
  CHECK(IsCaptured(extra));
  TovanaUnHookWindow(extra);
  CHECK(WAIT_UNTIL(!IsCaptured(extra), 3000));
}

TEST_CASE(a_killed_companion_is_started_again_by_the_next_request) {
  OtherSession s;
  REQUIRE(s.Start("--extra 1"));
  REQUIRE(HookAndWait(s.target.main));
  DWORD first = CompanionOf(GetCurrentProcessId());
  REQUIRE(first != 0);
  REQUIRE(Kill(first));
  HWND extra = WaitExtra(s.target, 0);
  REQUIRE(extra);
  CHECK(HookAndWait(extra));
  DWORD second = CompanionOf(GetCurrentProcessId());
  CHECK(second != 0 && second != first);
  // Mirrored state goes to the new companion too.
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF);
  Sync(extra);
  CHECK(WAIT_UNTIL(!IsCaptured(extra), 3000));
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
}

// A companion of this test's own, started the way the library starts one,
// for `hostPid` and a pipe name the test knows.
struct OwnCompanion {
  PROCESS_INFORMATION pi = {};
  WCHAR pipe[TOVANA_COMPANION_PIPE_MAX] = {};
  bool Start(DWORD hostPid) {
    wsprintfW(pipe, L"%s%d-%lu-%08lx%08lx%08lx%08lx", TOVANA_COMPANION_PIPE_PREFIX, OtherBits(), hostPid,
              GetTickCount(), GetCurrentProcessId(), 0x5eedu, 0x7e57u);
    char folder[MAX_PATH], command[MAX_PATH * 2];
    ProgramFolder(folder, sizeof folder);
    snprintf(command, sizeof command, "\"%s%s\" %lu %ls", folder, CompanionFile(), hostPid, pipe);
    if (!StartProcess(command, &pi)) return false;
    return testlib::WaitFor([&]() -> bool { return WaitNamedPipeW(pipe, 0) || GetLastError() == ERROR_SEM_TIMEOUT; },
                            10000);
  }
  bool Alive() { return WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }
  ~OwnCompanion() { StopProcess(&pi); }
};

// Writes `size` bytes to the pipe; the reply's size, 0 when none came (the
// companion closed its end), -1 when the pipe could not be opened.
int Exchange(const WCHAR* pipe, const void* bytes, DWORD size, TovanaCompanionReply* reply) {
  HANDLE h = INVALID_HANDLE_VALUE;
  testlib::WaitFor(
      [&]() -> bool {
        h = CreateFileW(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        return h != INVALID_HANDLE_VALUE;
      },
      5000);
  if (h == INVALID_HANDLE_VALUE) return -1;
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED o = {};
  o.hEvent = event;
  DWORD n = 0;
  int got = 0;
  *reply = TovanaCompanionReply();
  if ((WriteFile(h, bytes, size, nullptr, &o) || GetLastError() == ERROR_IO_PENDING) &&
      WaitForSingleObject(event, 5000) == WAIT_OBJECT_0 && GetOverlappedResult(h, &o, &n, FALSE)) {
    o = {};
    ResetEvent(event);
    o.hEvent = event;
    if ((ReadFile(h, reply, sizeof *reply, nullptr, &o) || GetLastError() == ERROR_IO_PENDING) &&
        WaitForSingleObject(event, 5000) == WAIT_OBJECT_0 && GetOverlappedResult(h, &o, &n, FALSE))
      got = static_cast<int>(n);
  }
  CancelIo(h);
  CloseHandle(event);
  CloseHandle(h);
  return got;
}

TovanaCompanionRequest WellFormed(DWORD op, HWND window) {
  TovanaCompanionRequest r = {};
  r.magic = TOVANA_COMPANION_MAGIC;
  r.op = op;
  r.window = static_cast<DWORD>(reinterpret_cast<uintptr_t>(window));
  return r;
}

TEST_CASE(a_process_other_than_its_host_cannot_drive_the_companion) {
  TestTarget target;
  REQUIRE(StartTargetOfBits(&target, "", OtherBits()));
  // The companion serves the target's process; this process is a stranger
  // that knows the pipe's name.
  OwnCompanion c;
  REQUIRE(c.Start(target.process.dwProcessId));
  TovanaCompanionRequest r = WellFormed(TOVANA_COMPANION_SET_HOOK, target.main);
  TovanaCompanionReply reply;
  CHECK_EQ(Exchange(c.pipe, &r, sizeof r, &reply), 0);
  Sync(target.main);
  CHECK(!IsCaptured(target.main));
  CHECK(!LibraryLoaded(target.main));
  CHECK(c.Alive());
}

struct Malformed {
  const char* what;
  TovanaCompanionRequest request;
  DWORD size;      // bytes written
  int replySize;   // 0: no reply, the pipe is closed
  DWORD done, error;
};

TEST_CASE(malformed_requests_are_refused_whole) {
  OtherSession s;
  REQUIRE(s.Start("--extra 1"));
  HWND extra = WaitExtra(s.target, 0);
  REQUIRE(extra);
  OwnCompanion c;
  REQUIRE(c.Start(GetCurrentProcessId()));
  auto with = [](TovanaCompanionRequest r, void (*change)(TovanaCompanionRequest*)) {
    change(&r);
    return r;
  };
  TovanaCompanionRequest hook = WellFormed(TOVANA_COMPANION_SET_HOOK, s.target.main);
  const int R = static_cast<int>(sizeof(TovanaCompanionReply));
  Malformed rows[] = {
      {"wrong magic", with(hook, [](TovanaCompanionRequest* r) { r->magic = 0x12345678; }), sizeof hook, R, 0,
       TOVANA_ERROR_CHANNEL_REFUSED},
      {"unknown op 0", with(hook, [](TovanaCompanionRequest* r) { r->op = 0; }), sizeof hook, R, 0, ERROR_INVALID_FUNCTION},
      {"unknown op 99", with(hook, [](TovanaCompanionRequest* r) { r->op = 99; }), sizeof hook, R, 0, ERROR_INVALID_FUNCTION},
      {"unknown flag", with(hook, [](TovanaCompanionRequest* r) { r->flags = 0x80; }), sizeof hook, R, 0,
       TOVANA_ERROR_CHANNEL_REFUSED},
      {"reserved not 0", with(hook, [](TovanaCompanionRequest* r) { r->reserved = 1; }), sizeof hook, R, 0,
       TOVANA_ERROR_CHANNEL_REFUSED},
      {"short", hook, 16, 0, 0, 0},
      {"empty", hook, 0, 0, 0, 0},
      {"window 0", with(hook, [](TovanaCompanionRequest* r) { r->window = 0; }), sizeof hook, R, 0,
       TOVANA_ERROR_NOT_A_WINDOW},
      {"window of the companion's other bitness", hook, sizeof hook, R, 0, TOVANA_ERROR_NOT_A_WINDOW},
      {"IME hook the companion never gave",
       with(WellFormed(TOVANA_COMPANION_IME_UNHOOK, nullptr), [](TovanaCompanionRequest* r) { r->arg = 0x1234; }),
       sizeof hook, R, 0, ERROR_INVALID_HOOK_HANDLE},
  };
  // The row "of the other bitness" names a window of this process.
  rows[8].request.window = static_cast<DWORD>(reinterpret_cast<uintptr_t>(s.host.window));
  for (const Malformed& row : rows) {
    testlib::SetContext("%s", row.what);
    TovanaCompanionReply reply;
    CHECK_EQ(Exchange(c.pipe, &row.request, row.size, &reply), row.replySize);
    if (row.replySize) {
      CHECK_EQ(reply.magic, TOVANA_COMPANION_MAGIC);
      CHECK_EQ(reply.done, row.done);
      CHECK_EQ(reply.error, row.error);
    }
    CHECK(c.Alive());
  }
  // A message longer than a request.
  testlib::SetContext("long");
  char longer[sizeof hook * 2] = {};
  memcpy(longer, &hook, sizeof hook);
  TovanaCompanionReply reply;
  CHECK_EQ(Exchange(c.pipe, longer, sizeof longer, &reply), 0);
  testlib::SetContext("");
  Sync(s.target.main);
  CHECK(!IsCaptured(s.target.main));
  // Still serving its host, well-formed requests.
  CHECK_EQ(Exchange(c.pipe, &hook, sizeof hook, &reply), R);
  CHECK_EQ(reply.done, 1u);
  CHECK_EQ(reply.error, 0u);
  CHECK(WAIT_UNTIL(IsCaptured(s.target.main), 5000));
  TovanaCompanionRequest off = WellFormed(TOVANA_COMPANION_UNHOOK, s.target.main);
  CHECK_EQ(Exchange(c.pipe, &off, sizeof off, &reply), R);
  CHECK(WAIT_UNTIL(!IsCaptured(s.target.main), 5000));
}

// Pipes a squatter holds before the host starts its companion: the names a
// companion had before, and this host's prefix with guessed secrets.
struct Squatter {
  HANDLE pipes[4];
  HANDLE thread;
  volatile LONG connected;
};

DWORD WINAPI Squat(void* p) {
  Squatter* q = static_cast<Squatter*>(p);
  HANDLE events[4];
  OVERLAPPED o[4] = {};
  for (int i = 0; i < 4; ++i) {
    events[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    o[i].hEvent = events[i];
    if (!ConnectNamedPipe(q->pipes[i], &o[i]) && GetLastError() == ERROR_PIPE_CONNECTED) SetEvent(events[i]);
  }
  if (WaitForMultipleObjects(4, events, FALSE, 8000) < WAIT_OBJECT_0 + 4) InterlockedExchange(&q->connected, 1);
  for (int i = 0; i < 4; ++i) {
    CancelIo(q->pipes[i]);
    CloseHandle(events[i]);
  }
  return 0;
}

TEST_CASE(a_squatter_neither_stops_nor_sees_a_request) {
  OtherSession s;
  REQUIRE(s.Start());
  DWORD me = GetCurrentProcessId();
  if (DWORD running = CompanionOf(me)) REQUIRE(Kill(running));
  Squatter q = {};
  WCHAR names[4][TOVANA_COMPANION_PIPE_MAX];
  wsprintfW(names[0], L"\\\\.\\pipe\\tovanahook-companion%d-%lu", OtherBits(), me);
  wsprintfW(names[1], L"%s%d-%lu-%s", TOVANA_COMPANION_PIPE_PREFIX, OtherBits(), me, L"00000000000000000000000000000000");
  wsprintfW(names[2], L"%s%d-%lu", TOVANA_COMPANION_PIPE_PREFIX, OtherBits(), me);
  wsprintfW(names[3], L"%s%d-%lu-%s", TOVANA_COMPANION_PIPE_PREFIX, OtherBits(), me, L"ffffffffffffffffffffffffffffffff");
  for (int i = 0; i < 4; ++i) {
    q.pipes[i] = CreateNamedPipeW(names[i], PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 64,
                                  64, 0, nullptr);
    REQUIRE(q.pipes[i] != INVALID_HANDLE_VALUE);
  }
  q.thread = CreateThread(nullptr, 0, Squat, &q, 0, nullptr);
  REQUIRE(q.thread);
  TovanaSetHookWindow(s.target.main, FALSE);
  CHECK_EQ(GetLastError(), 0u);
  CHECK(WAIT_UNTIL(IsCaptured(s.target.main), 5000));
  CHECK(CompanionOf(me) != 0);
  for (HANDLE pipe : q.pipes) DisconnectNamedPipe(pipe);  // ends the squatter's wait at once
  CHECK(WaitForSingleObject(q.thread, 10000) == WAIT_OBJECT_0);
  CHECK(!q.connected);
  CloseHandle(q.thread);
  for (HANDLE pipe : q.pipes) CloseHandle(pipe);
  TovanaUnHookWindow(s.target.main);
}

TEST_CASE(the_end_of_the_host_ends_the_companion_and_its_hooks) {
  TestTarget target;
  REQUIRE(StartTargetOfBits(&target, "--extra 2", OtherBits()));
  HWND extra0 = WaitExtra(target, 0), extra1 = WaitExtra(target, 1);
  REQUIRE(extra0 && extra1);
  char self[MAX_PATH], command[MAX_PATH + 64];
  GetModuleFileNameA(nullptr, self, sizeof self);
  snprintf(command, sizeof command, "\"%s\" --child-host 0x%lx", self, HandleNumber(target.main));
  PROCESS_INFORMATION host;
  REQUIRE(StartProcess(command, &host));
  CHECK(WAIT_UNTIL(IsCaptured(target.main), 10000));
  DWORD companion = 0;
  CHECK(WAIT_UNTIL((companion = CompanionOf(host.dwProcessId)) != 0, 3000));
  // The companion's hook on the target's thread captures a window that gets
  // WM_CANCELMODE.
  SendBounded(extra0, WM_CANCELMODE, 0, 0);
  CHECK(WAIT_UNTIL(IsCaptured(extra0), 3000));

  StopProcess(&host);
  CHECK(companion && ProcessEnds(companion, 5000));
  // No hook any more: the same message captures nothing now.
  SendBounded(extra1, WM_CANCELMODE, 0, 0);
  Sync(extra1);
  CHECK(!IsCaptured(extra1));
  // The window it was asked to hook has its own procedure back.
  CHECK(WAIT_UNTIL(!IsCaptured(target.main), 3000));
  StopTarget(&target);
}

TEST_CASE(a_missing_twin_or_companion_gives_0_and_no_hook) {
  struct Row {
    const char* what;
    const char* leftOut;
  } rows[] = {{"no twin", TwinFile()}, {"no companion", CompanionFile()}};
  char folder[MAX_PATH], base[MAX_PATH];
  ProgramFolder(base, sizeof base);
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  const char* selfName = self + lstrlenA(self);
  while (selfName > self && selfName[-1] != '\\' && selfName[-1] != '/') --selfName;
  for (const Row& row : rows) {
    testlib::SetContext("%s", row.what);
    snprintf(folder, sizeof folder, "%sroute-%d-%s", base, OwnBits(), row.leftOut);
    CreateDirectoryA(folder, nullptr);
    const char* files[] = {selfName, TOVANA_LIBRARY_FILE, TwinFile(), CompanionFile()};
    for (const char* f : files) {
      char from[MAX_PATH], to[MAX_PATH];
      snprintf(from, sizeof from, "%s%s", base, f);
      snprintf(to, sizeof to, "%s\\%s", folder, f);
      DeleteFileA(to);
      if (lstrcmpiA(f, row.leftOut) != 0) CHECK_MSG(CopyFileA(from, to, FALSE), "copy %s", f);
    }
    TestTarget target;
    REQUIRE(StartTargetOfBits(&target, "", OtherBits()));
    char args[64];
    snprintf(args, sizeof args, "--route-once 0x%lx", HandleNumber(target.main));
    DWORD elapsed = 0;
    // The exit code is the request's reason.
    CHECK_EQ(RunSelf(folder, args, 20000, &elapsed), static_cast<int>(TOVANA_ERROR_NO_COMPANION));
    CHECK_MSG(elapsed < TOVANA_COMPANION_START_TIMEOUT_MS + TOVANA_REQUEST_TIMEOUT_MS + TOVANA_COMPANION_SLACK_MS,
              "took %lu ms", elapsed);
    // No hook anywhere: the control query answers 0 and the library never
    // came into the target.
    Sync(target.main);
    CHECK_EQ(SendBounded(target.main, WM_NULL, TOVANA_CTRL_IS_SUBCLASSED, 0), 0);
    CHECK(!LibraryLoaded(target.main));
    StopTarget(&target);
  }
}

TEST_CASE(a_request_for_a_hung_target_of_the_other_bitness_is_bounded) {
  OtherSession s;
  REQUIRE(s.Start("--extra 1"));
  HWND extra = WaitExtra(s.target, 0);
  REQUIRE(extra);
  REQUIRE(HookAndWait(extra));  // the companion runs
  REQUIRE(Command(s.target.main, TARGET_HANG, 9000));
  Sync(s.target.main, 200);  // the command has been taken
  DWORD t0 = GetTickCount();
  TovanaSetHookWindow(s.target.main, FALSE);
  DWORD took = GetTickCount() - t0;
  CHECK_EQ(GetLastError(), TOVANA_ERROR_TIMEOUT);
  CHECK_MSG(took < TOVANA_COMPANION_START_TIMEOUT_MS + TOVANA_REQUEST_TIMEOUT_MS + TOVANA_COMPANION_SLACK_MS,
            "took %lu ms", took);
  // Afterwards the companion serves again.
  CHECK(WAIT_UNTIL(Alive(s.target.main), 15000));
  CHECK(HookAndWait(s.target.main));
}

TEST_CASE(main_window_and_share_state_are_mirrored_into_the_twin) {
  OtherSession s;
  REQUIRE(s.Start());
  REQUIRE(HookAndWait(s.target.main));
  TestHost second = {};
  REQUIRE(StartHost(&second));
  TovanaSetMainWindow(second.window);
  // The face's click as the window's procedure gets it from a real click.
  POINT face, rel;
  REQUIRE(FacePoint(s.target.main, &face, &rel));
  SendBounded(s.target.main, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(face.x, face.y));
  CHECK(WaitNotes(&second, 1, 3000));
  CHECK_NOTE_TABLE(&second, kStopSharing, NULL);
  CHECK_EQ(SettledNoteCount(&s.host, s.target.main), 0);
  TovanaSetMainWindow(s.host.window);
  StopHost(&second);

  TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF);
  Sync(s.target.main);
  CHECK(WAIT_UNTIL(!IsCaptured(s.target.main), 3000));
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
}

// ---- first requests, paths, hosts ---------------------------------------------

TEST_CASE(racing_first_requests_each_get_their_button) {
  enum { RACERS = 6 };
  int rounds = SoakScale(10);
  TestTarget targets[RACERS];
  char args[RACERS * 16 + 16] = "--race";
  for (TestTarget& t : targets) {
    REQUIRE(StartTargetOfBits(&t, "", OtherBits()));
    snprintf(args + strlen(args), sizeof args - strlen(args), " 0x%lx", HandleNumber(t.main));
  }
  // Each round a fresh host process with no companion yet: its threads race
  // for the first one.
  int lost = 0;
  for (int round = 0; round < rounds; ++round) {
    int r = RunSelf(nullptr, args, 60000);
    CHECK_MSG(r == 0, "round %d: %d of %d windows without a button", round, r, RACERS);
    if (r) lost += r;
  }
  CHECK_EQ(lost, 0);
  for (TestTarget& t : targets) StopTarget(&t);
}

// Runs this program's copy in `folder` (wide) with `args`; its exit code.
int RunCopy(const WCHAR* folder, const char* args, DWORD ms) {
  WCHAR command[MAX_PATH * 3];
  wsprintfW(command, L"\"%s\\test_companion%hs.exe\" %hs", folder, OwnBits() == 64 ? "64" : "", args);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -2;
  return ExitCodeOf(&pi, ms);
}

bool CopyBeside(const WCHAR* folder) {
  WCHAR base[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, base, MAX_PATH);
  while (n > 0 && base[n - 1] != L'\\') --n;
  base[n] = 0;
  CreateDirectoryW(folder, nullptr);
  const WCHAR* files[] = {OwnBits() == 64 ? L"test_companion64.exe" : L"test_companion.exe", L"tovanahook.dll",
                          L"tovanahook64.dll", L"tovanahook-companion32.exe", L"tovanahook-companion64.exe"};
  for (const WCHAR* f : files) {
    WCHAR from[MAX_PATH * 2], to[MAX_PATH * 2];
    wsprintfW(from, L"%s%s", base, f);
    wsprintfW(to, L"%s\\%s", folder, f);
    if (!CopyFileW(from, to, FALSE)) return false;
  }
  return true;
}

TEST_CASE(the_library_finds_its_companion_from_any_folder_name) {
  WCHAR base[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, base, MAX_PATH);
  while (n > 0 && base[n - 1] != L'\\') --n;
  base[n] = 0;
  WCHAR longName[MAX_PATH], cyrillic[MAX_PATH], shortName[MAX_PATH];
  wsprintfW(longName, L"%sa folder with a long name %d", base, OwnBits());
  // "Папка" and the bitness: letters outside every ANSI code page here.
  wsprintfW(cyrillic, L"%s\x041F\x0430\x043F\x043A\x0430 %d", base, OwnBits());
  REQUIRE(CopyBeside(longName));
  REQUIRE(CopyBeside(cyrillic));
  DWORD got = GetShortPathNameW(longName, shortName, MAX_PATH);
  REQUIRE(got > 0 && got < MAX_PATH);
  CHECK_MSG(lstrcmpiW(shortName, longName) != 0, "no short form of %ls", longName);
  struct Row {
    const char* what;
    const WCHAR* folder;
  } rows[] = {{"8.3 path", shortName}, {"long path", longName}, {"non-ASCII folder", cyrillic}};
  TestTarget target;
  REQUIRE(StartTargetOfBits(&target, "", OtherBits()));
  char args[64];
  snprintf(args, sizeof args, "--hook-and-wait 0x%lx", HandleNumber(target.main));
  for (const Row& row : rows) {
    testlib::SetContext("%s", row.what);
    CHECK_EQ(RunCopy(row.folder, args, 30000), 0);
    // The copy's companion ended with it and took the button.
    CHECK(WAIT_UNTIL(!IsCaptured(target.main), 5000));
  }
  StopTarget(&target);
}

TEST_CASE(a_second_host_that_asked_for_nothing_reaches_both_bitnesses) {
  OtherSession s;
  REQUIRE(s.Start());
  TestTarget own;
  REQUIRE(StartTargetOfBits(&own, "", OwnBits()));
  REQUIRE(HookAndWait(s.target.main));
  REQUIRE(HookAndWait(own.main));
  // The second host publishes its window and SHARING_OFF, and waits until
  // the other bitness's window lets go (exit 0).
  char args[64];
  snprintf(args, sizeof args, "--publish 0x%lx 0", HandleNumber(s.target.main));
  CHECK_EQ(RunSelf(nullptr, args, 20000), 0);
  CHECK(WAIT_UNTIL(!IsCaptured(own.main), 3000));
  // Then this host again: both follow it.
  TovanaSetMainWindow(s.host.window);
  CHECK(HookAndWait(s.target.main));
  CHECK(HookAndWait(own.main));
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_OFF);
  CHECK(WAIT_UNTIL(!IsCaptured(s.target.main) && !IsCaptured(own.main), 5000));
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
  StopTarget(&own);
}

TEST_CASE(a_killed_host_takes_the_buttons_off_both_bitnesses) {
  TestTarget own, other;
  REQUIRE(StartTargetOfBits(&own, "--extra 1", OwnBits()));
  REQUIRE(StartTargetOfBits(&other, "--extra 1", OtherBits()));
  HWND ownExtra = WaitExtra(own, 0), otherExtra = WaitExtra(other, 0);
  REQUIRE(ownExtra && otherExtra);
  char self[MAX_PATH], command[MAX_PATH + 64];
  GetModuleFileNameA(nullptr, self, sizeof self);
  snprintf(command, sizeof command, "\"%s\" --child-host 0x%lx 0x%lx", self, HandleNumber(ownExtra),
           HandleNumber(otherExtra));
  PROCESS_INFORMATION host;
  REQUIRE(StartProcess(command, &host));
  CHECK(WAIT_UNTIL(IsCaptured(ownExtra) && IsCaptured(otherExtra), 10000));
  HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, host.dwProcessId);
  REQUIRE(p);
  TerminateProcess(p, 9);
  WaitForSingleObject(p, 5000);
  CloseHandle(p);
  DWORD t0 = GetTickCount();
  // Asked of each target's main window, which is not subclassed, so that the
  // question itself is no message to the window that is to let go.
  CHECK(WAIT_UNTIL(AskAbout(own.main, QUERY_WNDPROC_IS_OWN, ownExtra) == 1, 5000));
  CHECK(WAIT_UNTIL(AskAbout(other.main, QUERY_WNDPROC_IS_OWN, otherExtra) == 1, 5000 - (GetTickCount() - t0)));
  // And the windows go on working.
  CHECK(Alive(own.main) && Alive(other.main));
  StopProcess(&host);
  StopTarget(&own);
  StopTarget(&other);
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
}

// A main window on the thread that makes the requests.
volatile LONG notesHere;
LRESULT CALLBACK CountingHost(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COPYDATA) {
    InterlockedIncrement(&notesHere);
    return TRUE;
  }
  return DefWindowProcA(w, m, wp, lp);
}

struct FaceClick {
  HWND window;
  LPARAM at;
  DWORD after;  // ms: the request is waiting by then
};
DWORD WINAPI ClickFace(void* p) {
  FaceClick* c = static_cast<FaceClick*>(p);
  Sleep(c->after);
  SendBounded(c->window, WM_NCLBUTTONDOWN, HTCAPTION, c->at);
  return 0;
}

TEST_CASE(a_routed_request_handles_notifications_while_it_waits) {
  OtherSession s;
  REQUIRE(s.Start("--extra 1"));
  TestTarget own;
  REQUIRE(StartTargetOfBits(&own, "", OwnBits()));
  HWND extra = WaitExtra(s.target, 0);
  REQUIRE(extra);
  REQUIRE(HookAndWait(extra));  // the companion runs
  REQUIRE(HookAndWait(own.main));
  RegisterIconClass("TovanaCountingHost", CountingHost);
  HWND here = CreateWindowExA(0, "TovanaCountingHost", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  REQUIRE(here);
  TovanaSetMainWindow(here);
  POINT face, rel;
  REQUIRE(FacePoint(own.main, &face, &rel));
  // The other bitness's target is busy: the routed request waits.
  REQUIRE(Command(s.target.main, TARGET_HANG, 3000));
  Sync(s.target.main, 200);
  FaceClick click = {own.main, MAKELPARAM(face.x, face.y), 300};
  HANDLE clicker = CreateThread(nullptr, 0, ClickFace, &click, 0, nullptr);
  notesHere = 0;
  DWORD t0 = GetTickCount();
  TovanaSetHookWindow(s.target.main, FALSE);
  DWORD took = GetTickCount() - t0;
  LONG during = notesHere;
  CHECK_MSG(took >= 1000, "the request did not wait (%lu ms)", took);
  CHECK_EQ(during, 1);
  WaitForSingleObject(clicker, 10000);
  CloseHandle(clicker);
  CHECK(WAIT_UNTIL(Alive(s.target.main), 10000));

  // A request that starts the companion: the click is on its way before the
  // request begins, and its notification is handled before the request
  // returns (during the start, or at the latest during the exchange).
  testlib::SetContext("a request that starts the companion");
  DWORD companion = CompanionOf(GetCurrentProcessId());
  REQUIRE(companion != 0);
  REQUIRE(Kill(companion));
  click.after = 0;
  clicker = CreateThread(nullptr, 0, ClickFace, &click, 0, nullptr);
  notesHere = 0;
  TovanaSetHookWindow(extra, FALSE);
  during = notesHere;
  CHECK_EQ(GetLastError(), 0u);
  CHECK_EQ(during, 1);
  CHECK(CompanionOf(GetCurrentProcessId()) != companion);
  WaitForSingleObject(clicker, 10000);
  CloseHandle(clicker);
  testlib::SetContext("");
  TovanaSetMainWindow(s.host.window);
  DestroyWindow(here);
  CHECK(WAIT_UNTIL(Alive(s.target.main), 10000));
  StopTarget(&own);
}

// ---- reasons -------------------------------------------------------------------

TEST_CASE(every_failing_call_gives_its_reason_and_every_success_0) {
  OtherSession s;
  REQUIRE(s.Start());
  TestTarget own;
  REQUIRE(StartTargetOfBits(&own, "", OwnBits()));
  HWND gone = DestroyedWindow("TovanaGoneReasonClass");
  struct Failing {
    const char* what;
    LRESULT (*call)(HWND);
    HWND window;
    DWORD error;
  } failing[] = {
      {"TovanaSetHookWindow, a handle that names no window", [](HWND w) { return TovanaSetHookWindow(w, FALSE); }, gone,
       TOVANA_ERROR_NOT_A_WINDOW},
      {"TovanaSetHookWindow, NULL", [](HWND w) { return TovanaSetHookWindow(w, FALSE); }, nullptr,
       TOVANA_ERROR_NOT_A_WINDOW},
      {"TovanaUnHookWindow, a handle that names no window", [](HWND w) { return TovanaUnHookWindow(w); }, gone,
       TOVANA_ERROR_NOT_A_WINDOW},
      {"TovanaUnHookWindow, HWND_BROADCAST", [](HWND w) { return TovanaUnHookWindow(w); }, HWND_BROADCAST,
       TOVANA_ERROR_NOT_A_WINDOW},
  };
  for (const Failing& row : failing) {
    testlib::SetContext("%s", row.what);
    SetLastError(0);
    CHECK_EQ(row.call(row.window), 0);
    CHECK_EQ(GetLastError(), row.error);
  }
  // A success after a failure leaves no stale error.
  struct Succeeding {
    const char* what;
    void (*call)(HWND own, HWND other, HWND host);
  } succeeding[] = {
      {"TovanaSetHookWindow, own bitness", [](HWND w, HWND, HWND) { TovanaSetHookWindow(w, FALSE); }},
      {"TovanaSetHookWindow, other bitness", [](HWND, HWND w, HWND) { TovanaSetHookWindow(w, FALSE); }},
      {"TovanaUnHookWindow, own bitness", [](HWND w, HWND, HWND) { TovanaUnHookWindow(w); }},
      {"TovanaUnHookWindow, other bitness", [](HWND, HWND w, HWND) { TovanaUnHookWindow(w); }},
      {"TovanaSetMainWindow", [](HWND, HWND, HWND h) { TovanaSetMainWindow(h); }},
      {"TovanaSetGlobalScreenShareState", [](HWND, HWND, HWND) { TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON); }},
      {"TovanaSetHookHandle", [](HWND, HWND, HWND) { TovanaSetHookHandle(nullptr); }},
      {"TovanaGetButtonStateInfo", [](HWND, HWND, HWND) { TovanaGetButtonStateInfo(); }},
  };
  for (const Succeeding& row : succeeding) {
    testlib::SetContext("%s", row.what);
    SetLastError(ERROR_GEN_FAILURE);
    row.call(own.main, s.target.main, s.host.window);
    CHECK_EQ(GetLastError(), 0u);
  }
  testlib::SetContext("TovanaSetHookWindow, a hung target of this bitness");
  REQUIRE(Command(own.main, TARGET_HANG, 8000));
  Sync(own.main, 200);
  TovanaSetHookWindow(own.main, FALSE);
  CHECK_EQ(GetLastError(), TOVANA_ERROR_TIMEOUT);
  CHECK(WAIT_UNTIL(Alive(own.main), 15000));
  StopTarget(&own);
}

// ---- the other processes of these cases ---------------------------------------

static int ChildHost(int n, char** windows) {
  TestHost host;
  if (!StartHost(&host)) return 3;
  TovanaSetMainWindow(host.window);
  WaitCompanionRunning(10000);
  for (int i = 0; i < n; ++i) TovanaSetHookWindow(HandleFrom(windows[i]), FALSE);
  // Until killed.
  for (;;) PumpMessages(1000);
}

static int Race(int n, char** windows) {
  enum { MOST = 8 };
  if (n > MOST) n = MOST;
  HWND raced[MOST];
  for (int i = 0; i < n; ++i) raced[i] = HandleFrom(windows[i]);
  RaceHookRequests(raced, n, TovanaSetHookWindow, 30);
  int lost = 0;
  for (int i = 0; i < n; ++i)
    if (!testlib::WaitFor([&]() -> bool { return IsCaptured(raced[i]); }, 3000)) ++lost;
  for (int i = 0; i < n; ++i) TovanaUnHookWindow(raced[i]);
  for (int i = 0; i < n; ++i) testlib::WaitFor([&]() -> bool { return !IsCaptured(raced[i]); }, 3000);
  return lost;
}

static int Publish(HWND window, int state) {
  TestHost host;
  if (!StartHost(&host)) return 3;
  TovanaSetMainWindow(host.window);
  TovanaSetGlobalScreenShareState(state);
  bool want = state != TOVANA_SHARING_OFF;
  bool ok = testlib::WaitFor(
      [&]() -> bool {
        SendBounded(window, WM_NULL, 0, 0, 1000);
        return IsCaptured(window) == want;
      },
      5000);
  TovanaSetMainWindow(nullptr);
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "--child-host") == 0) return ChildHost(argc - 2, argv + 2);
  if (argc >= 3 && strcmp(argv[1], "--route-once") == 0) {
    TovanaSetHookWindow(HandleFrom(argv[2]), FALSE);
    return static_cast<int>(GetLastError());
  }
  if (argc >= 3 && strcmp(argv[1], "--hook-and-wait") == 0) return HookAndWait(HandleFrom(argv[2]), 10000) ? 0 : 1;
  if (argc >= 3 && strcmp(argv[1], "--race") == 0) return Race(argc - 2, argv + 2);
  if (argc >= 4 && strcmp(argv[1], "--publish") == 0) return Publish(HandleFrom(argv[2]), atoi(argv[3]));
  return RunAllTests(argc, argv);
}
