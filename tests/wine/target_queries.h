// Talking to tovana-target.exe (samples/sample_protocol.h) and to the
// library as a host finds it: queries are sent and answered at once,
// commands are posted and carried out in order. Also the recorder, a window
// of the test program itself (started with --recorder) that a case asks
// about with its own query message.
#ifndef TOVANAHOOK_TARGET_QUERIES_H
#define TOVANAHOOK_TARGET_QUERIES_H

#include "host_fixture.h"

// ---- the sample target's messages ---------------------------------------------

inline UINT QueryMessage() {
  static UINT m = RegisterWindowMessageA(TARGET_QUERY_MESSAGE);
  return m;
}
inline UINT CommandMessage() {
  static UINT m = RegisterWindowMessageA(TARGET_COMMAND_MESSAGE);
  return m;
}
inline UINT HookMessage() {
  static UINT m = RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME);
  return m;
}

// The target's answer, 0 when it does not answer within ms.
inline LRESULT Query(HWND main, WPARAM what, LPARAM arg = 0, DWORD ms = 5000) {
  return SendBounded(main, QueryMessage(), what, arg, ms);
}

// Ask's answer when the target does not answer, so that 0 and -1 stay answers.
const LRESULT kNoAnswer = -999;

inline LRESULT Ask(HWND main, WPARAM what, LPARAM arg = 0) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(main, QueryMessage(), what, arg, SMTO_ABORTIFHUNG, 5000, &answer)) return kNoAnswer;
  return static_cast<LRESULT>(answer);
}

inline LRESULT AskAbout(HWND main, WPARAM what, HWND w) { return Ask(main, what, reinterpret_cast<LPARAM>(w)); }

inline bool Command(HWND main, WPARAM what, LPARAM arg = 0) {
  return PostMessageA(main, CommandMessage(), what, arg) != 0;
}

// Whether the target's main thread answers. Also a round trip to that
// thread: whatever the caption hook did for the messages sent to it before
// has happened once this returns. (It answers sent messages before it takes
// posted ones, so this says nothing about commands posted before.)
inline bool Alive(HWND main) { return Query(main, QUERY_ALIVE) == 1; }

inline bool LibraryLoaded(HWND main) { return Ask(main, QUERY_LIBRARY_LOADED) == 1; }

inline LRESULT ImeStatus(HWND main, HWND w) { return AskAbout(main, QUERY_IME_OPEN_STATUS, w); }

// Sets the open status of w's input context to exactly `value`; answers the
// status read back.
inline LRESULT SetImeStatus(HWND main, HWND w, LRESULT value) {
  if (Ask(main, QUERY_IME_STATUS_TO_SET, value) == kNoAnswer) return kNoAnswer;
  return AskAbout(main, QUERY_IME_SET_STATUS, w);
}

// ---- the library as a host finds it ---------------------------------------------

// An export of the loaded library, by name or (MAKEINTRESOURCEA) by ordinal.
inline FARPROC Export(const char* name) {
  HMODULE dll = GetModuleHandleA(TOVANA_LIBRARY_FILE);
  return dll ? GetProcAddress(dll, name) : NULL;
}

inline HOOKPROC AsHookProc(FARPROC p) { return reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(p)); }

// ---- the recording window (--recorder) ----------------------------------------

#define RECORDER_QUERY "TOVANA_RECORDER_QUERY"

// Shows one window of class `className` run by `proc` until it is
// destroyed. The procedure destroys the window on its WM_TIMER (armed here
// for a minute), so that it never outlives a lost parent, and posts the quit
// message on WM_DESTROY.
inline int RunRecorder(WNDPROC proc, const char* className, const char* title) {
  RegisterIconClass(className, proc, LoadCursorA(NULL, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  HWND w = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, 600, 600, 480, 200, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
  if (!w) return 1;
  SetTimer(w, 1, 60000, NULL);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

inline LRESULT AskRecorder(HWND recorder, WPARAM what, LPARAM index = 0) {
  return SendBounded(recorder, RegisterWindowMessageA(RECORDER_QUERY), what, index);
}

#endif  // TOVANAHOOK_TARGET_QUERIES_H
