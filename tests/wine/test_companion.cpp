// Windows of the other bitness, served through the companion: started on
// demand, started again after it was killed, driven by its host only, ended
// with its host (and its hooks with it), and the neutral result when the twin
// or the companion is missing. Built for both bitnesses: test_companion.exe
// is a 32-bit host of 64-bit targets, test_companion64.exe a 64-bit host of
// 32-bit targets.
//
// The program also plays the other processes of these cases, by option:
//   --intruder HOST_PID WINDOW   writes a well-formed request into the pipe of
//                                HOST_PID's companion; exit 0 when no answer came
//   --child-host WINDOW          hooks WINDOW, then waits to be killed
//   --route-once WINDOW          TovanaSetHookWindow(WINDOW); exit 0 when it gave 0
#include "target_queries.h"
#include "tovanahook_companion.h"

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

unsigned long HandleNumber(HWND w) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)); }
HWND HandleFrom(const char* text) {
  return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(strtoul(text, nullptr, 0))));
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

TEST_CASE(companion_starts_on_the_first_request_for_the_other_bitness) {
  OtherSession s;
  REQUIRE(s.Start("--extra 1"));
  DWORD me = GetCurrentProcessId();
  // Nothing of the other bitness asked for yet: no companion.
  TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
  CHECK_EQ(CompanionOf(me), 0u);
  CHECK(!LibraryLoaded(s.target.main));

  REQUIRE(HookAndWait(s.target.main));
  DWORD companion = CompanionOf(me);
  CHECK(companion != 0);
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

TEST_CASE(another_process_cannot_drive_the_companion) {
  OtherSession s;
  REQUIRE(s.Start("--extra 1"));
  REQUIRE(HookAndWait(s.target.main));
  DWORD companion = CompanionOf(GetCurrentProcessId());
  REQUIRE(companion != 0);
  HWND extra = WaitExtra(s.target, 0);
  REQUIRE(extra);
  char args[64];
  snprintf(args, sizeof args, "--intruder %lu 0x%lx", GetCurrentProcessId(), HandleNumber(extra));
  // 0: connected and written, no answer; 1 an answer; 2 no pipe to write to.
  CHECK_EQ(RunSelf(nullptr, args, 15000), 0);
  Sync(extra);
  CHECK(!IsCaptured(extra));
  // The companion still serves its host.
  CHECK_EQ(CompanionOf(GetCurrentProcessId()), companion);
  CHECK(HookAndWait(extra));
}

// A server of the companion's pipe name that is not the companion: here a
// thread of this very process, which created the name while no companion
// ran. The host connects, sees who serves the pipe, and sends it nothing.
struct Squatter {
  HANDLE pipe;
  volatile LONG connected;
  volatile LONG bytes;  // of requests written to it
};

DWORD WINAPI Squat(void* p) {
  Squatter* q = static_cast<Squatter*>(p);
  // ERROR_NO_DATA: the client came and closed its end before this call.
  BOOL connected = ConnectNamedPipe(q->pipe, nullptr);
  DWORD error = connected ? 0 : GetLastError();
  if (!connected && error != ERROR_PIPE_CONNECTED && error != ERROR_NO_DATA) return 0;
  InterlockedExchange(&q->connected, 1);
  char buffer[256];
  DWORD n = 0;
  while (ReadFile(q->pipe, buffer, sizeof buffer, &n, nullptr) || GetLastError() == ERROR_MORE_DATA)
    InterlockedExchangeAdd(&q->bytes, static_cast<LONG>(n));
  return 0;
}

TEST_CASE(the_host_talks_only_to_its_companion) {
  OtherSession s;
  REQUIRE(s.Start());
  DWORD me = GetCurrentProcessId();
  if (DWORD running = CompanionOf(me)) REQUIRE(Kill(running));
  char name[64];
  wsprintfA(name, TOVANA_COMPANION_PIPE_FORMAT, TOVANA_COMPANION_BITS, me);
  Squatter q = {};
  q.pipe = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 64, 64, 0, nullptr);
  REQUIRE(q.pipe != INVALID_HANDLE_VALUE);
  HANDLE thread = CreateThread(nullptr, 0, Squat, &q, 0, nullptr);
  REQUIRE(thread);

  CHECK_EQ(TovanaSetHookWindow(s.target.main, FALSE), 0);
  // The thread ends once the host has closed its end.
  CHECK(WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0);
  CHECK(q.connected);
  CHECK_EQ(q.bytes, 0);
  Sync(s.target.main);
  CHECK(!IsCaptured(s.target.main));
  CHECK(!LibraryLoaded(s.target.main));
  CloseHandle(thread);
  CloseHandle(q.pipe);
  // The name free again, the next request starts the companion.
  CHECK(HookAndWait(s.target.main));
  CHECK(CompanionOf(me) != 0);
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
    // 0: TovanaSetHookWindow returned 0.
    CHECK_EQ(RunSelf(folder, args, 20000, &elapsed), 0);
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

// ---- the other processes of these cases ---------------------------------------

static int Intruder(DWORD hostPid, HWND window) {
  char name[64];
  snprintf(name, sizeof name, TOVANA_COMPANION_PIPE_FORMAT, OtherBits(), hostPid);
  HANDLE pipe = INVALID_HANDLE_VALUE;
  testlib::WaitFor(
      [&]() -> bool {
        pipe = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        return pipe != INVALID_HANDLE_VALUE;
      },
      5000);
  if (pipe == INVALID_HANDLE_VALUE) return 2;
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  TovanaCompanionRequest request = {};
  request.magic = TOVANA_COMPANION_MAGIC;
  request.op = TOVANA_COMPANION_SET_HOOK;
  request.window = static_cast<DWORD>(reinterpret_cast<uintptr_t>(window));
  TovanaCompanionReply reply = {};
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED o = {};
  o.hEvent = event;
  DWORD deadline = GetTickCount() + 5000, bytes = 0;
  int answered = 0;
  if ((WriteFile(pipe, &request, sizeof request, nullptr, &o) || GetLastError() == ERROR_IO_PENDING) &&
      TovanaCompanionWaitIo(pipe, &o, deadline, &bytes)) {
    o = {};
    ResetEvent(event);
    o.hEvent = event;
    if ((ReadFile(pipe, &reply, sizeof reply, nullptr, &o) || GetLastError() == ERROR_IO_PENDING) &&
        TovanaCompanionWaitIo(pipe, &o, deadline, &bytes) && bytes > 0)
      answered = 1;
  }
  CloseHandle(event);
  CloseHandle(pipe);
  return answered;
}

static int ChildHost(HWND window) {
  TestHost host;
  if (!StartHost(&host)) return 3;
  TovanaSetMainWindow(host.window);
  TovanaSetHookWindow(window, FALSE);
  // Until killed.
  for (;;) PumpMessages(1000);
}

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "--intruder") == 0) return Intruder(strtoul(argv[2], nullptr, 0), HandleFrom(argv[3]));
  if (argc >= 3 && strcmp(argv[1], "--child-host") == 0) return ChildHost(HandleFrom(argv[2]));
  if (argc >= 3 && strcmp(argv[1], "--route-once") == 0) return TovanaSetHookWindow(HandleFrom(argv[2]), FALSE) == 0 ? 0 : 1;
  return RunAllTests(argc, argv);
}
