// The companion: serves one host process of the other bitness, for windows
// of processes of this bitness, with the library of this bitness from this
// program's folder.
//
//   tovanahook-companion64.exe HOST_PID PIPE_NAME   (or tovanahook-companion32.exe)
//   tovanahook-companion64.exe --release HOST_PID
//
// Started by the host's library (protocol.h). Requests come one at a time
// over the pipe of the name it was given, which it creates first and whose
// every instance it holds, for its own user and local clients only; a client that is not
// the host process is disconnected before anything it wrote is read.
//
// It ends when the host process ends, and takes its hooks with it: the
// platform would remove a thread's hooks when the thread ends, but Wine keeps
// the hooks that a thread installed on other threads, so before it ends the
// companion asks its library to take the button off every window it was
// asked to hook (which also removes the hook recorded for it) and removes
// its IME hooks. Then, when the main window published in this bitness no
// longer exists (the host ended without clearing it, and no other host has
// published one since) and no other host with buttons runs, it sets
// SHARING_OFF and no main window in this bitness, and has every window of this bitness look at that (each window
// subclassed by the library lets go on its own thread at its next message);
// and it starts the companion of the host's bitness beside it with
// --release, which does the same in that bitness.
//
// Exit codes: 0 the host ended; 2 bad command line or no host; 3 the library
// is missing or incomplete; 4 the pipe exists already or cannot be made.
#include <windows.h>
#include <tlhelp32.h>

#include "../module/handles.h"
#include "../module/pumpwait.h"
#include "protocol.h"

// The mark the library looks for: in this process it routes nothing on.
extern "C" __declspec(dllexport) const DWORD TovanaCompanionRole = 1;

namespace {
// How long a connected client may take to write its request, and to close
// its end once it has the reply.
enum { CLIENT_WRITE_TIMEOUT_MS = 2000, CLIENT_CLOSE_TIMEOUT_MS = 1000 };

struct Library {
  HMODULE module;
  LRESULT(__cdecl* setHookWindow)(HWND, BOOL);
  LRESULT(__cdecl* unHookWindow)(HWND);
  HWND(__cdecl* setMainWindow)(HWND);
  int(__cdecl* setGlobalScreenShareState)(int);
  HOOKPROC imeHookProc;
};

template <typename F>
bool Resolve(HMODULE module, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  return *slot != nullptr;
}

enum { PATH_CHARS = 2048 };

// `file` in this program's folder, by the program's wide path as started.
bool FileBeside(const WCHAR* file, WCHAR* path) {
  DWORD n = GetModuleFileNameW(nullptr, path, PATH_CHARS);
  if (n == 0 || n >= PATH_CHARS) return false;
  while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
  if (n + static_cast<DWORD>(lstrlenW(file)) + 1 > PATH_CHARS) return false;
  lstrcpyW(path + n, file);
  return true;
}

const WCHAR* const kLibraryFile = sizeof(void*) == 8 ? L"tovanahook64.dll" : L"tovanahook.dll";

bool LoadTwin(Library* lib) {
  WCHAR path[PATH_CHARS];
  if (!FileBeside(kLibraryFile, path)) return false;
  UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // By its full path: this folder's library, whatever else is loaded.
  lib->module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  SetErrorMode(mode);
  return lib->module && Resolve(lib->module, "TovanaSetHookWindow", &lib->setHookWindow) &&
         Resolve(lib->module, "TovanaUnHookWindow", &lib->unHookWindow) &&
         Resolve(lib->module, "TovanaSetMainWindow", &lib->setMainWindow) &&
         Resolve(lib->module, "TovanaSetGlobalScreenShareState", &lib->setGlobalScreenShareState) &&
         Resolve(lib->module, "TovanaWindowHookProc", &lib->imeHookProc);
}

// The IME hooks this companion installed: only these can be removed by a
// request.
enum { MAX_IME_HOOKS = 256 };
HHOOK imeHooks[MAX_IME_HOOKS];

// The windows this companion was asked to hook and not to unhook since.
enum { MAX_SERVED = 1024 };
DWORD served[MAX_SERVED];

void NoteServed(DWORD window, bool hooked) {
  for (DWORD& slot : served)
    if (slot == window) slot = 0;
  if (!hooked) return;
  for (DWORD& slot : served) {
    if (slot) continue;
    slot = window;
    return;
  }
}

// A window of a process of this bitness: one that this companion's library
// can hook. A request for any other window is refused, so that a companion
// never routes on to another one.
bool Serves(HWND window) {
  DWORD thread = GetWindowThreadProcessId(window, nullptr);
  return thread != 0 && !TovanaIsOtherBitness(window);
}

LONGLONG InstallImeHook(const Library& lib, HWND window, DWORD* done) {
  DWORD thread = GetWindowThreadProcessId(window, nullptr);
  if (thread == 0 || !Serves(window)) return 0;
  for (HHOOK& slot : imeHooks) {
    if (slot) continue;
    slot = SetWindowsHookExA(WH_GETMESSAGE, lib.imeHookProc, lib.module, thread);
    *done = slot != nullptr;
    return reinterpret_cast<LONGLONG>(slot);
  }
  return 0;
}

LONGLONG RemoveImeHook(DWORD value, DWORD* done) {
  if (value == 0) return 0;
  for (HHOOK& slot : imeHooks) {
    if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(slot)) != value) continue;
    *done = UnhookWindowsHookEx(slot) != 0;
    slot = nullptr;
    return *done;
  }
  return 0;
}

