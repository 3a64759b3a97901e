/*
 * tovanahook_companion.h - windows of processes of the other bitness.
 *
 * A hook procedure runs only in processes of its own bitness: a hook that a
 * 32-bit process installs on a thread of a 64-bit process (or the reverse)
 * is accepted and never called. So tovanahook.dll serves windows of 32-bit
 * processes itself and sends its requests for windows of 64-bit processes to
 * tovanahook-companion64.exe, which loads tovanahook64.dll and makes them
 * there; tovanahook64.dll does the same the other way round through
 * tovanahook-companion32.exe. The host calls the same functions for every
 * window and needs nothing of this header for that: the library routes
 * TovanaSetHookWindow and TovanaUnHookWindow, and mirrors
 * TovanaSetMainWindow and TovanaSetGlobalScreenShareState into the twin.
 *
 * What a host does include this header for: the IME hook, which the host
 * installs itself (see tovanahook.h). TovanaInstallImeHook installs it on
 * the thread of any window, in the host's process or, for a window of the
 * other bitness, in the companion; TovanaRemoveImeHook removes it again. The
 * host then posts the IME command to the window as before.
 *
 * The companion:
 *  - is started on demand, from the folder of the loaded library, by the
 *    first request that needs it, and again by the next request after it
 *    ended for any reason;
 *  - ends when the host process ends, and its hooks with it;
 *  - takes requests only from the process that it serves: its pipe is named
 *    after that process, and it checks the process id of every client; the
 *    host in turn talks only to a server that is the companion program of
 *    the library's folder.
 *
 * Bounds: a request that goes to the companion returns within
 * TOVANA_COMPANION_START_TIMEOUT_MS + its own bound + TOVANA_COMPANION_SLACK_MS,
 * where its own bound is that of the same request for a window of this
 * bitness: TOVANA_REQUEST_TIMEOUT_MS for TovanaSetHookWindow and
 * TovanaUnHookWindow (one wait for the answer each), three times that for the
 * mirrored calls (which may wait for a request in progress),
 * TOVANA_REQUEST_TIMEOUT_MS for the IME hook. The companion makes a request as
 * the library does for its own bitness: one that is not answered in time
 * still takes effect when the target's thread runs again, and the companion
 * takes its late answer. A companion that is missing, cannot start, cannot load its library
 * or does not answer in time gives the neutral result: no hook anywhere, 0,
 * and the window answers the control query with 0.
 *
 * Everything below uses KERNEL32 and USER32 only, and no C run-time.
 */
#ifndef TOVANAHOOK_COMPANION_H
#define TOVANAHOOK_COMPANION_H

#include "tovanahook.h"

#define TOVANA_COMPANION_START_TIMEOUT_MS 5000
#define TOVANA_COMPANION_SLACK_MS 1000

#if defined(_WIN64)
#define TOVANA_COMPANION_FILE "tovanahook-companion32.exe"
#define TOVANA_COMPANION_BITS 32
#else
#define TOVANA_COMPANION_FILE "tovanahook-companion64.exe"
#define TOVANA_COMPANION_BITS 64
#endif

/* The companion of `bits` that serves process `pid` listens on this
 * message-mode pipe. */
#define TOVANA_COMPANION_PIPE_FORMAT "\\\\.\\pipe\\tovanahook-companion%d-%lu"

/* One request, one reply, then the client closes the pipe. Every field is a
 * 32-bit value (window handles are 32-bit values in both bitnesses), so both
 * sides read the same layout. */
#define TOVANA_COMPANION_MAGIC 0x504D4F43u /* "COMP" */
enum {
  TOVANA_COMPANION_SET_HOOK = 1,   /* TovanaSetHookWindow(window, arg) */
  TOVANA_COMPANION_UNHOOK = 2,     /* TovanaUnHookWindow(window) */
  TOVANA_COMPANION_MIRROR = 3,     /* only the state of the flag below */
  TOVANA_COMPANION_IME_HOOK = 4,   /* the IME hook on window's thread; result: the hook */
  TOVANA_COMPANION_IME_UNHOOK = 5  /* arg: a hook that TOVANA_COMPANION_IME_HOOK gave */
};
/* flags: mainWindow and shareState are the host's, to be stored in the
 * twin first (TovanaSetMainWindow, TovanaSetGlobalScreenShareState). */
