// Message storms against captured windows: thousands of the messages the
// subclass procedure dispatches, the control message and "MSG_HOOK" codes,
// interleaved with resizes, minimising, title changes and windows destroyed
// and created again. Afterwards the target must be alive and answering, every
// live window still captured and painting its own frame, the button where its
// geometry puts it, the heap intact, no GDI objects lost, and the host must
// have received exactly the notifications that the storm's clicks on the
// button's face caused.
//
// Env TOVANA_SOAK_SCALE multiplies the number of messages (tools/soak.sh);
// TOVANA_STORM_SEED replays one storm, TOVANA_STORM_MESSAGES sets its length,
// TOVANA_STORM_VERBOSE=1 prints every step and the time per kind, and
// TOVANA_STORM_SHOT=<path> saves the screen before the pixels are read.
#include "target_queries.h"

#include <stdint.h>

#include <vector>

namespace {

int EnvInt(const char* name, int fallback) {
  char v[32];
  DWORD n = GetEnvironmentVariableA(name, v, sizeof v);
  if (n == 0 || n >= sizeof v) return fallback;
  return atoi(v);
}

int Scale() {
  int s = EnvInt("TOVANA_SOAK_SCALE", 1);
  return s < 1 ? 1 : s > 1000 ? 1000 : s;
}

struct Rng {
  uint32_t s;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
};

bool Reddish(COLORREF c) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  return r > g + 60 && r > b + 60;
}

// ---- the storm ---------------------------------------------------------------

enum Kind {
  K_ACTIVATE,
  K_SETTEXT,
  K_ACTIVATEAPP,
  K_MOUSEACTIVATE,
  K_DISPLAYCHANGE,
  K_NCPAINT,
  K_NCACTIVATE,
  K_SYNCPAINT,
  K_AE,
  K_SYSCOMMAND,
  K_NCLBUTTON,
  K_CAPTURECHANGED,
  K_D00,
  K_PARENTNOTIFY,
  K_CONTROL,
  K_HOOK_CODE,
  K_WINDOWPOSCHANGED,  // same process only: the record is a pointer
  K_STYLECHANGED,      // same process only
  K_FACE_CLICK,        // counted: a title-bar click on the face
  K_PARENT_FACE,       // counted: a child's press reported on the face
  K_MOUSEACTIVATE_FACE,
  K_RESIZE,
  K_MINIMIZE_RESTORE,
  K_RECREATE,
  K_DEAD_HANDLE,
  K_CANCELMODE,  // captures again a captured window; refused by the others
  K_COUNT
};

const char* const kKindNames[K_COUNT] = {
    "WM_ACTIVATE",      "WM_SETTEXT",      "WM_ACTIVATEAPP",     "WM_MOUSEACTIVATE", "WM_DISPLAYCHANGE",
    "WM_NCPAINT",       "WM_NCACTIVATE",   "WM_SYNCPAINT",       "0xAE",             "WM_SYSCOMMAND",
    "WM_NCLBUTTON*",    "WM_CAPTURECHANGED", "0x0D00",           "WM_PARENTNOTIFY",  "WM_NULL control",
    "MSG_HOOK code",    "WM_WINDOWPOSCHANGED", "WM_STYLECHANGED", "face click",       "parent face click",
    "mouseactivate face", "resize",        "minimise/restore",   "destroy/create",   "dead handle",      "WM_CANCELMODE"};

// Relative frequency of each kind. Destroying and creating windows runs on a
// schedule of its own instead (see RunStorm).
const int kWeights[K_COUNT] = {6, 8, 5, 5, 3, 10, 6, 4, 3, 5, 8, 4, 3, 6, 8, 5, 4, 4, 2, 2, 2, 2, 2, 0, 2, 2};

const char* const kTitles[] = {
    "Tovana Storm",
    "",
    "#hash first",
    "Tovana \xC4\xD6\xDC \xE9t\xE9",
    "a",
    "Tovana Storm with a title long enough to run under the button and past the caption buttons, "
    "so that the frame's own painting of the text meets the button's rectangle on every width",
    "Tovana 2",
};

// Hit-test codes whose default handling returns at once: no move or size
// loop, no menu, no scroll tracking, no close and no maximise.
const LONG kQuietHitCodes[] = {HTNOWHERE, HTCLIENT, HTBORDER, HTOBJECT, HTHELP, HTERROR, HTTRANSPARENT};

struct Expected {
  DWORD code;
  HWND window;
};

