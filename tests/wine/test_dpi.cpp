// The caption button at 96, 120, 144 and 192 DPI: where its pixels are, how
// crisp its pieces stay, that its caption is written out whole, clicks at
// the zone edges, the menu's place, the width for every language entry, a
// window too narrow for it, and several user-interface threads racing to
// draw the first button of their process.
//
// The scale is the prefix's LogPixels setting, set for each scale in turn
// and set back when done (scales.h). Each case name ends in the scale it ran
// at.
//
// Where the button should be is worked out here from the window's rectangle
// and the metrics, with the button's sizes scaled from their 96-DPI values
// (to the nearest pixel); the pieces' key colours are literal, and the
// caption is compared with one this program draws in the scaled font. At
// 96 DPI test_button compares every pixel with the unscaled pieces.
#include "scales.h"
#include "target_queries.h"

#include <set>
#include <string>
#include <vector>

namespace {

using scales::Line;
using scales::S;

struct Look {
  COLORREF border, highlight, gradientTop, gradientBottom, light;
  int leftId, arrowId;
  const char* caption;
};
const Look kStop = {RGB(0xB1, 0x28, 0x03), RGB(0xFF, 0xD8, 0xD7), RGB(0xFF, 0x8E, 0x78), RGB(0xDD, 0x0C, 0x0A),
                    RGB(0xFF, 0x8E, 0x8E), 205, 207, "Stop Sharing"};
const Look kStart = {RGB(0x50, 0x8E, 0x5A), RGB(0xCC, 0xE2, 0xCF), RGB(0xB1, 0xD3, 0xB6), RGB(0x5C, 0xA3, 0x67),
                     RGB(0xC0, 0xDB, 0xC4), 204, 206, "Start Sharing"};
const COLORREF kWhite = RGB(255, 255, 255);

unsigned long Hex(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

HFONT ButtonFont() {
  return CreateFontA(S(-9), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     ANTIALIASED_QUALITY, FIXED_PITCH | FF_DONTCARE, "Verdana");
}

int TextWidth(const char* text) { return testlib::MeasureText(ButtonFont(), text); }

// The button's width: the caption with more characters (the stop caption
// when both have as many; on this single-byte code page a character is a
// byte) and the scaled room.
int WidthFor(const char* start, const char* stop) { return TextWidth(strlen(start) > strlen(stop) ? start : stop) + S(24); }
int EnglishWidth() { return WidthFor("Start Sharing", "Stop Sharing"); }

// Where the button should be, in screen coordinates.
struct Place {
  HWND of;  // the window it sits on
  RECT rect;
  POINT anchor;
  int captionTop, captionHeight;
  int height, margin, zone, arrowWidth, leftWidth;
  int width() const { return rect.right - rect.left; }
  int middle() const { return rect.top + height / 2; }
  // A column of the face that no caption reaches: the last one before the
  // arrow end.
  int fillColumn() const { return rect.right - arrowWidth - 1; }
};

// The metrics of the caption strip and of the system's buttons.
struct Frame {
  int fx, fy, reserved, captionHeight, icon;
};
Frame FrameOf(HWND window) {
  LONG style = GetWindowLongA(window, GWL_STYLE);
  LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
  bool thick = (style & WS_THICKFRAME) != 0;
  int s = GetSystemMetrics(SM_CXSIZE);
  Frame f;
  f.fx = GetSystemMetrics(thick ? SM_CXFRAME : SM_CXDLGFRAME);
  f.fy = GetSystemMetrics(thick ? SM_CYFRAME : SM_CYDLGFRAME);
  f.reserved = f.fx + 2 + ((style & WS_SYSMENU) ? s : 0);
  if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
    f.reserved += 2 * s - 2;
  else if (exStyle & WS_EX_CONTEXTHELP)
    f.reserved += s;
  f.captionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
  f.icon = (style & WS_SYSMENU) ? s : 0;
  return f;
}

bool Locate(HWND window, int width, Place* p) {
  RECT r;
  if (!GetWindowRect(window, &r)) return false;
  Frame f = FrameOf(window);
  p->of = window;
  p->height = S(18);
  p->margin = S(2);
  p->zone = S(20);
  p->arrowWidth = S(19);
  p->leftWidth = S(6);
  int right = r.right - r.left - f.reserved - p->margin;
  int top = f.fy + (f.captionHeight - p->height) / 2;
  p->rect = {r.left + right - width, r.top + top, r.left + right, r.top + top + p->height};
  p->anchor = {p->rect.left, r.top + f.fy + (f.captionHeight + p->height) / 2 + 1};
  p->captionTop = r.top + f.fy;
  p->captionHeight = f.captionHeight;
  return true;
}

// The narrowest window of this style that holds a button of that width: the
// frame, the system-menu icon, the margin on both sides of the button and
// the system's buttons.
int NarrowestWidth(HWND window, int width) {
  Frame f = FrameOf(window);
  return f.fx + f.icon + S(2) + width + S(2) + f.reserved;
}

using testlib::Shot;

// The colours of one of the library's 96-DPI pieces.
std::set<COLORREF> PieceColours(int id) {
  std::set<COLORREF> colours;
  HBITMAP piece = static_cast<HBITMAP>(
      LoadImageA(GetModuleHandleA("tovanahook.dll"), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  DIBSECTION info = {};
  if (piece && GetObjectA(piece, sizeof info, &info) == sizeof info && info.dsBm.bmBitsPixel == 24) {
    const BYTE* bits = static_cast<const BYTE*>(info.dsBm.bmBits);
    for (int y = 0; y < info.dsBm.bmHeight; ++y)
      for (int x = 0; x < info.dsBm.bmWidth; ++x) {
        const BYTE* p = bits + y * info.dsBm.bmWidthBytes + 3 * x;
        colours.insert(RGB(p[2], p[1], p[0]));
      }
  }
  if (piece) DeleteObject(piece);
  return colours;
}

COLORREF PieceCorner(int id) {
  HBITMAP piece = static_cast<HBITMAP>(
      LoadImageA(GetModuleHandleA("tovanahook.dll"), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  DIBSECTION info = {};
  COLORREF c = CLR_INVALID;
  if (piece && GetObjectA(piece, sizeof info, &info) == sizeof info) {
    // Bottom-up: the top row is the last; the outer corner of the left end
    // is its first column, of the arrow end its last.
    const BYTE* row = static_cast<const BYTE*>(info.dsBm.bmBits) + (info.dsBm.bmHeight - 1) * info.dsBm.bmWidthBytes;
    int x = id == kStop.leftId || id == kStart.leftId ? 0 : info.dsBm.bmWidth - 1;
    c = RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
  if (piece) DeleteObject(piece);
  return c;
}

RECT AroundButton(const Place& p) {
  return {p.rect.left - 1, p.rect.top - S(1), p.rect.right + p.margin, p.rect.bottom + 1};
}

// The fill's column shows the look: its lines as they are described, one
// line thick each, and the gradient running from its top colour to its
// bottom colour between them.
bool FillShows(const Shot& s, const Place& p, const Look& look, char* why, size_t size) {
  int x = p.fillColumn(), t = Line(), top = p.rect.top, h = p.height;
  const struct {
    int dy;
    COLORREF want;
    const char* what;
  } rows[] = {{0, look.border, "border"},
              {t - 1, look.border, "border, last row"},
              {t, look.highlight, "highlight"},
              {2 * t - 1, look.highlight, "highlight, last row"},
              {2 * t, look.gradientTop, "top of the gradient"},
              {h - 2 * t - 1, look.gradientBottom, "bottom of the gradient"},
              {h - 2 * t, look.light, "light row"},
              {h - t - 1, look.light, "light row, last row"},
              {h - t, look.border, "border"},
              {h - 1, look.border, "border, last row"}};
  for (const auto& r : rows) {
    COLORREF got = s.At(x, top + r.dy);
    if (got != r.want) {
      snprintf(why, size, "%s (row %d of the button, column right-%d): want %06lx, got %06lx", r.what, r.dy,
               static_cast<int>(p.rect.right - x), Hex(r.want), Hex(got));
      return false;
    }
  }
  return true;
}

bool WaitFill(const Place& p, const Look& look, char* why, size_t size) {
  Shot s;
  return testlib::WaitFor([&]() -> bool { return s.Take(AroundButton(p)) && FillShows(s, p, look, why, size); },
                          3000);
}

// The button and the pixels around it once the window's look has settled:
// the screen stays the same for a moment, shows the fill of that look, and
// (with `captionBeside`, for a window whose title ends well left of the
// button) the caption beside the button has the colour of the window's
// activation state. A look that never settles so is checked all the same,
// and fails there (with *why saying what was missing).
bool SettledButton(const Place& p, const Look& look, bool captionBeside, Shot* s, char* why, size_t size) {
  return testlib::WaitSettledShot(AroundButton(p), s, [&](const Shot& x) -> bool {
    if (!FillShows(x, p, look, why, size)) return false;
    if (!captionBeside) return true;
    COLORREF want = CaptionColourOf(p.of), got = x.At(p.rect.left - 1, p.middle());
    if (got == want) return true;
    snprintf(why, size, "caption beside the button: want %06lx (the window's activation state), got %06lx", Hex(want),
             Hex(got));
    return false;
  });
}

// The white triangle of the arrow end: rows each two narrower than the one
// above, down to one or two pixels, centred between the dividing lines, and
// in the middle of the button's height.
void CheckTriangle(const Shot& s, const Place& p) {
  int left = p.rect.right - p.arrowWidth, top = -1, rows = 0, firstLeft = 0, firstRight = 0;
  for (int y = p.rect.top; y < p.rect.bottom; ++y) {
    int l = -1, r = -1, count = 0;
    for (int x = left; x < p.rect.right; ++x)
      if (s.At(x, y) == kWhite) {
        if (l < 0) l = x;
        r = x;
        ++count;
      }
    if (l < 0) continue;
    CHECK_MSG(count == r - l + 1, "triangle row %d has a gap", y - p.rect.top);
    if (top < 0) {
      top = y;
      firstLeft = l;
      firstRight = r;
    }
    CHECK_MSG(y == top + rows, "triangle rows are not one block");
    CHECK_MSG(l == firstLeft + rows && r == firstRight - rows, "triangle row %d: columns %d to %d of the arrow end",
              rows, l - left, r - left);
    ++rows;
  }
  REQUIRE(rows > 0);
  int width = firstRight - firstLeft + 1;
  CHECK_MSG(width >= 7 * p.arrowWidth / 19 - 1 && width <= 7 * p.arrowWidth / 19 + 2, "triangle %d wide", width);
  int lines = 2 * Line();
  CHECK_EQ(firstLeft - left - lines, p.rect.right - 1 - lines - firstRight);
  int above = top - p.rect.top, below = static_cast<int>(p.rect.bottom) - top - rows;
  CHECK_MSG(above - below >= -1 && above - below <= 1, "triangle rows %d above, %d below", above, below);
}

// What this program draws for the caption: the fill's own column behind it
// (the face is that column stretched), the caption in white in the scaled
// font, in the text rectangle of the scaled layout. Compared from the end of
// the left end's lines to the fill column, over the button's rows.
int CompareCaption(const Shot& s, const Place& p, const char* caption, char* why, size_t size) {
  int w = p.width(), raise = S(1), h = p.height + raise;
  testlib::Picture picture;
  if (!picture.Create(w, h)) {
    snprintf(why, size, "no picture");
    return -1;
  }
  HDC dc = picture.dc;
  int top = p.rect.top - raise;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      picture.Set(x, y, y < raise ? s.At(p.rect.left + x, top + y) : s.At(p.fillColumn(), top + y));
  int d = (p.captionHeight - p.height) / 2;
  RECT text = {S(4), p.captionTop + d - raise - top, w - p.arrowWidth,
               p.captionTop + p.captionHeight - d - raise - top};
  HFONT font = ButtonFont();
  HGDIOBJ keptFont = SelectObject(dc, font);
  SetTextColor(dc, kWhite);
  SetBkMode(dc, TRANSPARENT);
  DrawTextA(dc, caption, -1, &text, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, keptFont);
  DeleteObject(font);
  GdiFlush();
  int differ = 0;
  for (int y = raise; y < h; ++y)
    for (int x = 2 * Line(); x < w - p.arrowWidth - 1; ++x) {
      COLORREF want = picture.At(x, y), got = s.At(p.rect.left + x, top + y);
      if (want != got && differ++ == 0)
        snprintf(why, size, "caption \"%s\": first difference at (%d,%d) of the button: want %06lx, got %06lx",
                 caption, x, y - raise, Hex(want), Hex(got));
    }
  return differ;
}

// Everything the screen shows of a button in that look with that caption.
void CheckButton(const Place& p, const Look& look, const char* caption) {
  char why[256] = "";
  if (!WaitFill(p, look, why, sizeof why)) {
    testlib::ReportFailure(__FILE__, __LINE__, "button at (%ld,%ld)-(%ld,%ld): %s", p.rect.left, p.rect.top,
                           p.rect.right, p.rect.bottom, why);
    return;
  }
  Shot s;
  CHECK_MSG(SettledButton(p, look, true, &s, why, sizeof why), "button at (%ld,%ld)-(%ld,%ld) did not settle: %s",
            p.rect.left, p.rect.top, p.rect.right, p.rect.bottom, why);
  REQUIRE(!s.pixels.empty());
  // Outside: the caption's own colour, on every row of the button.
  COLORREF caption0 = s.At(p.rect.left - 1, p.middle());
  for (COLORREF c : PieceColours(look.arrowId)) CHECK_MSG(caption0 != c, "caption colour %06lx", Hex(caption0));
  for (int y = p.rect.top; y < p.rect.bottom; ++y) {
    CHECK_MSG(s.At(p.rect.left - 1, y) == caption0, "left of the button, row %ld: %06lx, not the caption's %06lx",
              y - p.rect.top, Hex(s.At(p.rect.left - 1, y)), Hex(caption0));
    for (int x = p.rect.right; x < p.rect.right + p.margin; ++x)
      CHECK_MSG(s.At(x, y) == caption0, "right of the button, column right+%ld, row %ld: %06lx, not the caption's %06lx",
                x - p.rect.right, y - p.rect.top, Hex(s.At(x, y)), Hex(caption0));
  }
  for (int x = p.rect.left; x < p.rect.right; ++x)
    CHECK_MSG(s.At(x, p.rect.bottom) != s.At(x, p.rect.bottom - 1), "row below the button, column %ld",
              x - p.rect.left);
  // Crisp ends: only the pieces' own colours in the lines of the left end
  // and in the whole arrow end.
  std::set<COLORREF> leftColours = PieceColours(look.leftId), arrowColours = PieceColours(look.arrowId);
  int t = Line(), foreign = 0;
  for (int y = p.rect.top; y < p.rect.bottom; ++y) {
    for (int x = p.rect.left; x < p.rect.left + 2 * t; ++x) foreign += leftColours.count(s.At(x, y)) == 0;
    for (int x = p.rect.right - p.arrowWidth; x < p.rect.right; ++x) foreign += arrowColours.count(s.At(x, y)) == 0;
  }
  CHECK_MSG(foreign == 0, "%d pixels of the ends are blends, not colours of the pieces", foreign);
  // Rounded corners one line wide.
  const struct {
    int x, y, besideX, besideY;
    int id;
  } corners[] = {{p.rect.left, p.rect.top, p.rect.left + t, p.rect.top, look.leftId},
                 {p.rect.left, p.rect.bottom - 1, p.rect.left + t, p.rect.bottom - 1, look.leftId},
                 {p.rect.right - 1, p.rect.top, p.rect.right - 1 - t, p.rect.top, look.arrowId},
                 {p.rect.right - 1, p.rect.bottom - 1, p.rect.right - 1, p.rect.bottom - 1 - t, look.arrowId}};
  for (const auto& c : corners) {
    CHECK_MSG(s.At(c.x, c.y) == PieceCorner(c.id), "corner at (%d,%d) of the button: %06lx",
              c.x - static_cast<int>(p.rect.left), c.y - static_cast<int>(p.rect.top), Hex(s.At(c.x, c.y)));
    CHECK_MSG(s.At(c.besideX, c.besideY) == look.border, "beside the corner at (%d,%d)",
              c.besideX - static_cast<int>(p.rect.left), c.besideY - static_cast<int>(p.rect.top));
  }
  CheckTriangle(s, p);
  // The caption, whole: it fits, and the screen shows exactly it.
  CHECK_MSG(S(4) + TextWidth(caption) <= p.width() - p.arrowWidth, "\"%s\" is wider than its room", caption);
  int differ = CompareCaption(s, p, caption, why, sizeof why);
  CHECK_MSG(differ == 0, "%d pixels: %s", differ, why);
}

bool Resize(HWND w, int width);

// The target's main window captured and active, at its scaled place. The
// sample makes it as wide in pixels at every scale, while its title's font
// grows: it is widened by the scale, so that the title ends left of the
// button as it does at 96 DPI (at 192 DPI the title would reach under the
// button's left end and blend into the column beside it).
struct ScaledSession {
  HostSession s;
  Place button = {};
  bool Start(const char* args = "") {
    RECT r;
    return s.Start(args) && GetWindowRect(s.window, &r) && Resize(s.window, S(r.right - r.left)) &&
           Locate(s.window, EnglishWidth(), &button);
  }
};

// Opens the menu with a real click and chooses the window toggle.
bool Toggle(ScaledSession& z) {
  int before = NoteCount(&z.s.host);
  POINT arrow = {z.button.rect.right - z.button.zone / 2, z.button.middle()};
  if (!ClickForMenu(z.s, arrow) || !ChooseMenuItem(z.s.Process(), DOWNS_TOGGLE)) return false;
  bool ok = WaitNotes(&z.s.host, before + 1, 3000);
  ClearNotes(&z.s.host);
  return ok;
}

void ButtonPixels() {
  ScaledSession z;
  REQUIRE(z.Start());
  testlib::SetContext("%d DPI, shared", scales::dpi);
  CheckButton(z.button, kStop, "Stop Sharing");
  REQUIRE(Toggle(z));
  testlib::SetContext("%d DPI, not shared", scales::dpi);
  CheckButton(z.button, kStart, "Start Sharing");
}

POINT FaceMiddle(const Place& p) { return {p.rect.left + (p.width() - p.zone) / 2, p.middle()}; }

// Real clicks at the scaled zone edges of a shared window: the face asks to
// stop sharing, the arrow opens the menu at the scaled anchor, the columns
// beside the button and the row below it belong to the title bar. Each click
// is followed by one on the face's middle, whose notification closes it off.
void ClicksAtTheZoneEdges() {
  ScaledSession z;
  REQUIRE(z.Start());
  const Place& b = z.button;
  enum Result { FACE, ARROW, OUTSIDE };
  const struct {
    const char* name;
    POINT at;
    Result result;
  } rows[] = {
      {"face, left column, top row", {b.rect.left, b.rect.top}, FACE},
      {"face, left column, last row", {b.rect.left, b.rect.bottom - 1}, FACE},
      {"face, right - zone - 1", {b.rect.right - b.zone - 1, b.middle()}, FACE},
      {"arrow, right - zone", {b.rect.right - b.zone, b.middle()}, ARROW},
      {"arrow, last column, last row", {b.rect.right - 1, b.rect.bottom - 1}, ARROW},
      {"right edge", {b.rect.right, b.middle()}, OUTSIDE},
      {"left of the button", {b.rect.left - 1, b.middle()}, OUTSIDE},
      {"row below the button", {b.rect.left + S(10), b.rect.bottom}, OUTSIDE},
  };
  for (const auto& r : rows) {
    testlib::SetContext("%d DPI, %s", scales::dpi, r.name);
    // A notification of the row before that is still on its way (a menu
    // that opened late and was clicked again) is not counted for this one.
    SettledNoteCount(&z.s.host, z.s.window);
    ClearNotes(&z.s.host);
    if (r.result == ARROW) {
      CHECK(ClickForMenu(z.s, r.at));
      RECT menu = {};
      GetWindowRect(FindMenuWindow(z.s.Process()), &menu);
      CHECK_EQ(menu.left, b.anchor.x);
      CHECK_EQ(menu.top, b.anchor.y);
      PressKey(VK_ESCAPE);
      REQUIRE(WaitMenuClosed(z.s.Process()));
    } else {
      REQUIRE(ClickAt(r.at));
    }
    if (r.result == FACE) WaitNotes(&z.s.host, 1, 3000);
    CHECK(WaitOutOfModalLoops(z.s.window));
    REQUIRE(ClickAt(FaceMiddle(b)));
    WaitNotes(&z.s.host, r.result == FACE ? 2 : 1, 3000);
    if (r.result == FACE)
      CHECK_NOTE_TABLE(&z.s.host, kStopSharingTwice, NULL);
    else
      CHECK_NOTE_TABLE(&z.s.host, kStopSharing, NULL);
    CHECK(FindMenuWindow(z.s.Process()) == NULL);
  }
}

// The two captions of a language entry, as a program of the process's code
// page loads them.
bool Captions(LANGID lang, std::string* start, std::string* stop) {
  HMODULE library = GetModuleHandleA("tovanahook.dll");
  HRSRC block = FindResourceExA(library, MAKEINTRESOURCEA(6), MAKEINTRESOURCEA(304 / 16 + 1), lang);
  const WCHAR* p = block ? static_cast<const WCHAR*>(LockResource(LoadResource(library, block))) : NULL;
  if (!p) return false;
  std::string* out[2] = {stop, start};  // 304, then 305
  for (int i = 0; i < 16 && i <= 305 % 16; ++i) {
    int n = *p++;
    if (i >= 304 % 16) {
      char text[256] = "";
      WideCharToMultiByte(CP_ACP, 0, p, n, text, sizeof text - 1, NULL, NULL);
      *out[i - 304 % 16] = text;
    }
    p += n;
  }
  return true;
}

// A process whose first button is drawn in a language entry measures that
// entry's longer caption: the button is exactly that wide.
void WidthForEveryLanguage() {
  const LANGID entries[] = {0x0404, 0x0407, 0x0409, 0x040C, 0x0410, 0x0411,
                            0x0412, 0x0413, 0x0416, 0x0804, 0x0816, 0x0C0A};
  TestHost host = {};
  REQUIRE(StartHost(&host));
  TovanaSetMainWindow(host.window);
  for (LANGID lang : entries) {
    testlib::SetContext("%d DPI, language 0x%04x", scales::dpi, lang);
    std::string start, stop;
    REQUIRE(Captions(lang, &start, &stop));
    ScopedTarget target;
    REQUIRE(target.Start(""));
    Command(target.t.main, TARGET_SET_THREAD_LOCALE, MAKELCID(lang, SORT_DEFAULT));
    Command(target.t.main, TARGET_CREATE_WINDOW, 1);  // the locale is set once it exists
    REQUIRE(target.Extra(1) != NULL);
    REQUIRE(HookAndWait(target.t.main));
    Place p;
    REQUIRE(Locate(target.t.main, WidthFor(start.c_str(), stop.c_str()), &p));
    COLORREF edge = kStop.border;
    Shot s;
    bool shows = testlib::WaitSettledShot(
        AroundButton(p), &s,
        [&](const Shot& x) -> bool {
          return x.At(p.rect.left, p.middle()) == edge && x.At(p.rect.left + Line(), p.middle()) != edge &&
                 x.At(p.rect.left - 1, p.middle()) != edge;
        },
        3000 + 2 * testlib::kSettleGapMs);
    CHECK_MSG(shows, "no left end at column %ld for \"%s\" / \"%s\" (%d wide)", p.rect.left, start.c_str(),
              stop.c_str(), p.width());
  }
  StopHost(&host);
}

// No stop-look colour anywhere in the caption strip's right part.
bool NoButtonIn(const RECT& area, const std::set<COLORREF>& colours) {
  Shot s;
  testlib::TakeSettledShot(area, &s, 1000);
  if (s.pixels.empty()) return false;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if (colours.count(s.At(x, y))) return false;
  return true;
}

// Wine maps the coordinates of a SetWindowPos on another process's window
// from the calling thread's DPI to the DPI it reports for that window. When
// the bed's desktop was started at another scale than this program (by an
// earlier program, at 96 DPI), the two differ and the window would come out
// smaller or larger than asked: the call is made in a thread context of the
// window's DPI.
bool PlaceWindow(HWND w, HWND after, int x, int y, int cx, int cy, UINT flags) {
  typedef UINT(WINAPI * DpiFn)(HWND);
  typedef DPI_AWARENESS_CONTEXT(WINAPI * ContextFn)(DPI_AWARENESS_CONTEXT);
  HMODULE user = GetModuleHandleA("user32.dll");
  DpiFn windowDpi = reinterpret_cast<DpiFn>(reinterpret_cast<void (*)()>(GetProcAddress(user, "GetDpiForWindow")));
  ContextFn setContext = reinterpret_cast<ContextFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(user, "SetThreadDpiAwarenessContext")));
  DPI_AWARENESS_CONTEXT kept = NULL;
  if (windowDpi && setContext)
    kept = setContext(windowDpi(w) == 96 ? DPI_AWARENESS_CONTEXT_UNAWARE : DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
  BOOL ok = SetWindowPos(w, after, x, y, cx, cy, flags);
  if (kept) setContext(kept);
  return ok != 0;
}

bool Resize(HWND w, int width) {
  RECT r;
  GetWindowRect(w, &r);
  // The place is given too: with SWP_NOMOVE and (0, 0), Wine's X11 driver
  // was seen to move the window's X window to the screen's corner while
  // GetWindowRect kept the old place.
  PlaceWindow(w, NULL, r.left, r.top, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return WAIT_UNTIL(GetWindowRect(w, &r) && r.right - r.left == width, 3000);
}

bool Move(HWND w, int x, int y) {
  PlaceWindow(w, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  RECT r;
  return WAIT_UNTIL(GetWindowRect(w, &r) && r.left == x && r.top == y, 3000);
}

// The narrowest window that holds the button (its left edge keeps the margin
// from the system-menu icon) has it; one pixel narrower has none: nothing
// drawn, the frame painted where it would be, and a click there is the
// title bar's.
void NarrowWindowHasNoButton() {
  ScaledSession z;
  REQUIRE(z.Start());
  int width = EnglishWidth(), narrowest = NarrowestWidth(z.s.window, width);
  std::set<COLORREF> colours = PieceColours(kStop.arrowId), left = PieceColours(kStop.leftId);
  colours.insert(left.begin(), left.end());
  colours.erase(kWhite);  // the title's own text may be white
  char why[256] = "";
  for (int round = 0; round < 2; ++round) {
    testlib::SetContext("%d DPI, %d wide", scales::dpi, narrowest);
    REQUIRE(Resize(z.s.window, narrowest));
    Place p;
    REQUIRE(Locate(z.s.window, width, &p));
    CHECK_MSG(WaitFill(p, kStop, why, sizeof why), "%s", why);
    ClearNotes(&z.s.host);
    REQUIRE(ClickAt(FaceMiddle(p)));
    WaitNotes(&z.s.host, 1, 3000);
    CHECK_NOTE_TABLE(&z.s.host, kStopSharing, NULL);

    testlib::SetContext("%d DPI, %d wide", scales::dpi, narrowest - 1);
    REQUIRE(Resize(z.s.window, narrowest - 1));
    REQUIRE(Locate(z.s.window, width, &p));
    RECT strip = {p.rect.left - 1, p.rect.top, p.rect.right + p.margin, p.rect.bottom};
    CHECK(WAIT_UNTIL(NoButtonIn(strip, colours), 3000));
    ClearNotes(&z.s.host);
    // Away from the last click, so that it is no double-click on the title
    // bar (which would maximise the window).
    POINT face = FaceMiddle(p);
    face.x -= 12;
    REQUIRE(ClickAt(face));
    CHECK_EQ(SettledNoteCount(&z.s.host, z.s.window), 0);
    // A frame repaint keeps it so.
    RedrawWindow(z.s.window, NULL, NULL, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    CHECK(NoButtonIn(strip, colours));
  }
}

// Six user-interface threads of a fresh process capture a window each at the
// same moment, so that their first layouts and drawings race to make the
// process's images at this scale: every window shows the whole button at the
// one measured width, without a redraw asked for.
void ThreadsRacingTheFirstDrawing() {
  enum { THREADS = 6 };
  for (int round = 0; round < 2; ++round) {
    testlib::SetContext("%d DPI, round %d", scales::dpi, round);
    TestHost host = {};
    REQUIRE(StartHost(&host));
    TovanaSetMainWindow(host.window);
    ScopedTarget target;
    REQUIRE(target.Start("--threads 6"));
    HWND windows[THREADS];
    // Each thread's two windows side by side, below the main window, where
    // nothing covers them: the first ones are captured.
    for (int i = 0; i < THREADS; ++i)
      for (int k = 1; k >= 0; --k) {
        char title[32];
        snprintf(title, sizeof title, "Tovana Thread %d.%d", i, k);
        HWND w = WaitVisibleWindow(target.t.process.dwProcessId, title);
        REQUIRE(w != NULL);
        REQUIRE(Move(w, 10 + 420 * (i % 3), 280 + 130 * (i / 3) + 260 * k));
        windows[i] = w;
      }
    RaceHookRequests(windows, THREADS, TovanaSetHookWindow, 0);
    for (int i = 0; i < THREADS; ++i) {
      testlib::SetContext("%d DPI, round %d, thread %d", scales::dpi, round, i);
      CHECK(WAIT_UNTIL(IsCaptured(windows[i]), 5000));
      Place p;
      REQUIRE(Locate(windows[i], EnglishWidth(), &p));
      char why[256] = "";
      CHECK_MSG(WaitFill(p, kStop, why, sizeof why), "%s", why);
      Shot s;
      // These windows' titles may reach the column left of the button.
      CHECK_MSG(SettledButton(p, kStop, false, &s, why, sizeof why), "did not settle: %s", why);
      REQUIRE(!s.pixels.empty());
      COLORREF caption = s.At(p.rect.left - 1, p.middle());
      CHECK_MSG(caption != kStop.border && caption != kStop.highlight, "left of the button: %06lx", Hex(caption));
      CHECK_EQ(s.At(p.rect.left, p.middle()), kStop.border);
      CHECK_EQ(s.At(p.rect.right - 1 - Line(), p.rect.top), kStop.border);
    }
    StopHost(&host);
  }
}

const scales::Case kCases[] = {
    {"button_pixels", ButtonPixels},
    {"clicks_at_the_zone_edges_and_the_menu_anchor", ClicksAtTheZoneEdges},
    {"width_for_every_language_entry", WidthForEveryLanguage},
    {"narrow_window_has_no_button", NarrowWindowHasNoButton},
    {"threads_racing_the_first_drawing", ThreadsRacingTheFirstDrawing},
};

}  // namespace

int main(int argc, char** argv) { return scales::Main(argc, argv, kCases, {96, 120, 144, 192}, 150); }
