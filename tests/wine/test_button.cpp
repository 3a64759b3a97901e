// The caption button as it appears on the screen: its place, its two looks
// and captions, its width measured once per process, and a caption that is
// too long for it.
//
// Each check compares the screen with a picture of the button that this
// program paints itself: the library's three bitmap pieces put together (the
// fill stretched over the button, the left end, the arrow end flush right) and
// the caption drawn in white over them, with the library's font and text
// flags, in the text rectangle that the caption layout gives. The expected
// caption is written out here, not loaded from the library, and the pieces'
// key colours are checked against their literal values, so neither a wrong
// string nor a wrong bitmap passes by being compared with itself.
#include "button_picture.h"
#include "target_queries.h"

namespace {

const LCID kGerman = MAKELCID(0x0407, SORT_DEFAULT);

// COLORREF is 0x00BBGGRR; messages show colours as RRGGBB.
unsigned long Hex(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// The button with the caption drawn over its pieces (button_picture.h).
bool PaintExpected(const ExpectedButton& e, const Pieces& pieces, const char* caption, const testlib::Shot& screen,
                   Picture* p) {
  RECT text;
  if (!PaintPieces(e, pieces, screen, p, &text)) return false;
  HFONT font = CreateFontA(-9, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           ANTIALIASED_QUALITY, FIXED_PITCH | FF_DONTCARE, "Verdana");
  HGDIOBJ kept = SelectObject(p->dc, font);
  SetTextColor(p->dc, RGB(255, 255, 255));
  SetBkMode(p->dc, TRANSPARENT);
  DrawTextA(p->dc, caption, -1, &text, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(p->dc, kept);
  DeleteObject(font);
  GdiFlush();
  return true;
}

struct Difference {
  int count;
  int x, y;  // the first one, from the button's top-left corner
  COLORREF want, got;
};

// The button and the row above it, compared within one shot of the screen.
Difference Compare(const ExpectedButton& e, const Pieces& pieces, const char* caption) {
  Difference d = {-1, 0, 0, 0, 0};
  Picture want;
  testlib::Shot got;
  int width = e.rect.right - e.rect.left;
  RECT area = {e.rect.left, e.rect.top - 1, e.rect.right, e.rect.bottom};
  if (!testlib::TakeShot(area, &got) || !PaintExpected(e, pieces, caption, got, &want)) return d;
  d.count = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < width; ++x) {
      COLORREF g = got.At(e.rect.left + x, e.rect.top - 1 + y);
      if (want.At(x, y) != g && d.count++ == 0) d = {1, x, y - 1, want.At(x, y), g};
    }
  return d;
}

// Waits until the screen shows that button, then reports any difference.
bool ShowsButton(const ExpectedButton& e, const Pieces& pieces, const char* caption, const char* file, int line) {
  Difference d = {};
  testlib::WaitFor([&]() -> bool { return (d = Compare(e, pieces, caption)).count == 0; }, 3000);
  if (d.count == 0) return true;
  testlib::ReportFailure(file, line,
                         "button at (%ld,%ld)-(%ld,%ld) with \"%s\": %d pixels differ, first at (%d,%d) of the "
                         "button: want %06lx, got %06lx",
                         e.rect.left, e.rect.top, e.rect.right, e.rect.bottom, caption, d.count, d.x, d.y,
                         Hex(d.want), Hex(d.got));
  return false;
}
#define CHECK_SHOWS(e, pieces, caption) ShowsButton((e), (pieces), (caption), __FILE__, __LINE__)

// The button with the columns and rows around it that the checks below
// read, once the window's look has settled: the screen stays the same for a
// moment and the caption beside the button shows the colour of the window's
// activation state. The caption has that colour in the end whatever the
// button does; a window that never gets there fails here.
bool SettledButtonShot(const ExpectedButton& e, testlib::Shot* shot, const char* file, int line) {
  RECT area = {e.rect.left - 2, e.rect.top - 2, e.rect.right + 2, e.rect.bottom + 2};
  COLORREF want = 0;
  bool settled = testlib::WaitSettledShot(area, shot, [&](const testlib::Shot& s) -> bool {
    want = CaptionColourOf(e.of);
    return s.At(e.rect.left - 1, e.rect.top + 9) == want;
  });
  if (!settled)
    testlib::ReportFailure(file, line,
                           "the screen beside the button did not settle with the caption in %06lx (the colour of the "
                           "window's activation state) within 5 s; last seen %06lx",
                           Hex(want), Hex(shot->At(e.rect.left - 1, e.rect.top + 9)));
  return !shot->pixels.empty();
}

// The pieces' colours as they are described, at columns no caption reaches.
void CheckLiteralColours(const ExpectedButton& e, bool stop) {
  testlib::Shot shot;
  if (!SettledButtonShot(e, &shot, __FILE__, __LINE__)) return;
  struct Row {
    int dy;
    COLORREF start, stop;
  };
  const Row rows[] = {
      {0, RGB(0x50, 0x8E, 0x5A), RGB(0xB1, 0x28, 0x03)},   // border
      {1, RGB(0xCC, 0xE2, 0xCF), RGB(0xFF, 0xD8, 0xD7)},   // highlight
      {2, RGB(0xB1, 0xD3, 0xB6), RGB(0xFF, 0x8E, 0x78)},   // top of the gradient
      {15, RGB(0x5C, 0xA3, 0x67), RGB(0xDD, 0x0C, 0x0A)},  // bottom of the gradient
      {16, RGB(0xC0, 0xDB, 0xC4), RGB(0xFF, 0x8E, 0x8E)},  // light row
      {17, RGB(0x50, 0x8E, 0x5A), RGB(0xB1, 0x28, 0x03)},  // border
  };
  for (const Row& r : rows) {
    COLORREF want = stop ? r.stop : r.start;
    CHECK_MSG(shot.At(e.rect.left + 8, e.rect.top + r.dy) == want, "fill row %d at left+8: want %06lx, got %06lx",
              r.dy, Hex(want), Hex(shot.At(e.rect.left + 8, e.rect.top + r.dy)));
  }
  // The white triangle: 7, 5, 3 and 1 pixels on rows 7 to 10, centred on
  // column 9 of the arrow end, that is right - 10.
  const COLORREF white = RGB(255, 255, 255);
  for (int row = 0; row < 4; ++row) {
    int half = 3 - row;
    int y = e.rect.top + 7 + row;
    for (int dx = -half; dx <= half; ++dx)
      CHECK_MSG(shot.At(e.rect.right - 10 + dx, y) == white, "triangle pixel (right-10%+d, top+%d)", dx, 7 + row);
    CHECK_MSG(shot.At(e.rect.right - 10 - half - 1, y) != white, "beside the triangle on row %d", 7 + row);
    CHECK_MSG(shot.At(e.rect.right - 10 + half + 1, y) != white, "beside the triangle on row %d", 7 + row);
  }
}

// Just outside the rectangle the caption shows through: the column left of
// the button and the two margin columns right of it have one colour, the
// caption's, on every row of the button; it is none of the button's colours.
void CheckNothingOutside(const ExpectedButton& e) {
  testlib::Shot shot;
  if (!SettledButtonShot(e, &shot, __FILE__, __LINE__)) return;
  COLORREF caption = shot.At(e.rect.left - 1, e.rect.top + 9);
  for (int y = e.rect.top; y < e.rect.bottom; ++y) {
    CHECK_MSG(shot.At(e.rect.left - 1, y) == caption, "left of the button, row %ld", y - e.rect.top);
    CHECK_MSG(shot.At(e.rect.right, y) == caption, "right of the button, row %ld", y - e.rect.top);
    CHECK_MSG(shot.At(e.rect.right + 1, y) == caption, "margin, row %ld", y - e.rect.top);
  }
  const COLORREF buttonColours[] = {RGB(0x50, 0x8E, 0x5A), RGB(0xB1, 0x28, 0x03), RGB(0xCC, 0xE2, 0xCF),
                                    RGB(0xFF, 0xD8, 0xD7)};
  for (COLORREF c : buttonColours) CHECK_MSG(caption != c, "the caption colour %06lx is a button colour", Hex(c));
  for (int x = e.rect.left; x < e.rect.right; ++x) {
    CHECK_MSG(shot.At(x, e.rect.bottom) != shot.At(x, e.rect.bottom - 1), "row below the button, column %ld",
              x - e.rect.left);
  }
}

// Commands are posted and handled in order, so once the extra window they
// ask for last exists, the ones before it have been carried out.
HWND CreateExtraWindow(const TestTarget& t, int number) {
  Command(t.main, TARGET_CREATE_WINDOW, number);
  return WaitExtra(t, number, 3000);
}

bool ClickFace(const ExpectedButton& e) { return ClickAt(ButtonPoint(e, 20, 9)); }

}  // namespace

// A captured window shows the stop look; after the menu's toggle the start
// look; after a click on the face the stop look again: same place, same
// width. Once on a window with a sizing frame and minimize/maximize boxes,
// once on a dialog frame with a close box only.
TEST_CASE(button_shows_the_look_of_the_window_state) {
  const char* const windows[] = {TARGET_MAIN_TITLE, "Tovana Dialog"};
  for (const char* title : windows) {
    testlib::SetContext("%s", title);
    HostSession s;
    REQUIRE(s.Launch("--all"));
    REQUIRE(s.Capture(WaitProcessWindow(s.Process(), title)));
    CHECK_SHOWS(s.button, kStopPieces, "Stop Sharing");
    CheckLiteralColours(s.button, true);
    CheckNothingOutside(s.button);

    REQUIRE(MakeNotShared(s));
    CHECK_SHOWS(s.button, kStartPieces, "Start Sharing");
    CheckLiteralColours(s.button, false);
    CheckNothingOutside(s.button);

    REQUIRE(ClickFace(s.button));
    CHECK_SHOWS(s.button, kStopPieces, "Stop Sharing");
    CheckNothingOutside(s.button);
  }
}

// The layout is computed at each paint: a wider window has its button moved
// right by the same amount, at the same width.
TEST_CASE(button_follows_the_window_size) {
  HostSession s;
  REQUIRE(s.Start());
  CHECK_SHOWS(s.button, kStopPieces, "Stop Sharing");
  RECT before = s.button.rect;
  RECT r = s.button.window;
  REQUIRE(SetWindowPos(s.window, NULL, r.left + 30, r.top + 20, r.right - r.left + 100, r.bottom - r.top,
                       SWP_NOZORDER | SWP_NOACTIVATE));
  REQUIRE(WAIT_UNTIL(s.Locate() && s.button.window.left == r.left + 30, 3000));
  CHECK_EQ(s.button.rect.left, before.left + 130);
  CHECK_EQ(s.button.rect.top, before.top + 20);
  CHECK_SHOWS(s.button, kStopPieces, "Stop Sharing");
  CheckNothingOutside(s.button);
}

// The first drawing in a process fixes the width for all later buttons of
// the process: a window captured after the texts have changed language gets
// the width measured in English, and its German caption, wider than that,
// ends in an ellipsis before the arrow end.
TEST_CASE(width_is_measured_once_per_process) {
  HostSession s;
  REQUIRE(s.Start());
  CHECK_SHOWS(s.button, kStopPieces, "Stop Sharing");

  Command(s.target.main, TARGET_SET_THREAD_LOCALE, kGerman);
  HWND extra = CreateExtraWindow(s.target, 1);
  REQUIRE(extra != NULL);
  REQUIRE(HookAndWait(extra));
  ExpectedButton e;
  REQUIRE(ComputeExpectedButton(extra, MeasureButtonWidth("Start Sharing"), &e));
  // Otherwise this case would not show the cut.
  REQUIRE(MeasureButtonWidth("Freigabe beenden") > e.rect.right - e.rect.left);
  CHECK_SHOWS(e, kStopPieces, "Freigabe beenden");
  CheckNothingOutside(e);

  // The first window, redrawn, keeps its width and shows the new caption.
  SendBounded(s.target.main, WM_NULL, TOVANA_CTRL_REDRAW_BUTTON, 0);
  CHECK_SHOWS(s.button, kStopPieces, "Freigabe beenden");
}

// A process whose first drawing happens in German measures a German caption:
// "Freigabe beenden" and "Freigabe starten" have the same number of bytes,
// and both fit.
TEST_CASE(first_drawing_measures_the_caption_of_its_language) {
  HostSession s;
  REQUIRE(s.Launch());
  Command(s.target.main, TARGET_SET_THREAD_LOCALE, kGerman);
  REQUIRE(CreateExtraWindow(s.target, 1) != NULL);  // the locale is set by now
  REQUIRE(s.Capture(s.target.main));
  REQUIRE(s.Locate("Freigabe beenden"));
  CHECK_SHOWS(s.button, kStopPieces, "Freigabe beenden");
  CheckNothingOutside(s.button);
  REQUIRE(MakeNotShared(s));
  CHECK_SHOWS(s.button, kStartPieces, "Freigabe starten");
}

TESTLIB_MAIN