// A request that is not well formed is refused whole: nothing of it is
// stored or made.
void Serve(const Library& lib, const TovanaCompanionRequest& request, TovanaCompanionReply* reply) {
  reply->magic = TOVANA_COMPANION_MAGIC;
  reply->op = request.op;
  reply->error = TOVANA_ERROR_CHANNEL_REFUSED;
  if (request.magic != TOVANA_COMPANION_MAGIC || (request.flags & ~TOVANA_COMPANION_HAS_STATE) ||
      request.reserved != 0)
    return;
  if (request.op < TOVANA_COMPANION_SET_HOOK || request.op > TOVANA_COMPANION_IME_UNHOOK) {
    reply->error = ERROR_INVALID_FUNCTION;
    return;
  }
  if (request.flags & TOVANA_COMPANION_HAS_STATE) {
    lib.setMainWindow(WindowFromValue(request.mainWindow));
    lib.setGlobalScreenShareState(request.shareState);
  }
  HWND window = WindowFromValue(request.window);
  bool windowOp = request.op == TOVANA_COMPANION_SET_HOOK || request.op == TOVANA_COMPANION_UNHOOK ||
                  request.op == TOVANA_COMPANION_IME_HOOK;
  if (windowOp && !Serves(window)) {
    reply->error = TOVANA_ERROR_NOT_A_WINDOW;
    return;
  }
  reply->error = 0;
  switch (request.op) {
    case TOVANA_COMPANION_SET_HOOK:
      reply->result = lib.setHookWindow(window, static_cast<BOOL>(request.arg));
      reply->error = GetLastError();
      reply->done = 1;
      NoteServed(request.window, true);
      return;
    case TOVANA_COMPANION_UNHOOK:
      reply->result = lib.unHookWindow(window);
      reply->error = GetLastError();
      reply->done = 1;
      NoteServed(request.window, false);
      return;
    case TOVANA_COMPANION_MIRROR: reply->done = 1; return;
    case TOVANA_COMPANION_IME_HOOK:
      reply->result = InstallImeHook(lib, window, &reply->done);
      if (!reply->done) reply->error = GetLastError() ? GetLastError() : TOVANA_ERROR_CHANNEL_REFUSED;
      return;
    case TOVANA_COMPANION_IME_UNHOOK:
      reply->result = RemoveImeHook(request.arg, &reply->done);
      if (!reply->done) reply->error = ERROR_INVALID_HOOK_HANDLE;
      return;
    default: return;
  }
}

// Finishes an overlapped operation on the pipe whose call returned `began`:
// at once when it completed in the call, otherwise when it completes, the
// host ends or the time-out passes, whichever comes first (and cancels it
// then). WAIT_OBJECT_0 with *bytes: it completed; WAIT_OBJECT_0 + 1: the
// host ended; anything else: it failed or timed out.
//
// While it waits this thread takes the messages sent to it: among them the
// late answers to requests whose wait the library gave up, which the
// platform hands only to the thread that made the request, and only while it
// retrieves messages. Without them the library could not remove the hook of
// a window that died before its thread took the request.
DWORD Finish(HANDLE pipe, OVERLAPPED* o, BOOL began, HANDLE host, DWORD ms, DWORD* bytes) {
  if (!began && GetLastError() != ERROR_IO_PENDING) return WAIT_FAILED;
  if (!began) {
    HANDLE handles[2] = {o->hEvent, host};
    DWORD r = PumpWait(handles, 2, ms, nullptr);
    if (r != WAIT_OBJECT_0) {
      CancelIo(pipe);
      GetOverlappedResult(pipe, o, bytes, TRUE);
      return r;
    }
  }
  return GetOverlappedResult(pipe, o, bytes, FALSE) ? WAIT_OBJECT_0 : WAIT_FAILED;
}