#define TOVANA_COMPANION_HAS_STATE 1u

typedef struct TovanaCompanionRequest {
  DWORD magic;
  DWORD op;
  DWORD flags;
  DWORD window;
  DWORD arg;
  DWORD mainWindow;
  LONG shareState;
  DWORD reserved;
} TovanaCompanionRequest;

typedef struct TovanaCompanionReply {
  DWORD magic;
  DWORD op;
  DWORD done; /* 1: the companion made the request; 0: it refused it */
  DWORD reserved;
  LONGLONG result;
} TovanaCompanionReply;

#if defined(_WIN32)

#ifdef __cplusplus
#define TOVANA_INLINE inline
#else
#define TOVANA_INLINE static __inline
#endif

#ifndef PROCESS_QUERY_LIMITED_INFORMATION
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif

/* Whether `window` belongs to a process of the other bitness. FALSE also
 * when that cannot be told (no such window, no access to its process). */
TOVANA_INLINE BOOL TovanaIsOtherBitness(HWND window) {
  DWORD pid = 0;
  BOOL targetWow64 = FALSE, ok;
  HANDLE process;
#if !defined(_WIN64)
  BOOL selfWow64 = FALSE;
#endif
  if (!GetWindowThreadProcessId(window, &pid) || pid == 0 || pid == GetCurrentProcessId()) return FALSE;
#if !defined(_WIN64)
  /* On a 32-bit system every process is a 32-bit one. */
  if (!IsWow64Process(GetCurrentProcess(), &selfWow64) || !selfWow64) return FALSE;
#endif
  process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return FALSE;
  ok = IsWow64Process(process, &targetWow64);
  CloseHandle(process);
  if (!ok) return FALSE;
#if defined(_WIN64)
  return targetWow64;
#else
  return !targetWow64;
#endif
}

/* Milliseconds left until `deadline` (a GetTickCount value). */
TOVANA_INLINE DWORD TovanaCompanionLeft(DWORD deadline) {
  LONG left = (LONG)(deadline - GetTickCount());
  return left > 0 ? (DWORD)left : 0;
}

/* Waits for an overlapped read or write until the deadline; an operation
 * still pending then is cancelled (and waited for, so that `o` is free). */
TOVANA_INLINE BOOL TovanaCompanionWaitIo(HANDLE pipe, OVERLAPPED* o, DWORD deadline, DWORD* bytes) {
  *bytes = 0;
  if (WaitForSingleObject(o->hEvent, TovanaCompanionLeft(deadline)) == WAIT_OBJECT_0)
    return GetOverlappedResult(pipe, o, bytes, FALSE);
  CancelIo(pipe);
  GetOverlappedResult(pipe, o, bytes, TRUE);
  return FALSE;
}

/* The path of `file` (at most 31 characters) in the folder of `module`
 * (NULL: this program). FALSE when that does not fit into `path`
 * (MAX_PATH + 32 characters). */
TOVANA_INLINE BOOL TovanaFileBeside(HMODULE module, const char* file, char* path) {
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || lstrlenA(file) > 31) return FALSE;
  while (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/') --n;
  lstrcpyA(path + n, file);
  return TRUE;
}

/* The companion's path: TOVANA_COMPANION_FILE in the folder of `library`. */
TOVANA_INLINE BOOL TovanaCompanionPath(HMODULE library, char* path) {
  return TovanaFileBeside(library, TOVANA_COMPANION_FILE, path);
}

/* Whether the server end of `pipe` is the companion program of `library`'s
 * folder. Any process may create a pipe of the companion's name before the
 * companion does; the requests (and the answers the host acts on) are meant
 * for the companion only. */
