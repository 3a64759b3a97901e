// Orders of window messages as tables: a window's recorded message log
// compared with the rows it should hold.
//
//   ClearLog(target.main);
//   TovanaUnHookWindow(w);
//   CHECK_SEQUENCE(ReadLog(target.main).Of(w).Only({WM_CANCELMODE, WM_KILLFOCUS}),
//                  {WM_CANCELMODE, 0, 0, SENT},
//                  {WM_KILLFOCUS, ANY, ANY, NOT_SENT | MAYBE | REPEATED});
//
// A row names the message and, where they matter, wParam, lParam, how it
// came and the recorder's detail; ANY (or leaving the field out) accepts
// every value. How it came is InSendMessageEx's view: SENT when the window's
// thread handled it while it served a message that another thread sent and
// waits for (that message, and whatever its handling sent on in the same
// thread), NOT_SENT otherwise (posted, or sent by the thread on its own);
// NOTIFIED when it came from another thread that does not wait for it
// (SendNotifyMessage), WITH_CALLBACK when that thread takes its answer later
// (SendMessageCallback). MAYBE lets a row be
// absent, REPEATED lets it match several messages in a row. On a mismatch
// both tables are printed, the first message that does not fit marked.
//
// The logs come from the sample target's windows and from the tests'
// recording window (target_queries.h: ReadLog, RunRecorder).
//
// A case's expected order is a named static table, checked by one call:
//
//   const ExpectedMessage kUnhookRequests[] = {
//       {WM_CANCELMODE, 0, 0, NOTIFIED},
//       {HOOK_MESSAGE, TOVANA_CAPTION_OFF, 0, WITH_CALLBACK},
//   };
//   CHECK_TABLE(ReadLog(w).Only({WM_CANCELMODE, HookMessage()}), kUnhookRequests);
//
// HOOK_MESSAGE in a row's message stands for the registered "MSG_HOOK",
// whose number is known only at run time.
#ifndef TOVANAHOOK_SEQUENCE_H
#define TOVANAHOOK_SEQUENCE_H

#include "testlib.h"
#include "tovanahook.h"

#include <initializer_list>
#include <type_traits>
#include <vector>

// One message as a window's own procedure received it. The values are the
// low 32 bits, on both bitnesses.
struct LoggedMessage {
  HWND window;
  UINT message;
  unsigned wParam, lParam;
  unsigned how;     // InSendMessageEx without ISMEX_REPLIED
  unsigned detail;  // what the recording procedure read out of the message
};

struct MessageLog {
  bool read = false;  // the recorder answered
  long lost = 0;      // messages overwritten before they were read
  std::vector<LoggedMessage> messages;

  // The messages that `window` received.
  MessageLog Of(HWND window) const {
    MessageLog part = Empty();
    for (const LoggedMessage& m : messages)
      if (m.window == window) part.messages.push_back(m);
    return part;
  }
  // The messages of these kinds.
  MessageLog Only(std::initializer_list<UINT> kinds) const {
    MessageLog part = Empty();
    for (const LoggedMessage& m : messages)
      for (UINT k : kinds)
        if (m.message == k) {
          part.messages.push_back(m);
          break;
        }
    return part;
  }
  // The messages handled while the thread served another thread's send.
  MessageLog Sent() const {
    MessageLog part = Empty();
    for (const LoggedMessage& m : messages)
      if (m.how == ISMEX_SEND) part.messages.push_back(m);
    return part;
  }
  int Count(UINT message) const {
    int n = 0;
    for (const LoggedMessage& m : messages) n += m.message == message;
    return n;
  }

 private:
  MessageLog Empty() const {
    MessageLog part;
    part.read = read;
    part.lost = lost;
    return part;
  }
};

// ---- expected rows ----------------------------------------------------------

struct AnyValue {};
constexpr AnyValue ANY{};

// A field of an expected row: one value (its low 32 bits) or ANY.
struct Value {
  bool any;
  unsigned bits;
  Value(AnyValue) : any(true), bits(0) {}
  template <class T, class = typename std::enable_if<std::is_integral<T>::value || std::is_enum<T>::value>::type>
  Value(T v) : any(false), bits(static_cast<unsigned>(v)) {}
  bool Fits(unsigned v) const { return any || bits == v; }
};