struct Storm {
  bool sameProcess;
  TestTarget* target;  // null in the same-process storm
  std::vector<HWND> live;    // captured windows
  std::vector<HWND> others;  // windows of the same thread that the library refuses
  std::vector<HWND> extras;  // live windows that may be closed
  std::vector<HWND> dead;
  std::vector<Expected> expected;
  int nextExtra;
  int sends, failed, timedOut, wrongAnswers, deadSends, deadSlow, titleMismatches, recreateFailures;
  DWORD slowest;
  int perKind[K_COUNT];
  DWORD msPerKind[K_COUNT];
  char firstWrong[256];
};

void NoteWrong(Storm* s, const char* fmt, ...) {
  ++s->wrongAnswers;
  if (s->firstWrong[0]) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(s->firstWrong, sizeof s->firstWrong, fmt, ap);
  va_end(ap);
}

// One bounded send; a live window must answer every message.
bool Send(Storm* s, HWND w, UINT m, WPARAM wp, LPARAM lp, DWORD_PTR* answer) {
  DWORD t0 = GetTickCount();
  SetLastError(0);
  LRESULT ok = SendMessageTimeoutA(w, m, wp, lp, SMTO_NORMAL, 5000, answer);
  DWORD took = GetTickCount() - t0;
  ++s->sends;
  if (took > s->slowest) s->slowest = took;
  if (!ok) {
    if (GetLastError() == ERROR_TIMEOUT || took >= 5000)
      ++s->timedOut;
    else
      ++s->failed;
    if (EnvInt("TOVANA_STORM_VERBOSE", 0))
      testlib::Out("  failed: 0x%x (%lx, %lx) to %p: error %lu after %lu ms, window %s\n", m, (unsigned long)wp,
                   (unsigned long)lp, (void*)w, GetLastError(), took, IsWindow(w) ? "exists" : "gone");
    if (!s->firstWrong[0])
      snprintf(s->firstWrong, sizeof s->firstWrong, "send of 0x%x (%lx, %lx) to %p failed: error %lu after %lu ms",
               m, (unsigned long)wp, (unsigned long)lp, (void*)w, GetLastError(), took);
  }
  return ok != 0;
}

void Forget(std::vector<HWND>* list, HWND w) {
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i] == w) {
      list->erase(list->begin() + i);
      return;
    }
}

HWND Pick(Rng* rng, const std::vector<HWND>& list) { return list[rng->Below((uint32_t)list.size())]; }

// A point whose window coordinates lie far below the caption, so that it can
// never fall in the button.
LPARAM PointOffButton(Rng* rng) {
  short x = (short)(rng->Below(2000) - 1000);
  short y = (short)(60 + rng->Below(1500));
  return MAKELPARAM(x, y);
}

void RecreateOne(Storm* s, Rng* rng) {
  if (!s->target) return;
  bool close = s->extras.size() >= 6 || (s->extras.size() > 1 && rng->OneIn(2));
  if (close) {
    HWND w = Pick(rng, s->extras);
    // A sent WM_CLOSE destroys the window while the subclass procedure is
    // on the stack for it; a sent SC_CLOSE while the procedure's handler
    // still has to redraw the button after the window's own procedure.
    static const char* const ways[] = {"sent WM_CLOSE", "posted WM_CLOSE", "sent SC_CLOSE"};
    DWORD t0 = GetTickCount();
    uint32_t way = rng->Below(3);
    DWORD_PTR a;
    if (way == 0) Send(s, w, WM_CLOSE, 0, 0, &a);
    if (way == 1) PostMessageA(w, WM_CLOSE, 0, 0);
    if (way == 2) Send(s, w, WM_SYSCOMMAND, SC_CLOSE, 0, &a);
    WAIT_UNTIL(!IsWindow(w), 5000);
    if (EnvInt("TOVANA_STORM_VERBOSE", 0))
      testlib::Out("  closed %p (%s) in %lu ms\n", (void*)w, ways[way], GetTickCount() - t0);
    if (IsWindow(w)) ++s->recreateFailures;
    Forget(&s->extras, w);
    Forget(&s->live, w);
    s->dead.push_back(w);
    return;
  }
  int n = s->nextExtra++;
  DWORD t0 = GetTickCount();
  Command(s->target->main, TARGET_CREATE_WINDOW, n);
  HWND w = WaitExtra(*s->target, n);
  if (!w) {
    ++s->recreateFailures;
    return;
  }
  DWORD t1 = GetTickCount();
  // WM_CANCELMODE captures any eligible window of a hooked thread.
  SendBounded(w, WM_CANCELMODE, 0, 0);
  DWORD t2 = GetTickCount();
  if (!WAIT_UNTIL(IsCaptured(w), 5000)) {
    ++s->recreateFailures;
    return;
  }
  if (EnvInt("TOVANA_STORM_VERBOSE", 0))
    testlib::Out("  created %p: found after %lu ms, cancel mode %lu ms, captured after %lu ms\n", (void*)w, t1 - t0,
                 t2 - t1, GetTickCount() - t2);
  s->live.push_back(w);
  s->extras.push_back(w);
}

