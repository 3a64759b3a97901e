// Where the caption button sits: the only formulas by which it is placed,
// painted, hit-tested and its menu anchored. The pure forms take plain values
// and build without Windows.
#ifndef TOVANA_GEOMETRY_H
#define TOVANA_GEOMETRY_H

#include <stdint.h>

struct Rect {
  int32_t left, top, right, bottom;
};
struct Point {
  int32_t x, y;
};

// The button's sizes in pixels at 96 DPI, the scale its bitmaps are drawn
// for; at any other scale each is multiplied by dpi / 96.
enum {
  BASE_DPI = 96,
  ARROW_ZONE_WIDTH = 20,
  BUTTON_HEIGHT = 18,
  UNMEASURED_BUTTON_WIDTH = 90,  // until the caption has been measured
  TEXT_ROOM = 24,                // the button's width beyond its caption
  TEXT_INDENT = 4,               // from the button's left edge to the caption
  TEXT_RAISE = 1,                // the caption's rectangle sits this much above the button's
};

// value * dpi / 96, rounded to the nearest pixel, halves away from zero (as
// the platform rounds its own metrics).
int32_t ScaleToDpi(int32_t value, int32_t dpi);

struct CaptionMetrics {
  int32_t cxSize, cxFrame, cxDlgFrame, cyFrame, cyDlgFrame, cyCaption;
  int32_t dpi = BASE_DPI;  // the scale these metrics are for
};

struct CaptionLayout {
  int32_t captionWidth;
  int32_t captionHeight;
  Point windowOrigin;
  Rect captionRect;
  // The system-menu icon at the caption's left end: its width, 0 without one.
  int32_t iconWidth = 0;
  int32_t dpi = BASE_DPI;
};

struct ButtonSize {
  int32_t width, height, margin;
  int32_t arrowZone = ARROW_ZONE_WIDTH;
  int32_t textIndent = TEXT_INDENT;
  int32_t textRaise = TEXT_RAISE;
};

enum ButtonZone { ZONE_NONE, ZONE_FACE, ZONE_ARROW };

// Style bits the geometry reads (same values as the platform's).
enum : uint32_t {
  STYLE_MAXIMIZEBOX = 0x00010000,
  STYLE_MINIMIZEBOX = 0x00020000,
  STYLE_THICKFRAME = 0x00040000,
  STYLE_SYSMENU = 0x00080000,
  EXSTYLE_CONTEXTHELP = 0x00000400,
};

int32_t CaptionButtonsWidth(uint32_t style, uint32_t exStyle, const CaptionMetrics& m);
CaptionLayout ComputeCaptionLayout(uint32_t style, uint32_t exStyle, const Rect& window, const CaptionMetrics& m);

// The width of a button whose longer caption is textWidth pixels wide at dpi.
int32_t MeasuredButtonWidth(int32_t textWidth, int32_t dpi);
// The button's sizes at dpi: measuredWidth is MeasuredButtonWidth's result,
// or 0 while nothing has been measured at this scale; margin is the 96-DPI
// margin.
ButtonSize ScaledButtonSize(int32_t dpi, int32_t measuredWidth, int32_t margin);

// The layout of a window whose caption buttons the desktop compositor draws:
// the caption strip ends at the left edge of their bounds (window
// coordinates) instead of the width the metrics reserve, and the caption
// strip is centred in the band of those buttons.
CaptionLayout CompositorCaptionLayout(const CaptionLayout& classic, const Rect& buttonBounds);
// The same layout moved so that the button's rectangle starts at (0, 0): for
// drawing the button into a window of its own size.
CaptionLayout LayoutAtButtonOrigin(const CaptionLayout& layout, const ButtonSize& size);

Rect ButtonRect(const CaptionLayout& layout, const ButtonSize& size);
Rect ButtonScreenRect(const CaptionLayout& layout, const ButtonSize& size);
Point MenuAnchor(const CaptionLayout& layout, const ButtonSize& size);
// Where the caption is written: from textIndent inside the left edge to the
// arrow end's left edge (the arrow end piece is arrowWidth wide).
Rect ButtonTextRect(const CaptionLayout& layout, const ButtonSize& size, int32_t arrowWidth);
// Whether the caption strip holds the button: the button must keep its
// margin from the system-menu icon as it does from the system's buttons.
bool ButtonFits(const CaptionLayout& layout, const ButtonSize& size);
// Which zone of the button a point in window coordinates lies in.
ButtonZone ButtonZoneAt(const Rect& button, int32_t arrowZone, int32_t x, int32_t y);
// The same with the 96-DPI arrow zone.
ButtonZone ButtonZoneAt(const Rect& button, int32_t x, int32_t y);

#if defined(_WIN32)
#include <windows.h>
// The platform forms: read the window, the scale that applies to it, the
// metrics at that scale and this process's button size at that scale.
// ReadCaptionLayout is false when there is no button to place: the window
// has no rectangle (it is gone), or its caption is too narrow to hold one.
bool ReadCaptionLayout(HWND window, CaptionLayout* layout);
// The same for a window whose caption buttons lie at buttonBounds (window
// coordinates, as the compositor gives them); null bounds: the metrics'.
// A dpi above 0 is the window's scale as its last WM_DPICHANGED named it;
// 0: the scale the platform reports for the window.
bool ReadCaptionLayoutWithin(HWND window, const Rect* buttonBounds, CaptionLayout* layout, int32_t dpi = 0);
// The one place the library works out the button's size.
ButtonSize CurrentButtonSize(int32_t dpi);
Rect ButtonRect(const CaptionLayout& layout);
Rect ButtonScreenRect(const CaptionLayout& layout);
Point MenuAnchor(const CaptionLayout& layout);
#endif

#endif