enum ExpectedFlags { SENT = 1, NOT_SENT = 2, MAYBE = 4, REPEATED = 8, NOTIFIED = 16, WITH_CALLBACK = 32 };

// No window message has this number (they end at 0xFFFF).
enum : UINT { HOOK_MESSAGE = 0x10000 };

struct ExpectedMessage {
  UINT message;
  Value wParam = ANY;
  Value lParam = ANY;
  unsigned flags = 0;
  Value detail = ANY;
};

namespace sequence {

inline UINT MessageOf(const ExpectedMessage& e) {
  return e.message == HOOK_MESSAGE ? RegisterWindowMessageA(TOVANA_HOOK_MESSAGE_NAME) : e.message;
}

inline bool Fits(const ExpectedMessage& e, const LoggedMessage& m) {
  if (MessageOf(e) != m.message || !e.wParam.Fits(m.wParam) || !e.lParam.Fits(m.lParam) || !e.detail.Fits(m.detail))
    return false;
  if ((e.flags & SENT) && m.how != ISMEX_SEND) return false;
  if ((e.flags & NOT_SENT) && m.how != ISMEX_NOSEND) return false;
  if ((e.flags & NOTIFIED) && m.how != ISMEX_NOTIFY) return false;
  if ((e.flags & WITH_CALLBACK) && m.how != ISMEX_CALLBACK) return false;
  return true;
}

// The rows as a pattern over the log: state j is "rows before j matched",
// state rows + 1 + j is "row j (REPEATED) matched at least once". Returns
// whether the whole log fits; *misfit is the index of the first message
// that fits no row reached so far (the log's length when it ended early).
inline bool Match(const std::vector<ExpectedMessage>& rows, const std::vector<LoggedMessage>& log, size_t* misfit) {
  const size_t m = rows.size();
  std::vector<char> states(2 * m + 1, 0), next(2 * m + 1, 0);
  auto close = [&](std::vector<char>& s) {
    for (size_t j = 0; j < m; ++j)
      if ((s[j] && (rows[j].flags & MAYBE)) || s[m + 1 + j]) s[j + 1] = 1;
  };
  states[0] = 1;
  close(states);
  for (size_t i = 0; i < log.size(); ++i) {
    bool any = false;
    next.assign(next.size(), 0);
    for (size_t j = 0; j < m; ++j) {
      if (!(states[j] || states[m + 1 + j]) || !Fits(rows[j], log[i])) continue;
      next[(rows[j].flags & REPEATED) ? m + 1 + j : j + 1] = 1;
      any = true;
    }
    if (!any) {
      *misfit = i;
      return false;
    }
    close(next);
    states.swap(next);
  }
  *misfit = log.size();
  return states[m] != 0;
}

inline void FormatMessageName(char* out, size_t size, UINT message) {
  static const struct {
    UINT id;
    const char* name;
  } names[] = {
#define TOVANA_SEQ_NAME(m) {m, #m}
      TOVANA_SEQ_NAME(WM_NULL),          TOVANA_SEQ_NAME(WM_CREATE),         TOVANA_SEQ_NAME(WM_DESTROY),
      TOVANA_SEQ_NAME(WM_MOVE),          TOVANA_SEQ_NAME(WM_SIZE),           TOVANA_SEQ_NAME(WM_ACTIVATE),
      TOVANA_SEQ_NAME(WM_SETFOCUS),      TOVANA_SEQ_NAME(WM_KILLFOCUS),      TOVANA_SEQ_NAME(WM_SETTEXT),
      TOVANA_SEQ_NAME(WM_GETTEXT),       TOVANA_SEQ_NAME(WM_GETTEXTLENGTH),  TOVANA_SEQ_NAME(WM_PAINT),
      TOVANA_SEQ_NAME(WM_CLOSE),         TOVANA_SEQ_NAME(WM_ERASEBKGND),     TOVANA_SEQ_NAME(WM_SHOWWINDOW),
      TOVANA_SEQ_NAME(WM_ACTIVATEAPP),   TOVANA_SEQ_NAME(WM_CANCELMODE),     TOVANA_SEQ_NAME(WM_SETCURSOR),
      TOVANA_SEQ_NAME(WM_MOUSEACTIVATE), TOVANA_SEQ_NAME(WM_GETMINMAXINFO),  TOVANA_SEQ_NAME(WM_WINDOWPOSCHANGING),
      TOVANA_SEQ_NAME(WM_WINDOWPOSCHANGED), TOVANA_SEQ_NAME(WM_COPYDATA),    TOVANA_SEQ_NAME(WM_STYLECHANGING),
      TOVANA_SEQ_NAME(WM_STYLECHANGED),  TOVANA_SEQ_NAME(WM_GETICON),        TOVANA_SEQ_NAME(WM_NCCREATE),
      TOVANA_SEQ_NAME(WM_NCDESTROY),     TOVANA_SEQ_NAME(WM_NCCALCSIZE),     TOVANA_SEQ_NAME(WM_NCHITTEST),
      TOVANA_SEQ_NAME(WM_NCPAINT),       TOVANA_SEQ_NAME(WM_NCACTIVATE),     TOVANA_SEQ_NAME(WM_SYNCPAINT),
      TOVANA_SEQ_NAME(WM_NCMOUSEMOVE),   TOVANA_SEQ_NAME(WM_NCLBUTTONDOWN),  TOVANA_SEQ_NAME(WM_NCLBUTTONUP),
      TOVANA_SEQ_NAME(WM_NCLBUTTONDBLCLK), TOVANA_SEQ_NAME(WM_KEYDOWN),      TOVANA_SEQ_NAME(WM_KEYUP),
      TOVANA_SEQ_NAME(WM_CHAR),          TOVANA_SEQ_NAME(WM_SYSCOMMAND),     TOVANA_SEQ_NAME(WM_TIMER),
      TOVANA_SEQ_NAME(WM_INITMENU),      TOVANA_SEQ_NAME(WM_INITMENUPOPUP),  TOVANA_SEQ_NAME(WM_MENUSELECT),
      TOVANA_SEQ_NAME(WM_ENTERIDLE),     TOVANA_SEQ_NAME(WM_MOUSEMOVE),      TOVANA_SEQ_NAME(WM_LBUTTONDOWN),
      TOVANA_SEQ_NAME(WM_LBUTTONUP),     TOVANA_SEQ_NAME(WM_LBUTTONDBLCLK),  TOVANA_SEQ_NAME(WM_RBUTTONDOWN),
      TOVANA_SEQ_NAME(WM_RBUTTONUP),     TOVANA_SEQ_NAME(WM_PARENTNOTIFY),   TOVANA_SEQ_NAME(WM_ENTERMENULOOP),
      TOVANA_SEQ_NAME(WM_EXITMENULOOP),  TOVANA_SEQ_NAME(WM_CAPTURECHANGED), TOVANA_SEQ_NAME(WM_IME_SETCONTEXT),
      TOVANA_SEQ_NAME(WM_IME_NOTIFY),    TOVANA_SEQ_NAME(WM_DISPLAYCHANGE),
#undef TOVANA_SEQ_NAME
  };
  for (const auto& n : names)
    if (n.id == message) {
      snprintf(out, size, "%s", n.name);
      return;
    }
  // Registered window messages share their numbers with clipboard formats.
  char registered[64];
  if (message >= 0xC000 && message <= 0xFFFF && GetClipboardFormatNameA(message, registered, sizeof registered)) {
    snprintf(out, size, "\"%s\"", registered);
    return;
  }
  snprintf(out, size, "message %u", message);
}

// Codes and counts read best in decimal, handles and markers in hex.
inline void FormatField(char* out, size_t size, unsigned v) {
  if (v < 0x10000)
    snprintf(out, size, "%u", v);
  else
    snprintf(out, size, "0x%x", v);
}

inline void FormatExpectedField(char* out, size_t size, const Value& v) {
  if (v.any)
    snprintf(out, size, "*");
  else
    FormatField(out, size, v.bits);
}

inline const char* HowName(unsigned how) {
  switch (how) {
    case ISMEX_NOSEND: return "not sent";
    case ISMEX_SEND: return "sent";
    case ISMEX_NOTIFY: return "notify";
    case ISMEX_CALLBACK: return "callback";
    default: return "?";
  }
}

inline void FormatExpected(char* out, size_t size, const ExpectedMessage& e) {
  char name[80], w[24], l[24], d[24];
  FormatMessageName(name, sizeof name, MessageOf(e));
  FormatExpectedField(w, sizeof w, e.wParam);
  FormatExpectedField(l, sizeof l, e.lParam);
  FormatExpectedField(d, sizeof d, e.detail);
  const char* how = (e.flags & SENT)            ? "sent"
                    : (e.flags & NOT_SENT)      ? "not sent"
                    : (e.flags & NOTIFIED)      ? "notify"
                    : (e.flags & WITH_CALLBACK) ? "callback"
                                                : "*";
  const char* count = (e.flags & MAYBE) ? ((e.flags & REPEATED) ? ", any number" : ", maybe") :
                      (e.flags & REPEATED) ? ", one or more" : "";
  snprintf(out, size, "%s wParam %s lParam %s, %s, detail %s%s", name, w, l, how, d, count);
}

inline void FormatLogged(char* out, size_t size, const LoggedMessage& m) {
  char name[80], w[24], l[24], d[24];
  FormatMessageName(name, sizeof name, m.message);
  FormatField(w, sizeof w, m.wParam);
  FormatField(l, sizeof l, m.lParam);
  FormatField(d, sizeof d, m.detail);
  snprintf(out, size, "%s wParam %s lParam %s, %s, detail %s (window %p)", name, w, l, HowName(m.how), d,
           static_cast<void*>(m.window));
}

inline void PrintTables(const std::vector<ExpectedMessage>& rows, const MessageLog& log, size_t misfit) {
  char line[256];
  testlib::Out("    want (%u rows):\n", static_cast<unsigned>(rows.size()));
  for (size_t j = 0; j < rows.size(); ++j) {
    FormatExpected(line, sizeof line, rows[j]);
    testlib::Out("      %2u  %s\n", static_cast<unsigned>(j), line);
  }
  const size_t n = log.messages.size(), shown = 48;
  size_t first = misfit > shown / 2 ? misfit - shown / 2 : 0;
  testlib::Out("    got (%u messages):\n", static_cast<unsigned>(n));
  if (first) testlib::Out("          ... %u before\n", static_cast<unsigned>(first));
  for (size_t i = first; i < n && i < first + shown; ++i) {
    FormatLogged(line, sizeof line, log.messages[i]);
    testlib::Out("    %s %2u  %s\n", i == misfit ? ">>" : "  ", static_cast<unsigned>(i), line);
  }
  if (first + shown < n) testlib::Out("          ... %u more\n", static_cast<unsigned>(n - first - shown));
  if (misfit == n) testlib::Out("    >>      (the log ends here)\n");
}

}  // namespace sequence