void StormOne(Storm* s, Rng* rng, Kind k) {
  // One message in eight goes to a window the library refused: it passes the
  // caption hook all the same.
  bool other = !s->others.empty() && rng->OneIn(8);
  HWND w = other ? Pick(rng, s->others) : Pick(rng, s->live);
  DWORD_PTR a = 0;
  uint32_t r = rng->Next();
  ++s->perKind[k];
  switch (k) {
    case K_ACTIVATE: {
      static const WPARAM codes[] = {WA_INACTIVE, WA_ACTIVE, WA_CLICKACTIVE, 0x00010000, 0x00010001};
      WPARAM wp = rng->OneIn(3) ? r : codes[r % 5];
      Send(s, w, WM_ACTIVATE, wp, rng->OneIn(2) ? 0 : (LPARAM)rng->Next(), &a);
      break;
    }
    case K_SETTEXT: {
      char title[80];
      const char* text = kTitles[r % (sizeof kTitles / sizeof kTitles[0])];
      // A refused window keeps a title that is refused too.
      if (other) text = (r & 1) ? "" : "#hash first";
      else if (r % 3 == 0) {
        snprintf(title, sizeof title, "Tovana Storm %u", rng->Below(100000));
        text = title;
      }
      if (Send(s, w, WM_SETTEXT, 0, (LPARAM)text, &a)) {
        if (a != TRUE) NoteWrong(s, "WM_SETTEXT answered %lu", (unsigned long)a);
        // A lookup that found another window's entry would have given the
        // text to that window.
        char back[300] = "";
        GetWindowTextA(w, back, sizeof back);
        if (strcmp(back, text) != 0) ++s->titleMismatches;
      }
      break;
    }
    case K_ACTIVATEAPP: Send(s, w, WM_ACTIVATEAPP, r & 1, (LPARAM)rng->Next(), &a); break;
    case K_MOUSEACTIVATE: {
      WPARAM wp = rng->Next();
      if (wp == HTCAPTION) wp = 0;  // 2 would be tested as a click on the button
      Send(s, w, WM_MOUSEACTIVATE, wp, (LPARAM)rng->Next(), &a);
      break;
    }
    case K_DISPLAYCHANGE: Send(s, w, WM_DISPLAYCHANGE, 8 << (r % 3), MAKELPARAM(640 + r % 1000, 480 + r % 700), &a); break;
    case K_NCPAINT: {
      // Random region handles test that nothing trusts them. Across
      // processes the platform here refuses to carry a region at all (the
      // send fails at once), so they go only to windows of this process.
      WPARAM wp = (r % 4 == 0) ? 1 : (r % 4 == 1 || !s->sameProcess) ? 0 : rng->Next();
      Send(s, w, WM_NCPAINT, wp, 0, &a);
      break;
    }
    case K_NCACTIVATE: {
      static const LPARAM lps[] = {0, -1, 1};
      Send(s, w, WM_NCACTIVATE, (r & 4) ? (r & 1) : rng->Next(), rng->OneIn(2) ? lps[r % 3] : (LPARAM)rng->Next(), &a);
      break;
    }
    case K_SYNCPAINT: Send(s, w, WM_SYNCPAINT, rng->Next(), 0, &a); break;
    case K_AE: Send(s, w, 0x00AE, rng->Next(), (LPARAM)rng->Next(), &a); break;
    case K_SYSCOMMAND:
      // Below the SC_* range: no command of the default handling applies.
      Send(s, w, WM_SYSCOMMAND, rng->Below(0xF000), (LPARAM)rng->Next(), &a);
      break;
    case K_NCLBUTTON: {
      UINT m = rng->OneIn(2) ? WM_NCLBUTTONDOWN : WM_NCLBUTTONDBLCLK;
      WPARAM hit = rng->OneIn(2) ? (WPARAM)kQuietHitCodes[r % 7] : 22 + rng->Below(0xFFFF);
      Send(s, w, m, hit, (LPARAM)rng->Next(), &a);
      break;
    }
    case K_CAPTURECHANGED: Send(s, w, WM_CAPTURECHANGED, 0, (LPARAM)rng->Next(), &a); break;
    case K_D00: Send(s, w, 0x0D00, rng->Next(), (LPARAM)rng->Next(), &a); break;
    case K_PARENTNOTIFY: {
      static const WORD events[] = {WM_CREATE, WM_DESTROY, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,
                                    WM_MBUTTONDOWN, WM_XBUTTONDOWN, 0x1234};
      WORD event = events[r % 8];
      WPARAM wp = MAKEWPARAM(event, rng->Next());
      bool press = event == WM_LBUTTONDOWN || event == WM_LBUTTONDBLCLK;
      Send(s, w, WM_PARENTNOTIFY, wp, press ? PointOffButton(rng) : (LPARAM)rng->Next(), &a);
      break;
    }
    case K_CONTROL: {
      // 105 would put the window's own procedure back; 102 must say 1.
      WPARAM code = rng->OneIn(3) ? 100 + rng->Below(8) : rng->Next();
      if (code == TOVANA_CTRL_RESTORE_PROC) code = TOVANA_CTRL_IS_SUBCLASSED;
      if (Send(s, w, WM_NULL, code, (LPARAM)rng->Next(), &a)) {
        DWORD_PTR want = code == TOVANA_CTRL_IS_SUBCLASSED && !other ? 1 : 0;
        if (a != want) NoteWrong(s, "WM_NULL %lu answered %lu", (unsigned long)code, (unsigned long)a);
      }
      break;
    }
    case K_HOOK_CODE: {
      WPARAM code = rng->OneIn(2) ? 4370 + rng->Below(12) : rng->Next();
      if (code >= TOVANA_CAPTION_ON && code <= TOVANA_CAPTION_OFF) code = 4377;
      if (Send(s, w, HookMessage(), code, (LPARAM)rng->Next(), &a) && a != 0)
        NoteWrong(s, "MSG_HOOK %lu answered %lu", (unsigned long)code, (unsigned long)a);
      break;
    }
    case K_WINDOWPOSCHANGED: {
      if (!s->sameProcess) break;
      RECT rc;
      GetWindowRect(w, &rc);
      WINDOWPOS pos = {w, NULL, (int)rc.left, (int)rc.top, (int)(rc.right - rc.left), (int)(rc.bottom - rc.top),
                       SWP_NOZORDER | SWP_NOACTIVATE | (UINT)(r & (SWP_NOMOVE | SWP_NOSIZE))};
      Send(s, w, WM_WINDOWPOSCHANGED, 0, (LPARAM)&pos, &a);
      break;
    }
    case K_STYLECHANGED: {
      if (!s->sameProcess) break;
      DWORD style = (DWORD)GetWindowLongA(w, GWL_STYLE);
      STYLESTRUCT change = {style, style};
      Send(s, w, WM_STYLECHANGED, GWL_STYLE, (LPARAM)&change, &a);
      break;
    }
    case K_FACE_CLICK:
    case K_PARENT_FACE:
    case K_MOUSEACTIVATE_FACE: {
      POINT screen, rel;
      // A minimised window hands a press on its caption to the default
      // handling (a move loop); the button takes clicks only while shown.
      if (other || IsIconic(w) || !FacePoint(w, &screen, &rel)) break;
      if (k == K_FACE_CLICK) {
        UINT m = (r & 1) ? WM_NCLBUTTONDOWN : WM_NCLBUTTONDBLCLK;
        if (Send(s, w, m, HTCAPTION, MAKELPARAM(screen.x, screen.y), &a)) {
          s->expected.push_back({TOVANA_NOTIFY_STOP_SHARING, NULL});
          if (a != 0) NoteWrong(s, "click on the face answered %lu", (unsigned long)a);
        }
      } else if (k == K_PARENT_FACE) {
        if (GetWindow(w, GW_CHILD)) break;  // a child under the point would shift it
        // The window has no children: the point, in client coordinates, finds
        // the window itself, and is then read in window coordinates.
        WORD event = (r & 1) ? WM_LBUTTONDOWN : WM_LBUTTONDBLCLK;
        if (Send(s, w, WM_PARENTNOTIFY, MAKEWPARAM(event, 0), MAKELPARAM(rel.x, rel.y), &a))
          s->expected.push_back({TOVANA_NOTIFY_STOP_SHARING, w});
      } else {
        // Activation on the face draws, and tells the host nothing.
        Send(s, w, WM_MOUSEACTIVATE, HTCAPTION, MAKELPARAM(screen.x, screen.y), &a);
      }
      break;
    }
    case K_RESIZE: {
      if (s->sameProcess) break;
      int cx = 320 + rng->Below(300), cy = 120 + rng->Below(160);
      SetWindowPos(w, NULL, (int)rng->Below(700), (int)rng->Below(700), cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    case K_MINIMIZE_RESTORE:
      ShowWindow(w, IsIconic(w) ? SW_SHOWNOACTIVATE : SW_SHOWMINNOACTIVE);
      break;
    case K_RECREATE: RecreateOne(s, rng); break;
    case K_CANCELMODE: Send(s, w, WM_CANCELMODE, 0, 0, &a); break;
    case K_DEAD_HANDLE: {
      if (s->dead.empty()) break;
      HWND d = Pick(rng, s->dead);
      DWORD t0 = GetTickCount();
      DWORD_PTR ignored;
      LRESULT ok = SendMessageTimeoutA(d, WM_NCPAINT + (r % 2) * (WM_SETTEXT - WM_NCPAINT), 1, 0, SMTO_NORMAL, 5000,
                                       &ignored);
      ++s->deadSends;
      if (ok || GetTickCount() - t0 > 1000) ++s->deadSlow;
      break;
    }
    default: break;
  }
}

Kind PickKind(Rng* rng) {
  int total = 0;
  for (int w : kWeights) total += w;
  int v = (int)rng->Below((uint32_t)total);
  for (int k = 0; k < K_COUNT; ++k) {
    if (v < kWeights[k]) return (Kind)k;
    v -= kWeights[k];
  }
  return K_NCPAINT;
}

void RunStorm(Storm* s, int messages, uint32_t seed) {
  Rng rng = {seed ? seed : 1};
  DWORD t0 = GetTickCount();
  bool verbose = EnvInt("TOVANA_STORM_VERBOSE", 0) != 0;
  // Windows come and go 20 times a storm, not at random: some X setups
  // without a window manager make the platform wait 2 s for every shown
  // window it destroys.
  int every = messages / 20 > 0 ? messages / 20 : 1;
  for (int i = 0; i < messages && !s->live.empty(); ++i) {
    Kind k = (i % every == every - 1) ? K_RECREATE : PickKind(&rng);
    if (verbose) testlib::Out("  %d %s\n", i, kKindNames[k]);
    DWORD k0 = GetTickCount();
    StormOne(s, &rng, k);
    s->msPerKind[k] += GetTickCount() - k0;
  }
  if (verbose)
    for (int k = 0; k < K_COUNT; ++k)
      testlib::Out("  %-20s %5d times %6lu ms\n", kKindNames[k], s->perKind[k], s->msPerKind[k]);
  testlib::Out("  storm: %d sends (%d planned) over %d windows in %lu ms, slowest %lu ms, seed %u\n", s->sends,
               messages, (int)s->live.size(), GetTickCount() - t0, s->slowest, seed);
}

void CheckStormStats(const Storm& s) {
  CHECK_MSG(s.failed == 0 && s.timedOut == 0, "%d sends failed and %d timed out; first: %s", s.failed, s.timedOut,
            s.firstWrong);
  CHECK_MSG(s.wrongAnswers == 0, "%d wrong answers; first: %s", s.wrongAnswers, s.firstWrong);
  CHECK_EQ(s.titleMismatches, 0);
  CHECK_EQ(s.recreateFailures, 0);
  CHECK_MSG(s.deadSlow == 0, "%d of %d sends to destroyed windows succeeded or were slow", s.deadSlow, s.deadSends);
}

// Exactly the notifications the storm's face clicks caused, in order.
void CheckStormNotes(TestHost* host, const Storm& s) {
  PumpMessages(300);  // nothing may arrive late
  CHECK_EQ(NoteCount(host), (int)s.expected.size());
  int n = NoteCount(host) < (int)s.expected.size() ? NoteCount(host) : (int)s.expected.size();
  if (n > kMaxHostNotes) n = kMaxHostNotes;
  for (int i = 0; i < n; ++i) {
    HostNote got = NoteAt(host, i);
    if (!CHECK_MSG(got.code == s.expected[i].code && got.window == s.expected[i].window && got.cbData == 0 &&
                       got.lpData == NULL,
                   "notification %d: %lu/%p/%lu/%p, want %lu/%p/0/0", i, got.code, (void*)got.window, got.cbData,
                   got.lpData, s.expected[i].code, (void*)s.expected[i].window))
      break;
  }
}

// Places the windows side by side so that each button can be read off the
// screen, restores them and has each frame painted once more.
void Arrange(const std::vector<HWND>& windows) {
  for (size_t i = 0; i < windows.size(); ++i) {
    HWND w = windows[i];
    if (IsIconic(w)) ShowWindow(w, SW_SHOWNOACTIVATE);
    int col = (int)(i % 3), row = (int)(i / 3);
    SetWindowPos(w, HWND_TOP, 20 + col * 420, 20 + row * 170, 400, 150, SWP_NOACTIVATE);
  }
}

// Beside the button's look (read by the fixture from pixels no text
// touches): its outer columns are its own, the columns just outside are not.
struct Edges {
  COLORREF firstFill, lastBorder, before, after;
};

// Read out of one shot of the settled screen.
Edges ReadEdges(const ExpectedButton& b) {
  int mid = b.rect.top + 9;
  RECT area = {b.rect.left - 2, mid, b.rect.right + 2, mid + 1};
  testlib::Shot s;
  testlib::TakeSettledShot(area, &s);
  return {s.At(b.rect.left + 2, mid), s.At(b.rect.right - 1, mid), s.At(b.rect.left - 2, mid),
          s.At(b.rect.right + 1, mid)};
}

bool EdgesFit(const Edges& e) {
  return Reddish(e.firstFill) && Reddish(e.lastBorder) && !Reddish(e.before) && !Reddish(e.after);
}

// Every live window: captured, its own procedure behind WindowProc, painting
// its frame and answering its title, the button on the pixels its geometry
// gives.
// Whether the window's own procedure is the target's, which logs what it
// receives (a dialog's is the platform's).
bool Logged(HWND w) {
  char cls[64] = "";
  GetClassNameA(w, cls, sizeof cls);
  return !strcmp(cls, TARGET_CLASS) || !strcmp(cls, TARGET_CLASS "W") || !strcmp(cls, TARGET_MAIN_CLASS);
}

void CheckWindowsAfter(TestTarget* target, const std::vector<HWND>& live) {
  REQUIRE(ClearLog(target->main));
  int logged = 0;
  for (size_t i = 0; i < live.size(); ++i) {
    HWND w = live[i];
    testlib::SetContext("window %p", (void*)w);
    CHECK(IsWindow(w));
    CHECK(IsCaptured(w));
    CHECK_EQ(Query(target->main, QUERY_WNDPROC_IS_CLASS_PROC, (LPARAM)w), 0);
    if (Logged(w)) SendBounded(w, WM_NCPAINT, 1, 0);
    char title[64], back[64] = "";
    snprintf(title, sizeof title, "Tovana Check %d", (int)i);
    CHECK_EQ(SendBounded(w, WM_SETTEXT, 0, (LPARAM)title), TRUE);
    GetWindowTextA(w, back, sizeof back);
    CHECK_STREQ(back, title);
    if (Logged(w)) {
      ++logged;
      CHECK_TABLE(ReadLog(target->main).Of(w).Sent().Only({WM_NCPAINT, WM_SETTEXT}), kRepaintThenText);
    }
  }
  testlib::SetContext("");
  CHECK_EQ(ReadLog(target->main).Count(WM_SETTEXT), logged);

  Arrange(live);
  for (HWND w : live) SendBounded(w, WM_NCPAINT, 1, 0);
  char shot[MAX_PATH];
  if (GetEnvironmentVariableA("TOVANA_STORM_SHOT", shot, sizeof shot)) {
    PumpMessages(500);
    SaveScreenBmp(shot);
  }
  for (HWND w : live) {
    testlib::SetContext("window %p", (void*)w);
    ExpectedButton b;
    REQUIRE(ComputeExpectedButton(w, ButtonWidth(), &b));
    POINT face = {b.rect.right - 25, b.rect.top + 9};
    CHECK_MSG(WindowFromPoint(face) == w, "the button's place is covered by %p", (void*)WindowFromPoint(face));
    CHECK_MSG(WaitLook(b, LOOK_STOP), "no stop look at (%ld,%ld)-(%ld,%ld)", b.rect.left, b.rect.top, b.rect.right,
              b.rect.bottom);
    Edges e = {};
    CHECK_MSG(EdgesFit(e = ReadEdges(b)), "edges of (%ld,%ld)-(%ld,%ld): first fill %06lx, last border %06lx, "
              "before %06lx, after %06lx", b.rect.left, b.rect.top, b.rect.right, b.rect.bottom, e.firstFill,
              e.lastBorder, e.before, e.after);
  }
  testlib::SetContext("");
}

HWND HostAndTarget(TestHost* host, TestTarget* target, const char* args) {
  if (!StartHost(host)) return NULL;
  TovanaSetMainWindow(host->window);
  if (!StartTarget(target, args)) return NULL;
  return target->main;
}

// The process's visible top-level windows.
std::vector<HWND> ShownWindows(DWORD process) {
  std::vector<HWND> shown;
  for (HWND w : WindowsOf(process))
    if (IsWindowVisible(w)) shown.push_back(w);
  return shown;
}

// The library's own rule for a window it takes: a caption, not a tool
// window, a title that is not empty and does not begin with '#'.
bool Eligible(HWND w) {
  LONG style = GetWindowLongA(w, GWL_STYLE);
  char title[4] = "";
  return (style & WS_CAPTION) == WS_CAPTION && !(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) &&
         GetWindowTextA(w, title, sizeof title) > 0 && title[0] != '#';
}

TEST_CASE(storm_cross_process_windows_survive) {
  TestHost host;
  TestTarget target;
  // --all: a Unicode window and a dialog besides the plain ones, and five
  // windows the library refuses, all on the one thread.
  REQUIRE(HostAndTarget(&host, &target, "--all --extra 3"));
  const size_t kShown = 11;
  std::vector<HWND> shown;
  REQUIRE(WAIT_UNTIL((shown = ShownWindows(target.process.dwProcessId)).size() >= kShown, 5000));
  CHECK_EQ(shown.size(), kShown);
  Storm s = {};
  s.target = &target;
  s.nextExtra = 3;
  for (HWND w : shown) {
    char title[32] = "";
    GetWindowTextA(w, title, sizeof title);
    bool extra = strncmp(title, "Tovana Extra ", 13) == 0;
    if (!Eligible(w)) {
      s.others.push_back(w);
    } else {
      // Four hooks on the one thread (every message passes each); the rest
      // taken by WM_CANCELMODE.
      if (w == target.main || extra)
        REQUIRE(HookAndWait(w));
      else
        SendBounded(w, WM_CANCELMODE, 0, 0);
      REQUIRE(WAIT_UNTIL(IsCaptured(w), 5000));
      s.live.push_back(w);
      if (extra) s.extras.push_back(w);
    }
  }
  CHECK_EQ(s.live.size(), 6u);
  CHECK_EQ(s.others.size(), 5u);
  for (HWND w : s.others) SendBounded(w, WM_CANCELMODE, 0, 0);
  for (HWND w : s.others) REQUIRE(!IsCaptured(w));
  LRESULT room = Query(target.main, QUERY_GDI_HEADROOM);
  REQUIRE(room > 1000);

  uint32_t seed = (uint32_t)EnvInt("TOVANA_STORM_SEED", (int)(GetTickCount() | 1));
  RunStorm(&s, EnvInt("TOVANA_STORM_MESSAGES", 10000) * Scale(), seed);
  for (int k = 0; k < K_COUNT; ++k)
    if (s.perKind[k] == 0 && k != K_WINDOWPOSCHANGED && k != K_STYLECHANGED)
      testlib::Out("  note: no %s in this storm\n", kKindNames[k]);

  CHECK_EQ(Query(target.main, QUERY_ALIVE), 1);
  CheckStormStats(s);
  CheckStormNotes(&host, s);
  CHECK_EQ(Query(target.main, QUERY_HEAP_VALID), 1);
  for (HWND w : s.others) {
    testlib::SetContext("refused window %p", (void*)w);
    CHECK(IsWindow(w));
    CHECK(!IsCaptured(w));
    CHECK_EQ(Query(target.main, QUERY_WNDPROC_IS_CLASS_PROC, (LPARAM)w), 1);
  }
  // Out of the way of the pixels read below. Not minimised: without a window
  // manager a minimised window's place on the screen stays covered by an
  // empty rectangle.
  for (size_t i = 0; i < s.others.size(); ++i) {
    if (IsIconic(s.others[i])) ShowWindow(s.others[i], SW_SHOWNOACTIVATE);
    SetWindowPos(s.others[i], HWND_BOTTOM, 20 + 120 * (int)i, 560 + 40 * (int)i, 300, 120, SWP_NOACTIVATE);
  }
  testlib::SetContext("");
  CheckWindowsAfter(&target, s.live);
  // The bitmaps and fonts of the first drawing were made before the first
  // measurement; every region, DC and font of a paint is given back.
  LRESULT after = Query(target.main, QUERY_GDI_HEADROOM);
  CHECK_MSG(after >= room - 16, "GDI headroom %ld before the storm, %ld after", (long)room, (long)after);
  SendBounded(target.main, WM_SETTEXT, 0, (LPARAM)TARGET_MAIN_TITLE);
  StopTarget(&target);
  StopHost(&host);
}

// ---- the same storm inside one process, with the pointer messages ---------

struct LocalThread {
  HANDLE thread;
  HANDLE ready;
  HWND windows[3];
  volatile LONG ownPaints;
};

LocalThread* g_local;

LRESULT CALLBACK LocalProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCPAINT && g_local) InterlockedIncrement(&g_local->ownPaints);
  return DefWindowProcA(w, m, wp, lp);
}