// One instance of the pipe, from listening to its client's close.
struct Instance {
  HANDLE pipe;
  HANDLE event;
  OVERLAPPED o;
  enum State { IDLE, LISTENING, CONNECTED, CLOSING } state;
  DWORD closeBy;  // CLOSING: GetTickCount value when it is disconnected anyway
  char spare;
};

enum Served { HOST_ENDED, DISCONNECT, AWAIT_CLOSE };

// One client, from its request to its reply. AWAIT_CLOSE: a read is
// pending on x.o that ends when the client closes its end.
Served ServeClient(const Library& lib, Instance* x, HANDLE host, DWORD hostPid, HANDLE event) {
  HANDLE pipe = x->pipe;
  ULONG client = 0;
  if (!GetNamedPipeClientProcessId(pipe, &client) || client != hostPid) return DISCONNECT;
  // (Each read or write resets its event as it begins.)
  TovanaCompanionRequest request = {};
  OVERLAPPED o = {};
  o.hEvent = event;
  DWORD bytes = 0;
  DWORD r = Finish(pipe, &o, ReadFile(pipe, &request, sizeof request, nullptr, &o), host, CLIENT_WRITE_TIMEOUT_MS,
                   &bytes);
  if (r == WAIT_OBJECT_0 + 1) return HOST_ENDED;
  if (r != WAIT_OBJECT_0 || bytes != sizeof request) return DISCONNECT;

  TovanaCompanionReply reply = {};
  Serve(lib, request, &reply);

  o = {};
  o.hEvent = event;
  r = Finish(pipe, &o, WriteFile(pipe, &reply, sizeof reply, nullptr, &o), host, CLIENT_CLOSE_TIMEOUT_MS, &bytes);
  if (r == WAIT_OBJECT_0 + 1) return HOST_ENDED;
  if (r != WAIT_OBJECT_0) return DISCONNECT;
  // Disconnecting throws away what the client has not read yet: the
  // instance waits until the client closes its end (the read fails then),
  // briefly, while the other instance serves on. A client of the host's
  // thread may be held in a request of its own made from a message it
  // handled meanwhile, which then goes to the other instance.
  x->o = OVERLAPPED();
  x->o.hEvent = x->event;
  if (!ReadFile(pipe, &x->spare, 1, nullptr, &x->o) && GetLastError() != ERROR_IO_PENDING) return DISCONNECT;
  return AWAIT_CLOSE;
}

void Disconnect(Instance* x) {
  if (x->state == Instance::LISTENING || x->state == Instance::CLOSING) {
    DWORD bytes;
    CancelIo(x->pipe);
    GetOverlappedResult(x->pipe, &x->o, &bytes, TRUE);
  }
  DisconnectNamedPipe(x->pipe);
  x->state = Instance::IDLE;
}

// The command line's arguments after the program's own name, as wide text:
// the host's id and the pipe's name (neither has spaces).
const WCHAR* SkipProgram(const WCHAR* p) {
  if (*p == L'"') {
    for (++p; *p && *p != L'"'; ++p) {
    }
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  return p;
}

const WCHAR* NextWord(const WCHAR* p, WCHAR* word, int size) {
  while (*p == L' ' || *p == L'\t') ++p;
  int n = 0;
  while (*p && *p != L' ' && *p != L'\t') {
    if (n + 1 < size) word[n++] = *p;
    ++p;
  }
  word[n] = 0;
  return p;
}

DWORD ParsePid(const WCHAR* text) {
  DWORD v = 0;
  if (*text < L'0' || *text > L'9') return 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) v = v * 10 + static_cast<DWORD>(*text - L'0');
  return *text ? 0 : v;
}

// Only what the library could have given: the prefix and the host's id.
bool PipeNameFits(const WCHAR* name, DWORD hostPid) {
  WCHAR expected[TOVANA_COMPANION_PIPE_MAX];
  wsprintfW(expected, L"%s%d-%lu-", TOVANA_COMPANION_PIPE_PREFIX, static_cast<int>(sizeof(void*) * 8), hostPid);
  int n = lstrlenW(expected), total = lstrlenW(name);
  if (total != n + TOVANA_COMPANION_SECRET_DIGITS || CompareStringOrdinal(name, n, expected, n, FALSE) != CSTR_EQUAL)
    return false;
  for (const WCHAR* p = name + n; *p; ++p)
    if (!((*p >= L'0' && *p <= L'9') || (*p >= L'a' && *p <= L'f'))) return false;
  return true;
}

