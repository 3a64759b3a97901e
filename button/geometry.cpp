// The caption geometry over plain values.
#include "geometry.h"

// Reserves room for the system's caption buttons: the frame, the close
// button, the minimize/maximize pair or else a help button.
static int32_t ButtonsWidth(uint32_t style, bool contextHelp, const CaptionMetrics& m) {
  int32_t s = m.cxSize;
  int32_t w = ((style & STYLE_THICKFRAME) ? m.cxFrame : m.cxDlgFrame) + 2;
  if (style & STYLE_SYSMENU) w += s;
  if (style & (STYLE_MINIMIZEBOX | STYLE_MAXIMIZEBOX)) return w + 2 * s - 2;
  if (contextHelp) w += s;
  return w;
}

int32_t CaptionButtonsWidth(uint32_t style, uint32_t exStyle, const CaptionMetrics& m) {
  return ButtonsWidth(style, (exStyle & EXSTYLE_CONTEXTHELP) != 0, m);
}

CaptionLayout ComputeCaptionLayout(uint32_t style, uint32_t exStyle, const Rect& window, const CaptionMetrics& m) {
  int32_t buttonsWidth = CaptionButtonsWidth(style, exStyle, m);
  bool thick = (style & STYLE_THICKFRAME) != 0;
  int32_t fx = thick ? m.cxFrame : m.cxDlgFrame;
  int32_t fy = thick ? m.cyFrame : m.cyDlgFrame;
  CaptionLayout layout;
  layout.windowOrigin = {window.left, window.top};
  layout.captionWidth = (window.right - window.left) - fx - buttonsWidth;
  layout.captionHeight = m.cyCaption - 1;
  layout.captionRect = {fx, fy, fx + layout.captionWidth, fy + layout.captionHeight};
  return layout;
}

// C++ division truncates toward zero, which is what a caption lower than the
// button needs.
Rect ButtonRect(const CaptionLayout& layout, const ButtonSize& size) {
  Rect r;
  r.right = layout.captionRect.left + layout.captionWidth - size.margin;
  r.left = r.right - size.width;
  r.top = layout.captionRect.top + (layout.captionHeight - size.height) / 2;
  r.bottom = r.top + size.height;
  return r;
}

Rect ButtonScreenRect(const CaptionLayout& layout, const ButtonSize& size) {
  Rect r = ButtonRect(layout, size);
  return {r.left + layout.windowOrigin.x, r.top + layout.windowOrigin.y, r.right + layout.windowOrigin.x,
          r.bottom + layout.windowOrigin.y};
}

Point MenuAnchor(const CaptionLayout& layout, const ButtonSize& size) {
  return {ButtonScreenRect(layout, size).left,
          layout.windowOrigin.y + layout.captionRect.top + (layout.captionHeight + size.height) / 2 + 1};
}

ButtonZone ButtonZoneAt(const Rect& b, int32_t x, int32_t y) {
  if (y < b.top || y >= b.bottom || x < b.left || x >= b.right) return ZONE_NONE;
  return x >= b.right - ARROW_ZONE_WIDTH ? ZONE_ARROW : ZONE_FACE;
}