DWORD WINAPI LocalWindows(void* p) {
  LocalThread* t = static_cast<LocalThread*>(p);
  RegisterIconClass("TovanaStormLocal", LocalProc, LoadCursorA(NULL, IDC_ARROW), (HBRUSH)(COLOR_WINDOW + 1));
  for (int i = 0; i < 3; ++i) {
    char title[32];
    snprintf(title, sizeof title, "Tovana Local %d", i);
    t->windows[i] = CreateWindowExA(0, "TovanaStormLocal", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40 + 420 * i, 600,
                                    400, 150, NULL, NULL, GetModuleHandleA(NULL), NULL);
  }
  SetEvent(t->ready);
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) {
    if (msg.message == WM_APP) break;
    DispatchMessageA(&msg);
  }
  for (HWND w : t->windows)
    if (IsWindow(w)) DestroyWindow(w);
  return 0;
}

TEST_CASE(storm_same_process_with_pointer_messages) {
  TestHost host;
  REQUIRE(StartHost(&host));
  TovanaSetMainWindow(host.window);
  LocalThread local = {};
  g_local = &local;
  local.ready = CreateEventA(NULL, TRUE, FALSE, NULL);
  DWORD threadId = 0;
  local.thread = CreateThread(NULL, 0, LocalWindows, &local, 0, &threadId);
  REQUIRE(local.thread);
  REQUIRE(WaitForSingleObject(local.ready, 5000) == WAIT_OBJECT_0);
  Storm s = {};
  s.sameProcess = true;
  for (HWND w : local.windows) {
    REQUIRE(w);
    s.live.push_back(w);
  }
  for (HWND w : s.live) CHECK(HookAndWait(w));
  uint32_t seed = (uint32_t)EnvInt("TOVANA_STORM_SEED", (int)(GetTickCount() | 1));
  RunStorm(&s, 4000 * Scale(), seed);
  CheckStormStats(s);
  CheckStormNotes(&host, s);
  for (HWND w : s.live) {
    testlib::SetContext("window %p", (void*)w);
    CHECK(IsCaptured(w));
    LONG paints = local.ownPaints;
    SendBounded(w, WM_NCPAINT, 1, 0);
    CHECK(local.ownPaints > paints);
    TovanaUnHookWindow(w);
    CHECK(!IsCaptured(w));
    CHECK_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), (LONG_PTR)LocalProc);
  }
  testlib::SetContext("");
  CHECK(HeapValidate(GetProcessHeap(), 0, NULL));
  CHECK(PostThreadMessageA(threadId, WM_APP, 0, 0));
  // Pumping: destroying the windows may send to this thread. Each shown
  // window takes the platform up to 2 s to withdraw without a window manager.
  CHECK(WAIT_UNTIL(WaitForSingleObject(local.thread, 0) == WAIT_OBJECT_0, 10000));
  CloseHandle(local.thread);
  CloseHandle(local.ready);
  g_local = NULL;
  StopHost(&host);
}

}  // namespace

int main(int argc, char** argv) {
  // The cross-process storm runs for about 40 s; the program as a whole
  // stays within its 180 s.
  char v[8];
  if (!GetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", v, sizeof v)) SetEnvironmentVariableA("TESTLIB_CASE_TIMEOUT", "120");
  return RunAllTests(argc, argv);
}
