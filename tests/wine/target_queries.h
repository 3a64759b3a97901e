// Talking to tovana-target.exe (samples/sample_protocol.h) and to the
// library as a host finds it: queries are sent and answered at once,
// commands are posted and carried out in order. Also the windows' message
// logs (sequence.h), and the recording window, a window of the test program
// itself (started with --recorder) that answers the same queries.
#ifndef TOVANAHOOK_TARGET_QUERIES_H
#define TOVANAHOOK_TARGET_QUERIES_H

#include "host_fixture.h"
#include "sequence.h"
#include "target_probes.h"

// ---- message orders that several tests expect -------------------------------------

// A text change reaches the window's own procedure once.
const ExpectedMessage kOneTextChange[] = {{WM_SETTEXT, 0, ANY, SENT}};
// A frame repaint and a text change sent to a captured window reach its own
// procedure once each; the text change may repaint the frame again.
const ExpectedMessage kRepaintThenText[] = {
    {WM_NCPAINT, ANY, 0, SENT}, {WM_SETTEXT, 0, ANY, SENT}, {WM_NCPAINT, ANY, ANY, MAYBE | REPEATED}};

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

// Whether the window's thread answers at all (whatever the answer); a hung
// thread is not waited for.
inline bool Answers(HWND w) {
  DWORD_PTR answer = 0;
  return SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 3000, &answer) != 0;
}

// Whether the target's thread answers within ms: a withdrawn query when it
// does not (also when the platform counts it as hung).
inline bool AnswersWithin(HWND w, DWORD ms) {
  DWORD_PTR a;
  return SendMessageTimeoutA(w, QueryMessage(), QUERY_ALIVE, 0, SMTO_NORMAL, ms, &a) != 0;
}

inline bool ProcessRuns(const TestTarget& t) { return WaitForSingleObject(t.process.hProcess, 0) == WAIT_TIMEOUT; }

// The window stays captured; the hook of the library that captured it goes
// (the target removes the one recorded for it).
inline bool DropHook(HWND main, HWND w) { return AskAbout(main, QUERY_UNHOOK_RECORDED, w) == 1 && IsCaptured(w); }

inline bool LibraryLoaded(HWND main) { return Ask(main, QUERY_LIBRARY_LOADED) == 1; }
// Whether the library's image is still mapped where the target last saw it
// (LibraryLoaded or a release command): asked without the loader, so the
// target's main thread never waits for a detach in progress elsewhere.
inline bool LibraryMapped(HWND main) { return Ask(main, QUERY_LIBRARY_MAPPED) == 1; }

// The items of the popup menu that the target shows (QUERY_OPEN_MENU), or
// count -1: a menu can be read only in the process that shows it.
struct MenuReport {
  int count;
  TargetMenuItem items[32];
};
inline MenuReport menuReport;

inline LRESULT CALLBACK MenuReportProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COPYDATA) {
    const COPYDATASTRUCT* c = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (c->dwData == TARGET_MENU_REPORT && c->cbData <= sizeof menuReport.items) {
      memcpy(menuReport.items, c->lpData, c->cbData);
      menuReport.count = static_cast<int>(c->cbData / sizeof menuReport.items[0]);
    }
    return TRUE;
  }
  return DefWindowProcA(w, m, wp, lp);
}

inline MenuReport ReadOpenMenu(HWND main) {
  RegisterIconClass("TovanaMenuReport", MenuReportProc);
  HWND receiver = CreateWindowExA(0, "TovanaMenuReport", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
  menuReport.count = -1;
  LRESULT n = Query(main, QUERY_OPEN_MENU, reinterpret_cast<LPARAM>(receiver));
  if (n != menuReport.count) menuReport.count = -1;
  DestroyWindow(receiver);
  return menuReport;
}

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

// ---- message logs ---------------------------------------------------------------

// The log reaches this thread as a WM_COPYDATA while it waits for the answer
// to the query.
inline LRESULT CALLBACK LogReceiverProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COPYDATA) {
    MessageLog* log = reinterpret_cast<MessageLog*>(GetWindowLongPtrA(w, GWLP_USERDATA));
    const COPYDATASTRUCT* c = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (log && c && c->dwData == TARGET_MESSAGE_LOG) {
      const TargetLoggedMessage* m = static_cast<const TargetLoggedMessage*>(c->lpData);
      size_t n = c->cbData / sizeof *m;
      log->messages.clear();
      for (size_t i = 0; i < n; ++i)
        log->messages.push_back({reinterpret_cast<HWND>(static_cast<UINT_PTR>(m[i].window)), m[i].message,
                                 m[i].wParam, m[i].lParam, m[i].how, m[i].detail});
      log->read = true;
    }
    return TRUE;
  }
  return DefWindowProcA(w, m, wp, lp);
}