inline bool CheckSequence(const MessageLog& log, const ExpectedMessage* first, size_t count, const char* what,
                          const char* file, int line) {
  if (!log.read) {
    testlib::ReportFailure(file, line, "CHECK_SEQUENCE(%s): no log (the recorder did not answer)", what);
    return false;
  }
  if (log.lost) {
    testlib::ReportFailure(file, line, "CHECK_SEQUENCE(%s): %ld messages were lost before the log was read", what,
                           log.lost);
    return false;
  }
  std::vector<ExpectedMessage> rows(first, first + count);
  size_t misfit = 0;
  if (sequence::Match(rows, log.messages, &misfit)) return true;
  if (misfit < log.messages.size())
    testlib::ReportFailure(file, line, "CHECK_SEQUENCE(%s): message %u does not fit", what,
                           static_cast<unsigned>(misfit));
  else
    testlib::ReportFailure(file, line, "CHECK_SEQUENCE(%s): the log ends before the table does", what);
  sequence::PrintTables(rows, log, misfit);
  return false;
}

inline bool CheckSequence(const MessageLog& log, std::initializer_list<ExpectedMessage> expected, const char* what,
                          const char* file, int line) {
  return CheckSequence(log, expected.begin(), expected.size(), what, file, line);
}

// CHECK_SEQUENCE(log) checks that the log is empty.
#define CHECK_SEQUENCE(log, ...) CheckSequence((log), {__VA_ARGS__}, #log, __FILE__, __LINE__)
// CHECK_TABLE(log, table) checks the log against a named table of rows.
#define CHECK_TABLE(log, table) \
  CheckSequence((log), (table), sizeof(table) / sizeof((table)[0]), #log " against " #table, __FILE__, __LINE__)

#endif  // TOVANAHOOK_SEQUENCE_H