// Read and write for the user this program runs as, nobody else.
struct UserOnly {
  SECURITY_ATTRIBUTES attributes;
  SECURITY_DESCRIPTOR descriptor;
  BYTE user[256];
  BYTE acl[512];
};

bool MakeUserOnly(UserOnly* s) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD n = 0;
  bool ok = GetTokenInformation(token, TokenUser, s->user, sizeof s->user, &n) != 0;
  CloseHandle(token);
  if (!ok) return false;
  PSID sid = reinterpret_cast<TOKEN_USER*>(s->user)->User.Sid;
  PACL acl = reinterpret_cast<PACL>(s->acl);
  if (!InitializeAcl(acl, sizeof s->acl, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
      !InitializeSecurityDescriptor(&s->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&s->descriptor, TRUE, acl, FALSE))
    return false;
  s->attributes.nLength = sizeof s->attributes;
  s->attributes.lpSecurityDescriptor = &s->descriptor;
  s->attributes.bInheritHandle = FALSE;
  return true;
}

BOOL CALLBACK Look(HWND window, LPARAM) {
  // Not waited for: a window's thread takes it when it next runs.
  SendNotifyMessageW(window, WM_NULL, 0, 0);
  return TRUE;
}

// A host other than `dead` that has asked for buttons and not given them up
// runs (protocol.h).
bool LiveHostHasButtons(DWORD dead) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == dead) continue;
    WCHAR name[64];
    wsprintfW(name, L"%s%lu", TOVANA_HOST_MARK_PREFIX, entry.th32ProcessID);
    if (HANDLE mark = OpenEventW(SYNCHRONIZE, FALSE, name)) {
      CloseHandle(mark);
      found = true;
    }
  }
  CloseHandle(snapshot);
  return found;
}

// After the host `dead` ended: when the main window published in this
// bitness is one that no longer exists (the dead host's), no main window and
// SHARING_OFF here, and every top-level window looks at that once. A host
// that cleared its main window at its end did its own cleaning, and a main
// window that still exists is another host's: both are left alone. So is
// everything while another host with buttons runs (one that hooked windows
// before it published its main window, or without publishing one), since
// SHARING_OFF would take its buttons too. Whether it released.
bool ReleaseAfterHost(const Library& lib, DWORD dead) {
  if (LiveHostHasButtons(dead)) return false;
  HWND previous = lib.setMainWindow(nullptr);
  if (!previous || IsWindow(previous)) {
    if (previous) lib.setMainWindow(previous);
    return false;
  }
  lib.setGlobalScreenShareState(TOVANA_SHARING_OFF);
  EnumWindows(Look, 0);
  return true;
}

