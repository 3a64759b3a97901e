// Where the caption button sits, to the pixel, and which zone a click hits.
#include <gtest/gtest.h>

#include "../../button/geometry.h"

namespace {

const uint32_t WS_ALL_BOXES = 0x00CF0000;  // caption, system menu, thick frame, minimize, maximize
const uint32_t WS_CAPTION_ONLY = 0x00C00000;
const uint32_t WS_CAPTION_SYSMENU = 0x00C80000;

// cxSize, cxFrame, cxDlgFrame, cyFrame, cyDlgFrame, cyCaption
const CaptionMetrics EXAMPLE_METRICS = {25, 4, 3, 4, 3, 26};
const Rect EXAMPLE_WINDOW = {100, 50, 900, 650};
const ButtonSize EXAMPLE_BUTTON = {90, 18, 2};

void ExpectRect(const Rect& expected, const Rect& got) {
  EXPECT_EQ(expected.left, got.left);
  EXPECT_EQ(expected.top, got.top);
  EXPECT_EQ(expected.right, got.right);
  EXPECT_EQ(expected.bottom, got.bottom);
}

// A click as the title-bar handler sees it: screen coordinates, turned into
// window coordinates by the window origin.
ButtonZone ZoneOfScreenClick(const CaptionLayout& l, const ButtonSize& size, int32_t x, int32_t y) {
  return ButtonZoneAt(ButtonRect(l, size), x - l.windowOrigin.x, y - l.windowOrigin.y);
}

const char* ZoneName(ButtonZone z) { return z == ZONE_FACE ? "face" : z == ZONE_ARROW ? "arrow" : "none"; }

TEST(Geometry, WorkedExampleToThePixel) {
  EXPECT_EQ(79, CaptionButtonsWidth(WS_ALL_BOXES, 0, EXAMPLE_METRICS));
  CaptionLayout l = ComputeCaptionLayout(WS_ALL_BOXES, 0, EXAMPLE_WINDOW, EXAMPLE_METRICS);
  EXPECT_EQ(717, l.captionWidth);
  EXPECT_EQ(25, l.captionHeight);
  ExpectRect({4, 4, 721, 29}, l.captionRect);
  EXPECT_EQ(100, l.windowOrigin.x);
  EXPECT_EQ(50, l.windowOrigin.y);

  Rect b = ButtonRect(l, EXAMPLE_BUTTON);
  ExpectRect({629, 7, 719, 25}, b);
  ExpectRect({729, 57, 819, 75}, ButtonScreenRect(l, EXAMPLE_BUTTON));
  // The arrow zone is exactly the window columns 699 to 718, on every row.
  for (int32_t x = 620; x <= 725; ++x) {
    ButtonZone expected = x < 629 || x > 718 ? ZONE_NONE : x >= 699 ? ZONE_ARROW : ZONE_FACE;
    EXPECT_EQ(expected, ButtonZoneAt(b, x, 7)) << "column " << x;
    EXPECT_EQ(expected, ButtonZoneAt(b, x, 24)) << "column " << x;
  }
  Point anchor = MenuAnchor(l, EXAMPLE_BUTTON);
  EXPECT_EQ(729, anchor.x);
  EXPECT_EQ(76, anchor.y);
}

TEST(Geometry, ReservedWidthForTheSystemButtons) {
  // s = 25, thick frame 4, dialog frame 3.
  const struct {
    const char* name;
    uint32_t style, exStyle;
    int32_t width;
  } cases[] = {
      {"all boxes on a thick frame", WS_ALL_BOXES, 0, 4 + 2 + 25 + 2 * 25 - 2},
      {"close and help on a dialog frame", WS_CAPTION_SYSMENU, 0x400, 3 + 2 + 25 + 25},
      {"minimize box drops the help button", WS_CAPTION_SYSMENU | 0x20000, 0x400, 3 + 2 + 25 + 2 * 25 - 2},
      {"maximize box without close", WS_CAPTION_ONLY | 0x10000, 0, 3 + 2 + 2 * 25 - 2},
      {"maximize box without close, thick", WS_CAPTION_ONLY | 0x50000, 0x400, 4 + 2 + 2 * 25 - 2},
      {"help without close", WS_CAPTION_ONLY, 0x400, 3 + 2 + 25},
      {"caption only", WS_CAPTION_ONLY, 0, 3 + 2},
      {"close only", WS_CAPTION_SYSMENU, 0, 3 + 2 + 25},
      {"extended bits other than help", WS_CAPTION_SYSMENU, ~0x400u, 3 + 2 + 25},
      {"style bits other than the four read", ~0x000F0000u, 0, 3 + 2},
      {"the same with help", ~0x000F0000u, 0x400, 3 + 2 + 25},
  };
  for (const auto& c : cases) EXPECT_EQ(c.width, CaptionButtonsWidth(c.style, c.exStyle, EXAMPLE_METRICS)) << c.name;
}

TEST(Geometry, FrameMetricsFollowTheThickFrameBit) {
  // Every metric distinct, so an x/y or thick/dialog mix-up shows.
  const CaptionMetrics m = {25, 4, 3, 6, 5, 26};
  const struct {
    const char* name;
    uint32_t style, exStyle;
    int32_t captionWidth;
    Rect captionRect;
  } cases[] = {
      {"thick frame", WS_ALL_BOXES, 0, 800 - 4 - 79, {4, 6, 4 + 717, 6 + 25}},
      {"dialog frame with help", WS_CAPTION_SYSMENU, 0x400, 800 - 3 - 55, {3, 5, 3 + 742, 5 + 25}},
      {"dialog frame with minimize", WS_CAPTION_SYSMENU | 0x20000, 0x400, 800 - 3 - 78, {3, 5, 3 + 719, 5 + 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptionLayout l = ComputeCaptionLayout(c.style, c.exStyle, EXAMPLE_WINDOW, m);
    EXPECT_EQ(c.captionWidth, l.captionWidth);
    ExpectRect(c.captionRect, l.captionRect);
    EXPECT_EQ(800 - CaptionButtonsWidth(c.style, c.exStyle, m), l.captionRect.right);
  }
}

TEST(Geometry, CaptionLowerThanTheButton) {
  // Offset = (captionHeight - 18) / 2 truncated toward zero; the caption
  // strip starts at row 4, the window at screen row 50.
  const struct {
    int32_t cyCaption, top, anchorY;
  } cases[] = {
      {26, 4 + 3, 50 + 4 + 21 + 1},   {20, 4 + 0, 50 + 4 + 18 + 1}, {19, 4 + 0, 50 + 4 + 18 + 1},
      {18, 4 + 0, 50 + 4 + 17 + 1},   {17, 4 - 1, 50 + 4 + 17 + 1}, {16, 4 - 1, 50 + 4 + 16 + 1},
      {15, 4 - 2, 50 + 4 + 16 + 1},   {1, 4 - 9, 50 + 4 + 9 + 1},   {0, 4 - 9, 50 + 4 + 8 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("SM_CYCAPTION " + std::to_string(c.cyCaption));
    CaptionMetrics m = EXAMPLE_METRICS;
    m.cyCaption = c.cyCaption;
    CaptionLayout l = ComputeCaptionLayout(WS_ALL_BOXES, 0, EXAMPLE_WINDOW, m);
    EXPECT_EQ(c.cyCaption - 1, l.captionHeight);
    Rect b = ButtonRect(l, EXAMPLE_BUTTON);
    EXPECT_EQ(c.top, b.top);
    EXPECT_EQ(c.top + 18, b.bottom);
    Point anchor = MenuAnchor(l, EXAMPLE_BUTTON);
    EXPECT_EQ(729, anchor.x);
    EXPECT_EQ(c.anchorY, anchor.y);
  }
}

TEST(Geometry, ZoneBoundariesInWindowCoordinates) {
  const Rect b = {629, 7, 719, 25};
  const struct {
    const char* name;
    int32_t x, y;
    ButtonZone zone;
  } cases[] = {
      {"right - 20", 699, 7, ZONE_ARROW},   {"right - 21", 698, 7, ZONE_FACE},
      {"right", 719, 7, ZONE_NONE},         {"last column, last row", 718, 24, ZONE_ARROW},
      {"top-left corner", 629, 7, ZONE_FACE}, {"left - 1", 628, 7, ZONE_NONE},
      {"top - 1", 629, 6, ZONE_NONE},       {"bottom row, face", 629, 25, ZONE_NONE},
      {"bottom row, arrow", 705, 25, ZONE_NONE}, {"far away, negative", -700, -7, ZONE_NONE},
  };
  for (const auto& c : cases) EXPECT_STREQ(ZoneName(c.zone), ZoneName(ButtonZoneAt(b, c.x, c.y))) << c.name;
}

TEST(Geometry, ScreenClicksOnTheExampleWindow) {
  const struct {
    const char* name;
    Rect window;
    int32_t x, y;
    ButtonZone zone;
  } cases[] = {
      {"face, top-left", EXAMPLE_WINDOW, 729, 57, ZONE_FACE},
      {"face, column 698", EXAMPLE_WINDOW, 798, 57, ZONE_FACE},
      {"arrow, column 699", EXAMPLE_WINDOW, 799, 57, ZONE_ARROW},
      {"arrow, last pixel", EXAMPLE_WINDOW, 818, 74, ZONE_ARROW},
      {"right edge", EXAMPLE_WINDOW, 819, 57, ZONE_NONE},
      {"bottom edge", EXAMPLE_WINDOW, 729, 75, ZONE_NONE},
      // The same window left of and above the primary screen.
      {"negative face", {-800, -600, 0, 0}, -171, -593, ZONE_FACE},
      {"negative face, column 698", {-800, -600, 0, 0}, -102, -593, ZONE_FACE},
      {"negative arrow, column 699", {-800, -600, 0, 0}, -101, -593, ZONE_ARROW},
      {"negative arrow, last pixel", {-800, -600, 0, 0}, -82, -576, ZONE_ARROW},
      {"negative right edge", {-800, -600, 0, 0}, -81, -593, ZONE_NONE},
      {"negative bottom edge", {-800, -600, 0, 0}, -171, -575, ZONE_NONE},
  };
  for (const auto& c : cases) {
    CaptionLayout l = ComputeCaptionLayout(WS_ALL_BOXES, 0, c.window, EXAMPLE_METRICS);
    EXPECT_STREQ(ZoneName(c.zone), ZoneName(ZoneOfScreenClick(l, EXAMPLE_BUTTON, c.x, c.y))) << c.name;
  }
}

TEST(Geometry, ButtonSizeMovesTheLeftEdgeOnly) {
  CaptionLayout l = ComputeCaptionLayout(WS_ALL_BOXES, 0, EXAMPLE_WINDOW, EXAMPLE_METRICS);
  const struct {
    ButtonSize size;
    Rect rect;
    ButtonZone leftColumn;
  } cases[] = {
      {{90, 18, 2}, {629, 7, 719, 25}, ZONE_FACE},  {{120, 18, 2}, {599, 7, 719, 25}, ZONE_FACE},
      {{60, 18, 2}, {659, 7, 719, 25}, ZONE_FACE},  {{21, 18, 2}, {698, 7, 719, 25}, ZONE_FACE},
      {{20, 18, 2}, {699, 7, 719, 25}, ZONE_ARROW}, {{10, 18, 2}, {709, 7, 719, 25}, ZONE_ARROW},
      {{90, 18, 0}, {631, 7, 721, 25}, ZONE_FACE},  {{90, 18, 5}, {626, 7, 716, 25}, ZONE_FACE},
      {{90, 20, 2}, {629, 6, 719, 26}, ZONE_FACE},  {{90, 25, 2}, {629, 4, 719, 29}, ZONE_FACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("button " + std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + " margin " +
                 std::to_string(c.size.margin));
    Rect b = ButtonRect(l, c.size);
    ExpectRect(c.rect, b);
    EXPECT_STREQ(ZoneName(c.leftColumn), ZoneName(ButtonZoneAt(b, b.left, b.top)));
    // The arrow zone hangs on the right edge; a button narrower than it is all arrow.
    EXPECT_STREQ(c.size.width >= 20 ? "arrow" : "none", ZoneName(ButtonZoneAt(b, c.rect.right - 20, b.top)));
    EXPECT_STREQ("arrow", ZoneName(ButtonZoneAt(b, c.rect.right - 1, b.bottom - 1)));
    Point anchor = MenuAnchor(l, c.size);
    EXPECT_EQ(100 + c.rect.left, anchor.x);
    EXPECT_EQ(50 + c.rect.bottom + 1, anchor.y);
  }
}

TEST(Geometry, ScaleRoundsToTheNearestPixel) {
  const struct {
    int32_t value, dpi, scaled;
  } cases[] = {
      {18, 96, 18},  {18, 120, 23}, {18, 144, 27}, {18, 192, 36}, {19, 144, 29}, {20, 120, 25},
      {2, 120, 3},   {1, 120, 1},   {1, 144, 2},   {6, 120, 8},   {90, 144, 135}, {0, 144, 0},
      // Halves go away from zero on both sides, as for the font's negative height.
      {-9, 144, -14}, {-9, 120, -11}, {-11, 144, -17}, {-9, 192, -18}, {-1, 144, -2}, {3, 48, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.scaled, ScaleToDpi(c.value, c.dpi)) << c.value << " at " << c.dpi << " DPI";
}

TEST(Geometry, ButtonSizeAtEachScale) {
  const struct {
    int32_t dpi, textWidth;
    ButtonSize size;
  } cases[] = {
      // width, height, margin, arrow zone, text indent, text raise
      {96, 65, {89, 18, 2, 20, 4, 1}},
      {120, 91, {121, 23, 3, 25, 5, 1}},
      {144, 104, {140, 27, 3, 30, 6, 2}},
      {192, 130, {178, 36, 4, 40, 8, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " DPI");
    int32_t width = MeasuredButtonWidth(c.textWidth, c.dpi);
    EXPECT_EQ(c.size.width, width);
    ButtonSize got = ScaledButtonSize(c.dpi, width, 2);
    EXPECT_EQ(c.size.width, got.width);
    EXPECT_EQ(c.size.height, got.height);
    EXPECT_EQ(c.size.margin, got.margin);
    EXPECT_EQ(c.size.arrowZone, got.arrowZone);
    EXPECT_EQ(c.size.textIndent, got.textIndent);
    EXPECT_EQ(c.size.textRaise, got.textRaise);
    // Before the first measurement at a scale: 90 pixels, scaled.
    EXPECT_EQ(ScaleToDpi(90, c.dpi), ScaledButtonSize(c.dpi, 0, 2).width);
  }
  // 96 DPI is the size the unscaled formulas have always used.
  ButtonSize at96 = ScaledButtonSize(96, 0, 2);
  EXPECT_EQ(EXAMPLE_BUTTON.width, at96.width);
  EXPECT_EQ(EXAMPLE_BUTTON.height, at96.height);
  EXPECT_EQ(EXAMPLE_BUTTON.margin, at96.margin);
  EXPECT_EQ(ARROW_ZONE_WIDTH, at96.arrowZone);
}

// The sample target's main window, 480 x 200 at (40, 40), with the metrics
// Wine reports at each scale: the button fills the caption strip's height at
// every one of them.
TEST(Geometry, SampleWindowAtEachScale) {
  const Rect window = {40, 40, 520, 240};
  const struct {
    int32_t dpi;
    CaptionMetrics metrics;
    int32_t textWidth;
    Rect button;  // window coordinates
    Rect text;
    int32_t arrowWidth;
    Point anchor;
  } cases[] = {
      {96, {18, 4, 3, 4, 3, 19, 96}, 65, {331, 4, 420, 22}, {335, 3, 401, 21}, 19, {371, 63}},
      {120, {23, 4, 3, 4, 3, 24, 120}, 91, {283, 4, 404, 27}, {288, 3, 380, 26}, 24, {323, 68}},
      {144, {27, 5, 3, 5, 3, 28, 144}, 104, {251, 5, 391, 32}, {257, 3, 362, 30}, 29, {291, 73}},
      {192, {36, 5, 3, 5, 3, 37, 192}, 130, {185, 5, 363, 41}, {193, 3, 325, 39}, 38, {225, 82}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " DPI");
    CaptionLayout l = ComputeCaptionLayout(WS_ALL_BOXES, 0, window, c.metrics);
    EXPECT_EQ(c.dpi, l.dpi);
    EXPECT_EQ(c.metrics.cxSize, l.iconWidth);
    ButtonSize size = ScaledButtonSize(c.dpi, MeasuredButtonWidth(c.textWidth, c.dpi), 2);
    Rect b = ButtonRect(l, size);
    ExpectRect(c.button, b);
    EXPECT_EQ(l.captionHeight, b.bottom - b.top);
    ExpectRect(c.text, ButtonTextRect(l, size, c.arrowWidth));
    Point anchor = MenuAnchor(l, size);
    EXPECT_EQ(c.anchor.x, anchor.x);
    EXPECT_EQ(c.anchor.y, anchor.y);
    EXPECT_EQ(40 + b.bottom + 1, anchor.y);
    EXPECT_TRUE(ButtonFits(l, size));
    // The zone edges at this scale, on the first and the last row.
    for (int32_t y : {b.top, b.bottom - 1}) {
      EXPECT_STREQ("face", ZoneName(ButtonZoneAt(b, size.arrowZone, b.left, y)));
      EXPECT_STREQ("face", ZoneName(ButtonZoneAt(b, size.arrowZone, b.right - size.arrowZone - 1, y)));
      EXPECT_STREQ("arrow", ZoneName(ButtonZoneAt(b, size.arrowZone, b.right - size.arrowZone, y)));
      EXPECT_STREQ("arrow", ZoneName(ButtonZoneAt(b, size.arrowZone, b.right - 1, y)));
      EXPECT_STREQ("none", ZoneName(ButtonZoneAt(b, size.arrowZone, b.right, y)));
      EXPECT_STREQ("none", ZoneName(ButtonZoneAt(b, size.arrowZone, b.left - 1, y)));
    }
    EXPECT_STREQ("none", ZoneName(ButtonZoneAt(b, size.arrowZone, b.left, b.bottom)));
    // The arrow zone holds the whole arrow end, and its first column shows the face.
    EXPECT_GT(size.arrowZone, c.arrowWidth);
  }
}

// The button's left edge must keep the margin from the system-menu icon,
// which takes SM_CXSIZE columns at the caption's left end: the narrowest
// window with a button is the icon, the margin on both sides, the button and
// the system's buttons wide.
TEST(Geometry, NarrowestWindowThatHoldsTheButton) {
  const struct {
    const char* name;
    uint32_t style;
    CaptionMetrics metrics;
    int32_t dpi, textWidth, narrowest;
  } cases[] = {
      // frame 4 + icon 18 + margin 2 + button 89 + margin 2 + buttons 58
      {"96 DPI, all boxes", WS_ALL_BOXES, {18, 4, 3, 4, 3, 19, 96}, 96, 65, 4 + 18 + 2 + 89 + 2 + 58},
      {"120 DPI, all boxes", WS_ALL_BOXES, {23, 4, 3, 4, 3, 24, 120}, 120, 91, 4 + 23 + 3 + 121 + 3 + 73},
      {"144 DPI, all boxes", WS_ALL_BOXES, {27, 5, 3, 5, 3, 28, 144}, 144, 104, 5 + 27 + 3 + 140 + 3 + 86},
      {"192 DPI, all boxes", WS_ALL_BOXES, {36, 5, 3, 5, 3, 37, 192}, 192, 130, 5 + 36 + 4 + 178 + 4 + 113},
      // A dialog frame with a close box: frame 3, buttons 3 + 2 + 18.
      {"96 DPI, close box only", WS_CAPTION_SYSMENU, {18, 4, 3, 4, 3, 19, 96}, 96, 65, 3 + 18 + 2 + 89 + 2 + 23},
      // No system menu, no icon: only the margin is kept from the frame.
      {"96 DPI, caption only", WS_CAPTION_ONLY, {18, 4, 3, 4, 3, 19, 96}, 96, 65, 3 + 2 + 89 + 2 + 5},
      {"144 DPI, caption only", WS_CAPTION_ONLY, {27, 5, 3, 5, 3, 28, 144}, 144, 104, 3 + 3 + 140 + 3 + 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ButtonSize size = ScaledButtonSize(c.dpi, MeasuredButtonWidth(c.textWidth, c.dpi), 2);
    for (int32_t width : {c.narrowest - 1, c.narrowest, c.narrowest + 1}) {
      CaptionLayout l = ComputeCaptionLayout(c.style, 0, {100, 50, 100 + width, 350}, c.metrics);
      EXPECT_EQ(width >= c.narrowest, ButtonFits(l, size)) << "window width " << width;
    }
  }
  // A caption narrower than the button (even negative) never holds it.
  CaptionLayout tiny = ComputeCaptionLayout(WS_ALL_BOXES, 0, {0, 0, 30, 100}, EXAMPLE_METRICS);
  EXPECT_FALSE(ButtonFits(tiny, EXAMPLE_BUTTON));
}

// On a composited frame the caption strip ends at the compositor's caption
// buttons, keeps its height and is centred in their band; the rest of the
// formulas are those of the frame.
TEST(Geometry, CompositorCaptionButtonsBound) {
  CaptionLayout classic = ComputeCaptionLayout(WS_ALL_BOXES, 0, EXAMPLE_WINDOW, EXAMPLE_METRICS);
  const Rect bounds = {654, 1, 792, 34};  // 138 wide, 33 high, window coordinates
  CaptionLayout l = CompositorCaptionLayout(classic, bounds);
  EXPECT_EQ(650, l.captionWidth);
  EXPECT_EQ(25, l.captionHeight);
  ExpectRect({4, 5, 654, 30}, l.captionRect);
  ExpectRect({562, 8, 652, 26}, ButtonRect(l, EXAMPLE_BUTTON));
  ExpectRect({662, 58, 752, 76}, ButtonScreenRect(l, EXAMPLE_BUTTON));
  EXPECT_EQ(662, MenuAnchor(l, EXAMPLE_BUTTON).x);
  EXPECT_EQ(77, MenuAnchor(l, EXAMPLE_BUTTON).y);
  EXPECT_TRUE(ButtonFits(l, EXAMPLE_BUTTON));
  // A band lower than the strip: the strip starts above it, as the frame's
  // button does above a low caption.
  CaptionLayout low = CompositorCaptionLayout(classic, {654, 10, 792, 30});
  EXPECT_EQ(8, low.captionRect.top);
  // Bounds reaching over the icon leave no room.
  CaptionLayout crowded = CompositorCaptionLayout(classic, {100, 1, 792, 34});
  EXPECT_FALSE(ButtonFits(crowded, EXAMPLE_BUTTON));
}

// Moved to the button's own origin, the layout draws the same button at
// (0, 0): the caption's place inside it and the screen place are kept.
TEST(Geometry, LayoutAtTheButtonsOrigin) {
  CaptionLayout l = ComputeCaptionLayout(WS_ALL_BOXES, 0, EXAMPLE_WINDOW, EXAMPLE_METRICS);
  CaptionLayout at = LayoutAtButtonOrigin(l, EXAMPLE_BUTTON);
  ExpectRect({0, 0, 90, 18}, ButtonRect(at, EXAMPLE_BUTTON));
  ExpectRect(ButtonScreenRect(l, EXAMPLE_BUTTON), ButtonScreenRect(at, EXAMPLE_BUTTON));
  Rect text = ButtonTextRect(l, EXAMPLE_BUTTON, 19), moved = ButtonTextRect(at, EXAMPLE_BUTTON, 19);
  Rect b = ButtonRect(l, EXAMPLE_BUTTON);
  ExpectRect({text.left - b.left, text.top - b.top, text.right - b.left, text.bottom - b.top}, moved);
}

}  // namespace