// The messages that the windows of `answerer`'s process (a sample target's
// main window, or a recording window) received since the last ClearLog,
// oldest first.
inline MessageLog ReadLog(HWND answerer) {
  RegisterIconClass("TovanaLogReceiver", LogReceiverProc);
  MessageLog log;
  HWND receiver = CreateWindowExA(0, "TovanaLogReceiver", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
  if (!receiver) return log;
  SetWindowLongPtrA(receiver, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&log));
  DWORD_PTR total = 0;
  bool answered = SendMessageTimeoutA(answerer, QueryMessage(), QUERY_MESSAGE_LOG, reinterpret_cast<LPARAM>(receiver),
                                      SMTO_ABORTIFHUNG, 5000, &total) != 0;
  DestroyWindow(receiver);
  if (!answered || !log.read || total < log.messages.size()) return MessageLog();
  log.lost = static_cast<long>(total - log.messages.size());
  return log;
}

inline bool ClearLog(HWND answerer) { return Ask(answerer, QUERY_CLEAR_MESSAGE_LOG) == 1; }

// Waits until the log shows `message` received by `window`.
inline bool WaitLogged(HWND answerer, HWND window, UINT message, DWORD ms = 3000) {
  return WAIT_UNTIL(ReadLog(answerer).Of(window).Count(message) > 0, ms);
}

// ---- the recording window (--recorder) ----------------------------------------

// A window of a test program started again as another process, for what
// the sample target cannot do: its procedure may answer messages with values
// of its own and read out of a message what only its process can (the
// detail of the log). It answers the sample target's queries
// QUERY_MESSAGE_LOG, QUERY_CLEAR_MESSAGE_LOG, QUERY_WNDPROC_IS_OWN (about
// itself) and QUERY_ALIVE.
//
// A test program's part of the procedure, called for every other message
// before it is logged: true when it answers the message itself, with
// *answer; it may set the detail that the log keeps for the message.
typedef bool (*RecorderReply)(HWND w, UINT m, WPARAM wp, LPARAM lp, LRESULT* answer, unsigned* detail);

struct Recorder {
  RecorderReply reply;
  TargetLoggedMessage ring[TARGET_LOG_CAPACITY];
  LONG total;  // since the last clear
  TargetLoggedMessage oldestFirst[TARGET_LOG_CAPACITY];
};

inline Recorder& TheRecorder() {
  static Recorder r;
  return r;
}

inline LRESULT CALLBACK RecorderProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  Recorder& r = TheRecorder();
  if (m == QueryMessage()) {
    switch (wp) {
      case QUERY_MESSAGE_LOG: {
        LONG kept = r.total < TARGET_LOG_CAPACITY ? r.total : TARGET_LOG_CAPACITY;
        for (LONG i = 0; i < kept; ++i) r.oldestFirst[i] = r.ring[(r.total - kept + i) % TARGET_LOG_CAPACITY];
        COPYDATASTRUCT report = {TARGET_MESSAGE_LOG, static_cast<DWORD>(kept * sizeof r.oldestFirst[0]),
                                 r.oldestFirst};
        SendMessageTimeoutA(reinterpret_cast<HWND>(lp), WM_COPYDATA, reinterpret_cast<WPARAM>(w),
                            reinterpret_cast<LPARAM>(&report), SMTO_ABORTIFHUNG, 5000, NULL);
        return r.total;
      }
      case QUERY_CLEAR_MESSAGE_LOG: r.total = 0; return 1;
      case QUERY_WNDPROC_IS_OWN:
        return GetWindowLongPtrA(reinterpret_cast<HWND>(lp), GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(RecorderProc);
      case QUERY_ALIVE: return 1;
      default: return 0;
    }
  }
  LRESULT answer = 0;
  unsigned detail = 0;
  bool answered = r.reply && r.reply(w, m, wp, lp, &answer, &detail);
  r.ring[r.total % TARGET_LOG_CAPACITY] = {static_cast<unsigned>(reinterpret_cast<UINT_PTR>(w)), m,
                                           static_cast<unsigned>(wp), static_cast<unsigned>(lp),
                                           static_cast<unsigned>(InSendMessageEx(NULL) & ~ISMEX_REPLIED), detail};
  ++r.total;
  if (answered) return answer;
  switch (m) {
    case WM_TIMER: DestroyWindow(w); return 0;  // never outlive a lost parent
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(w, m, wp, lp);
  }
}

// Shows the recording window with that title until it is destroyed (by its
// WM_TIMER, armed here for a minute, at the latest).
inline int RunRecorder(const char* title, RecorderReply reply) {
  TheRecorder().reply = reply;
  RegisterIconClass("TovanaRecorder", RecorderProc, LoadCursorA(NULL, IDC_ARROW),
                    reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  HWND w = CreateWindowExA(0, "TovanaRecorder", title, WS_OVERLAPPEDWINDOW, 600, 600, 480, 200, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
  if (!w) return 1;
  SetTimer(w, 1, 60000, NULL);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

#endif  // TOVANAHOOK_TARGET_QUERIES_H
