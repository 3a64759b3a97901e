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

}  // namespace