TOVANA_INLINE BOOL TovanaIsOwnCompanion(HANDLE pipe, HMODULE library) {
  char expected[MAX_PATH + 32], image[MAX_PATH + 32];
  DWORD size = sizeof image;
  ULONG server = 0;
  HANDLE process;
  BOOL ok;
  if (!TovanaCompanionPath(library, expected) || !GetNamedPipeServerProcessId(pipe, &server)) return FALSE;
  process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server);
  if (!process) return FALSE;
  ok = QueryFullProcessImageNameA(process, 0, image, &size) && lstrcmpiA(image, expected) == 0;
  CloseHandle(process);
  return ok;
}

/* Starts the companion from the folder of `library`; its process handle, or
 * NULL. */
TOVANA_INLINE HANDLE TovanaStartCompanion(HMODULE library) {
  char path[MAX_PATH + 32], command[MAX_PATH + 64];
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  if (!TovanaCompanionPath(library, path)) return NULL;
  wsprintfA(command, "\"%s\" %lu", path, GetCurrentProcessId());
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessA(path, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return NULL;
  CloseHandle(process.hThread);
  return process.hProcess;
}

/* Connects to this process's companion, starting it when it is not running;
 * INVALID_HANDLE_VALUE when none answers before the deadline. */
TOVANA_INLINE HANDLE TovanaConnectCompanion(HMODULE library, DWORD deadline) {
  char name[64];
  HANDLE pipe, child = NULL;
  DWORD error, mode = PIPE_READMODE_MESSAGE;
  BOOL exited = FALSE;
  wsprintfA(name, TOVANA_COMPANION_PIPE_FORMAT, TOVANA_COMPANION_BITS, GetCurrentProcessId());
  for (;;) {
    pipe = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
    if (pipe != INVALID_HANDLE_VALUE) break;
    error = GetLastError();
    if (exited || TovanaCompanionLeft(deadline) == 0) break;
    if (error == ERROR_PIPE_BUSY) {
      /* Serving another request of this process. */
      DWORD left = TovanaCompanionLeft(deadline);
      WaitNamedPipeA(name, left < 50 ? left : 50);
    } else if (error == ERROR_FILE_NOT_FOUND) {
      if (!child) {
        child = TovanaStartCompanion(library);
        if (!child) break;
      }
      /* One more look after it ended: it may have ended because another
       * thread's companion was first. */
      if (WaitForSingleObject(child, 10) == WAIT_OBJECT_0) exited = TRUE;
    } else {
      break;
    }
  }
  if (child) {
    /* A companion that did not come up in time would only linger. */
    if (pipe == INVALID_HANDLE_VALUE && !exited) TerminateProcess(child, 1);
    CloseHandle(child);
  }
  if (pipe != INVALID_HANDLE_VALUE &&
      (!TovanaIsOwnCompanion(pipe, library) || !SetNamedPipeHandleState(pipe, &mode, NULL, NULL))) {
    CloseHandle(pipe);
    pipe = INVALID_HANDLE_VALUE;
  }
  return pipe;
}

/* One request to the companion, for the library module `library` (whose
 * folder holds the companion). `bound` is the request's own bound (see
 * above). TRUE when the companion answered; *reply is its answer. */
TOVANA_INLINE BOOL TovanaCompanionCall(HMODULE library, TovanaCompanionRequest* request, DWORD bound,
                                       TovanaCompanionReply* reply) {
  DWORD deadline = GetTickCount() + TOVANA_COMPANION_START_TIMEOUT_MS + bound + TOVANA_COMPANION_SLACK_MS;
  DWORD bytes = 0;
  OVERLAPPED o;
  BOOL ok = FALSE;
  HANDLE pipe, event;
  ZeroMemory(reply, sizeof *reply);
  request->magic = TOVANA_COMPANION_MAGIC;
  pipe = TovanaConnectCompanion(library, deadline);
  if (pipe == INVALID_HANDLE_VALUE) return FALSE;
  event = CreateEventA(NULL, TRUE, FALSE, NULL);
  if (event) {
    ZeroMemory(&o, sizeof o);
    o.hEvent = event;
    if ((WriteFile(pipe, request, sizeof *request, NULL, &o) || GetLastError() == ERROR_IO_PENDING) &&
        TovanaCompanionWaitIo(pipe, &o, deadline, &bytes) && bytes == sizeof *request) {
      ZeroMemory(&o, sizeof o);
      ResetEvent(event);
      o.hEvent = event;
      ok = (ReadFile(pipe, reply, sizeof *reply, NULL, &o) || GetLastError() == ERROR_IO_PENDING) &&
           TovanaCompanionWaitIo(pipe, &o, deadline, &bytes) && bytes == sizeof *reply &&
           reply->magic == TOVANA_COMPANION_MAGIC && reply->op == request->op;
    }
    CloseHandle(event);
  }
  CloseHandle(pipe);
  if (!ok) ZeroMemory(reply, sizeof *reply);
  return ok;
}

/* ---- the IME hook for any window ------------------------------------------ */

typedef struct TovanaImeHook {
  HHOOK hook;  /* the hook, in this process or (remote) in the companion */
  BOOL remote;
} TovanaImeHook;

/* Installs TovanaWindowHookProc as a WH_GETMESSAGE hook on the thread of
 * `window`: here, or for a window of a process of the other bitness, in the
 * companion. Needs the library loaded in this process. TRUE on success; the
 * host then posts the IME command to the window, and later hands `out` to
 * TovanaRemoveImeHook. */
TOVANA_INLINE BOOL TovanaInstallImeHook(HWND window, TovanaImeHook* out) {
  HMODULE library = GetModuleHandleA(TOVANA_LIBRARY_FILE);
  DWORD thread = GetWindowThreadProcessId(window, NULL);
  out->hook = NULL;
  out->remote = FALSE;
  /* Thread 0 would mean every thread of the desktop. */
  if (!library || thread == 0) return FALSE;
  if (TovanaIsOtherBitness(window)) {
    TovanaCompanionRequest request;
    TovanaCompanionReply reply;
    ZeroMemory(&request, sizeof request);
    request.op = TOVANA_COMPANION_IME_HOOK;
    request.window = (DWORD)(ULONG_PTR)window;
    if (!TovanaCompanionCall(library, &request, TOVANA_REQUEST_TIMEOUT_MS, &reply) || !reply.done ||
        !reply.result)
      return FALSE;
    out->hook = (HHOOK)(ULONG_PTR)reply.result;
    out->remote = TRUE;
    return TRUE;
  } else {
    FARPROC proc = GetProcAddress(library, "TovanaWindowHookProc");
    if (!proc) return FALSE;
    out->hook = SetWindowsHookExA(WH_GETMESSAGE, (HOOKPROC)(void (*)(void))proc, library, thread);
    return out->hook != NULL;
  }
}

/* Removes a hook that TovanaInstallImeHook installed. */
TOVANA_INLINE BOOL TovanaRemoveImeHook(TovanaImeHook* hook) {
  BOOL ok = FALSE;
  if (!hook->hook) return FALSE;
  if (hook->remote) {
    HMODULE library = GetModuleHandleA(TOVANA_LIBRARY_FILE);
    TovanaCompanionRequest request;
    TovanaCompanionReply reply;
    ZeroMemory(&request, sizeof request);
    request.op = TOVANA_COMPANION_IME_UNHOOK;
    request.arg = (DWORD)(ULONG_PTR)hook->hook;
    ok = library && TovanaCompanionCall(library, &request, TOVANA_REQUEST_TIMEOUT_MS, &reply) && reply.done;
  } else {
    ok = UnhookWindowsHookEx(hook->hook);
  }
  hook->hook = NULL;
  hook->remote = FALSE;
  return ok;
}

#endif /* _WIN32 */

#endif
