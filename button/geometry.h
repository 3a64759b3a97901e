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

struct CaptionMetrics {
  int32_t cxSize, cxFrame, cxDlgFrame, cyFrame, cyDlgFrame, cyCaption;
};

struct CaptionLayout {
  int32_t captionWidth;
  int32_t captionHeight;
  Point windowOrigin;
  Rect captionRect;
};

struct ButtonSize {
  int32_t width, height, margin;
};

enum { ARROW_ZONE_WIDTH = 20 };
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
Rect ButtonRect(const CaptionLayout& layout, const ButtonSize& size);
Rect ButtonScreenRect(const CaptionLayout& layout, const ButtonSize& size);
Point MenuAnchor(const CaptionLayout& layout, const ButtonSize& size);
// Which zone of the button a point in window coordinates lies in.
ButtonZone ButtonZoneAt(const Rect& button, int32_t x, int32_t y);

#if defined(_WIN32)
#include <windows.h>
// The platform forms: read the window, the metrics and this process's button
// size. ReadCaptionLayout is false when the window has no rectangle (it is
// gone).
bool ReadCaptionLayout(HWND window, CaptionLayout* layout);
ButtonSize CurrentButtonSize();
Rect ButtonRect(const CaptionLayout& layout);
Rect ButtonScreenRect(const CaptionLayout& layout);
Point MenuAnchor(const CaptionLayout& layout);
#endif

#endif