// The companion of the host's bitness, which does the same there.
void StartRelease(DWORD hostPid) {
  const WCHAR* file = sizeof(void*) == 8 ? L"tovanahook-companion32.exe" : L"tovanahook-companion64.exe";
  WCHAR program[PATH_CHARS], command[PATH_CHARS + 40];
  if (!FileBeside(file, program)) return;
  WCHAR pid[16];
  wsprintfW(pid, L" %lu", hostPid);
  command[0] = L'"';
  lstrcpyW(command + 1, program);
  lstrcatW(command, L"\" " TOVANA_COMPANION_RELEASE_ARG_W);
  lstrcatW(command, pid);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(program, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &pi)) return;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  WCHAR first[32], name[TOVANA_COMPANION_PIPE_MAX + 1];
  const WCHAR* rest = NextWord(SkipProgram(GetCommandLineW()), first, 32);
  Library lib = {};
  if (lstrcmpW(first, TOVANA_COMPANION_RELEASE_ARG_W) == 0) {
    WCHAR pid[32];
    NextWord(rest, pid, 32);
    DWORD dead = ParsePid(pid);
    if (!dead) return 2;
    if (!LoadTwin(&lib)) return 3;
    ReleaseAfterHost(lib, dead);
    return 0;
  }
  DWORD hostPid = ParsePid(first);
  NextWord(rest, name, TOVANA_COMPANION_PIPE_MAX + 1);
  if (hostPid == 0 || hostPid == GetCurrentProcessId() || !PipeNameFits(name, hostPid)) return 2;
  HANDLE host = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, hostPid);
  if (!host) return 2;
  // The host started this program, so it came into being before it: a
  // process of that id that is younger took the id of a host that ended
  // meanwhile (ids are soon used again), and is nobody to serve.
  FILETIME hostBorn, born, unused1, unused2;
  if (!GetProcessTimes(host, &hostBorn, &unused1, &unused2, &unused1) ||
      !GetProcessTimes(GetCurrentProcess(), &born, &unused1, &unused2, &unused1) ||
      CompareFileTime(&hostBorn, &born) > 0 || WaitForSingleObject(host, 0) != WAIT_TIMEOUT)
    return 2;
  if (!LoadTwin(&lib)) return 3;

  UserOnly security;
  if (!MakeUserOnly(&security)) return 4;
  // Two instances, the first made as the first of the name: nobody else
  // holds or adds to it. One listens while the other serves, so that a
  // client never finds the name busy between two requests. Requests are
  // served one at a time, in the order their clients connected.
  enum { INSTANCES = 2 };
  Instance in[INSTANCES] = {};
  for (int i = 0; i < INSTANCES; ++i) {
    in[i].pipe = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (i == 0 ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                  INSTANCES, sizeof(TovanaCompanionReply), sizeof(TovanaCompanionRequest), 0,
                                  &security.attributes);
    in[i].event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (in[i].pipe == INVALID_HANDLE_VALUE || !in[i].event) return 4;
  }
  HANDLE io = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!io) return 4;

  for (;;) {
    bool failed = false;
    for (Instance& x : in) {
      if (x.state != Instance::IDLE) continue;
      x.o = OVERLAPPED();
      x.o.hEvent = x.event;
      ResetEvent(x.event);
      if (ConnectNamedPipe(x.pipe, &x.o) || GetLastError() == ERROR_PIPE_CONNECTED)
        x.state = Instance::CONNECTED;
      else if (GetLastError() == ERROR_IO_PENDING)
        x.state = Instance::LISTENING;
      else
        failed = true;
    }
    Instance* ready = nullptr;
    for (Instance& x : in)
      if (!ready && x.state == Instance::CONNECTED) ready = &x;
    if (ready) {
      Served served = ServeClient(lib, ready, host, hostPid, io);
      if (served == HOST_ENDED) break;
      if (served == AWAIT_CLOSE) {
        ready->state = Instance::CLOSING;
        ready->closeBy = GetTickCount() + CLIENT_CLOSE_TIMEOUT_MS;
      } else {
        Disconnect(ready);
      }
      if (WaitForSingleObject(host, 0) == WAIT_OBJECT_0) break;
      continue;
    }
    // Nothing to serve: wait for a client, a close, or the host's end.
    HANDLE handles[INSTANCES + 1];
    Instance* of[INSTANCES];
    DWORD count = 0;
    // An instance that keeps failing is not retried at full speed.
    DWORD ms = failed ? 10 : INFINITE;
    for (Instance& x : in) {
      if (x.state != Instance::LISTENING && x.state != Instance::CLOSING) continue;
      if (x.state == Instance::CLOSING) {
        DWORD left = MsLeft(x.closeBy);
        if (left < ms) ms = left;
      }
      of[count] = &x;
      handles[count++] = x.event;
    }
    handles[count] = host;
    DWORD r = PumpWait(handles, count + 1, ms, nullptr);
    if (r == WAIT_OBJECT_0 + count) break;
    if (r < WAIT_OBJECT_0 + count) {
      Instance& x = *of[r - WAIT_OBJECT_0];
      DWORD bytes;
      if (x.state == Instance::LISTENING && GetOverlappedResult(x.pipe, &x.o, &bytes, FALSE))
        x.state = Instance::CONNECTED;
      else
        Disconnect(&x);  // closed by its client, or wrote more than it should
      continue;
    }
    for (Instance& x : in)
      if (x.state == Instance::CLOSING && MsLeft(x.closeBy) == 0) Disconnect(&x);
  }
  for (Instance& x : in) {
    CancelIo(x.pipe);
    CloseHandle(x.pipe);
  }
  for (DWORD window : served)
    if (window && IsWindow(WindowFromValue(window))) lib.unHookWindow(WindowFromValue(window));
  for (HHOOK hook : imeHooks)
    if (hook) UnhookWindowsHookEx(hook);
  if (ReleaseAfterHost(lib, hostPid)) StartRelease(hostPid);
  return 0;
}
