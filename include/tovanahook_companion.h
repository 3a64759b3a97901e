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
 * TovanaSetHookWindow and TovanaUnHookWindow, and hands the values of
 * TovanaSetMainWindow and TovanaSetGlobalScreenShareState to the twin.
 *
 * What a host does include this header for: the IME hook, which the host
 * installs itself (see tovanahook.h). TovanaInstallImeHook installs it on
 * the thread of any window, in the host's process or, for a window of the
 * other bitness, in the companion (through the library loaded in the host's
 * process); TovanaRemoveImeHook removes it again. The host then posts the
 * IME command to the window as before.
 *
 * What a host ships: beside its library (TOVANA_LIBRARY_FILE), in the same
 * folder, the twin (tovanahook64.dll beside tovanahook.dll, or the reverse)
 * and the companion TOVANA_COMPANION_FILE. Without them windows of the other
 * bitness get no button, and requests for them fail with
 * TOVANA_ERROR_NO_COMPANION (tovanahook.h). On a 32-bit system nothing of
 * this is used.
 *
 * The companion:
 *  - one per host process and bitness. It is started in the background, from
 *    the folder of the loaded library, by TovanaSetMainWindow (and the other
 *    calls that hand over state) once the main window is a window of the
 *    host's own process, on a 64-bit system where the twin and the
 *    companion are there; a request for a window of the other bitness that
 *    finds none running starts it, and so does the next call after it ended
 *    for any reason. After one could not start or ended before it answered,
 *    only such a request tries again (once per request), until a companion
 *    has answered. A caller that has published no window of its own hands
 *    its state over with its first routed request;
 *  - ends when the host process ends, and its hooks with it. When the host
 *    ended with its main window still published (killed, say), it also
 *    takes the buttons off every window of both bitnesses (SHARING_OFF, no
 *    main window), unless another host has published a main window since or
 *    another host that has called TovanaSetHookWindow since its last
 *    TOVANA_SHARING_OFF still runs (it would lose its buttons too);
 *  - is reached over a channel of its own: a pipe with a new random name for
 *    each start, created first and held alone by the companion, for the
 *    host's user and local clients only; the companion serves the host's
 *    process only, and the host talks only to the process it started.
 *
 * Bounds: a call that goes to the companion returns within
 * TOVANA_COMPANION_START_TIMEOUT_MS + its own bound + TOVANA_COMPANION_SLACK_MS,
 * where its own bound is that of the same request for a window of this
 * bitness: TOVANA_REQUEST_TIMEOUT_MS for TovanaSetHookWindow and
 * TovanaUnHookWindow (one wait for the answer each), three times that for the
 * state handed over by TovanaSetMainWindow and TovanaSetGlobalScreenShareState
 * while a companion runs (which may wait for a request in progress),
 * TOVANA_REQUEST_TIMEOUT_MS for the IME hook. Every such wait handles the
 * messages sent to the calling thread's windows meanwhile. The companion
 * makes a request as the library does for its own bitness: one that is not
 * answered in time still takes effect when the target's thread runs again,
 * and the companion takes its late answer. A companion that is missing,
 * cannot start, cannot load its library or does not answer in time gives the
 * neutral result and a reason in GetLastError (tovanahook.h): no hook
 * anywhere, 0, and the window answers the control query with 0.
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
#define TOVANA_TWIN_FILE "tovanahook.dll"
#define TOVANA_COMPANION_BITS 32
#else
#define TOVANA_COMPANION_FILE "tovanahook-companion64.exe"
#define TOVANA_TWIN_FILE "tovanahook64.dll"
#define TOVANA_COMPANION_BITS 64
#endif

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

/* ---- the IME hook for any window ------------------------------------------ */

typedef struct TovanaImeHook {
  HHOOK hook;  /* the hook, in this process or (remote) in the companion */
  BOOL remote;
} TovanaImeHook;

/* The library's door for the IME hook of a window of the other bitness: a
 * record in the library's section TOVANA_IME_DOOR_SECTION (not an export),
 * found in the loaded image of the library. Its functions make the request
 * through the library's own channel to its companion. */
#define TOVANA_IME_DOOR_SECTION ".tvdoor"
#define TOVANA_IME_DOOR_MAGIC 0x524F4F44u /* "DOOR" */
typedef struct TovanaImeDoor {
  DWORD magic;
  DWORD size;
  /* The hook installed in the companion for window's thread, or NULL. */
  HHOOK(__cdecl* install)(HWND window);
  BOOL(__cdecl* remove)(HHOOK hook);
} TovanaImeDoor;

TOVANA_INLINE const TovanaImeDoor* TovanaFindImeDoor(HMODULE library) {
  const BYTE* base = (const BYTE*)library;
  const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
  const IMAGE_NT_HEADERS* nt;
  const IMAGE_SECTION_HEADER* section;
  const TovanaImeDoor* door;
  WORD i;
  int k;
  if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE) return NULL;
  nt = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return NULL;
  section = IMAGE_FIRST_SECTION(nt);
  for (i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    for (k = 0; k < 8 && section->Name[k] == (BYTE)TOVANA_IME_DOOR_SECTION[k] && TOVANA_IME_DOOR_SECTION[k]; ++k) {
    }
    if (k == 7 && section->Name[7] == 0 && section->Misc.VirtualSize >= sizeof(TovanaImeDoor)) {
      door = (const TovanaImeDoor*)(base + section->VirtualAddress);
      return door->magic == TOVANA_IME_DOOR_MAGIC && door->size >= sizeof(TovanaImeDoor) ? door : NULL;
    }
  }
  return NULL;
}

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
    const TovanaImeDoor* door = TovanaFindImeDoor(library);
    out->hook = door ? door->install(window) : NULL;
    out->remote = out->hook != NULL;
    return out->remote;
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
    const TovanaImeDoor* door = TovanaFindImeDoor(GetModuleHandleA(TOVANA_LIBRARY_FILE));
    ok = door && door->remove(hook->hook);
  } else {
    ok = UnhookWindowsHookEx(hook->hook);
  }
  hook->hook = NULL;
  hook->remote = FALSE;
  return ok;
}

#endif /* _WIN32 */

#endif
