// A stand-in for the companion, for the cases in which the library's
// companion cannot start or its channel refuses: test_companion copies the
// library into a folder of its own and puts this program there under the
// companion's name. The library starts it as it starts the companion
// ("PROGRAM HOST_PID PIPE_NAME"); what it does then is chosen by the
// environment it inherits from the host, TOVANA_FAKE_COMPANION:
//
//   exit          notes its start in starts.txt beside itself and ends at once
//                 (exit code 3, as the companion ends without its library)
//   refuse        creates the pipe and closes every connection unread
//   bad-reply     creates the pipe and answers every request with a reply
//                 that is not the companion's
//   other-server  starts a copy of itself (--serve) that creates the pipe
//                 and answers as the companion would; the started process
//                 itself serves nothing. The copy notes every request it
//                 reads in seen.txt beside itself.
//
// Every mode but exit lasts until the host ends.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "companion/protocol.h"

namespace {

void NoteBeside(const char* file) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  while (n > 0 && path[n - 1] != '\\') --n;
  lstrcpynA(path + n, file, MAX_PATH - static_cast<int>(n));
  HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(h, "1\n", 2, &written, nullptr);
  CloseHandle(h);
}

enum Answer { CLOSE_UNREAD, WRONG_MAGIC, AS_COMPANION };

// Serves the pipe `name` until the host ends. Blocking calls are enough:
// the host's end closes nothing here, so a thread watches it.
DWORD WINAPI EndWithHost(void* host) {
  WaitForSingleObject(host, INFINITE);
  ExitProcess(0);
}

int Serve(const char* name, HANDLE host, Answer answer) {
  CreateThread(nullptr, 0, EndWithHost, host, 0, nullptr);
  for (;;) {
    HANDLE pipe = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 64, 64, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 4;
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      TovanaCompanionRequest request = {};
      DWORD n = 0;
      if (answer != CLOSE_UNREAD && ReadFile(pipe, &request, sizeof request, &n, nullptr) && n == sizeof request) {
        if (answer == AS_COMPANION) NoteBeside("seen.txt");
        TovanaCompanionReply reply = {};
        reply.magic = answer == WRONG_MAGIC ? 0x12345678u : TOVANA_COMPANION_MAGIC;
        reply.op = request.op;
        reply.done = 1;
        WriteFile(pipe, &reply, sizeof reply, &n, nullptr);
        FlushFileBuffers(pipe);
      }
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char mode[32] = "";
  GetEnvironmentVariableA("TOVANA_FAKE_COMPANION", mode, sizeof mode);
  if (argc >= 4 && strcmp(argv[1], "--serve") == 0) {
    HANDLE host = OpenProcess(SYNCHRONIZE, FALSE, strtoul(argv[3], nullptr, 10));
    return host ? Serve(argv[2], host, AS_COMPANION) : 2;
  }
  if (argc < 3) return 2;
  if (strcmp(mode, "exit") == 0) {
    NoteBeside("starts.txt");
    return 3;
  }
  HANDLE host = OpenProcess(SYNCHRONIZE, FALSE, strtoul(argv[1], nullptr, 10));
  if (!host) return 2;
  if (strcmp(mode, "refuse") == 0) return Serve(argv[2], host, CLOSE_UNREAD);
  if (strcmp(mode, "bad-reply") == 0) return Serve(argv[2], host, WRONG_MAGIC);
  if (strcmp(mode, "other-server") == 0) {
    char self[MAX_PATH], command[MAX_PATH + 200];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    wsprintfA(command, "\"%s\" --serve %s %s", self, argv[2], argv[1]);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(self, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 5;
    CloseHandle(pi.hThread);
    HANDLE both[2] = {host, pi.hProcess};
    WaitForMultipleObjects(2, both, FALSE, INFINITE);
    TerminateProcess(pi.hProcess, 0);
    return 0;
  }
  return 2;
}
