// What the test programs and the benchmark programs (bench/) both do to a
// target from outside: its threads and windows, window handles passed on a
// command line, and requests raced from several threads. Only the
// platform's headers and the library's: each program brings its own checks
// or rows.
#ifndef TOVANAHOOK_OUTSIDE_H
#define TOVANAHOOK_OUTSIDE_H

#include <windows.h>
// After windows.h.
#include <tlhelp32.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <utility>
#include <vector>

#include "tovanahook.h"

// The ids of the process's threads now.
inline std::set<DWORD> ThreadsOf(DWORD process) {
  std::set<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 e = {};
  e.dwSize = sizeof e;
  for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
    if (e.th32OwnerProcessID == process) ids.insert(e.th32ThreadID);
  CloseHandle(snap);
  return ids;
}

inline BOOL CALLBACK CollectWindowOf(HWND w, LPARAM found) {
  auto* f = reinterpret_cast<std::pair<DWORD, std::vector<HWND>*>*>(found);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == f->first) f->second->push_back(w);
  return TRUE;
}

// The process's top-level windows now, hidden ones too, from the top of the
// z-order down.
inline std::vector<HWND> WindowsOf(DWORD process) {
  std::vector<HWND> windows;
  std::pair<DWORD, std::vector<HWND>*> found(process, &windows);
  EnumWindows(CollectWindowOf, reinterpret_cast<LPARAM>(&found));
  return windows;
}

// The first of them that `match` takes, or null.
template <class F>
inline HWND FirstWindowOf(DWORD process, F match) {
  for (HWND w : WindowsOf(process))
    if (match(w)) return w;
  return nullptr;
}

inline bool HasClass(HWND w, const char* name) {
  char cls[64];
  return GetClassNameA(w, cls, sizeof cls) && strcmp(cls, name) == 0;
}

// A window handle as a command line carries it (a 32-bit value, printed
// with HandleNumber), sign-extended as the platform does in a 64-bit
// program.
inline unsigned long HandleNumber(HWND w) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)); }
inline HWND HandleFrom(const char* text) {
  return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(strtoul(text, nullptr, 0))));
}

// Waits up to ms for a started process to end and closes its handles; its
// exit code, or -1 when it had to be ended (TerminateProcess).
inline int ExitCodeOf(PROCESS_INFORMATION* pi, DWORD ms) {
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi->hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(pi->hProcess, &code);
  else TerminateProcess(pi->hProcess, 1);
  CloseHandle(pi->hProcess);
  CloseHandle(pi->hThread);
  return static_cast<int>(code);
}

typedef decltype(&TovanaSetHookWindow) SetHookWindowFn;

struct HookRacer {
  HWND window;
  HANDLE go;
  SetHookWindowFn hook;
};

inline DWORD WINAPI RaceHookRequest(void* p) {
  HookRacer* r = static_cast<HookRacer*>(p);
  WaitForSingleObject(r->go, INFINITE);
  r->hook(r->window, FALSE);
  return 0;
}

enum { MOST_RACERS = 16 };

// Hooks each of the n windows (at most MOST_RACERS) from a thread of its
// own: the threads are made, `startMs` later released at once, and waited
// for (at most 30 s). Returns how many raced.
inline int RaceHookRequests(const HWND* windows, int n, SetHookWindowFn hook, DWORD startMs) {
  if (n > MOST_RACERS) n = MOST_RACERS;
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HookRacer racers[MOST_RACERS];
  HANDLE threads[MOST_RACERS];
  for (int i = 0; i < n; ++i) {
    racers[i] = {windows[i], go, hook};
    threads[i] = CreateThread(nullptr, 0, RaceHookRequest, &racers[i], 0, nullptr);
  }
  Sleep(startMs);
  SetEvent(go);
  WaitForMultipleObjects(n, threads, TRUE, 30000);
  for (int i = 0; i < n; ++i) CloseHandle(threads[i]);
  CloseHandle(go);
  return n;
}

#endif
