// The caption geometry over plain values.
#include "geometry.h"

int32_t ScaleToDpi(int32_t value, int32_t dpi) {
  int64_t product = int64_t(value) * dpi;
  int64_t half = product < 0 ? -BASE_DPI / 2 : BASE_DPI / 2;
  return int32_t((product + half) / BASE_DPI);
}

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

// The system menu's icon takes one caption button's width at the left end of
// the caption: measured under Wine at 96 to 192 DPI, the title bar answers
// HTSYSMENU from the frame's inner edge for exactly SM_CXSIZE columns, and
// only for windows with a system menu.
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
  layout.iconWidth = (style & STYLE_SYSMENU) ? m.cxSize : 0;
  layout.dpi = m.dpi;
  return layout;
}

int32_t MeasuredButtonWidth(int32_t textWidth, int32_t dpi) { return textWidth + ScaleToDpi(TEXT_ROOM, dpi); }

ButtonSize ScaledButtonSize(int32_t dpi, int32_t measuredWidth, int32_t margin) {
  ButtonSize size;
  size.width = measuredWidth > 0 ? measuredWidth : ScaleToDpi(UNMEASURED_BUTTON_WIDTH, dpi);
  size.height = ScaleToDpi(BUTTON_HEIGHT, dpi);
  size.margin = ScaleToDpi(margin, dpi);
  size.arrowZone = ScaleToDpi(ARROW_ZONE_WIDTH, dpi);
  size.textIndent = ScaleToDpi(TEXT_INDENT, dpi);
  size.textRaise = ScaleToDpi(TEXT_RAISE, dpi);
  return size;
}

// The caption strip keeps its height, so that the button and its caption
// are laid out inside it exactly as on the frame, and is centred in the
// buttons' band.
CaptionLayout CompositorCaptionLayout(const CaptionLayout& classic, const Rect& buttonBounds) {
  CaptionLayout layout = classic;
  int32_t top = buttonBounds.top + ((buttonBounds.bottom - buttonBounds.top) - classic.captionHeight) / 2;
  layout.captionWidth = buttonBounds.left - classic.captionRect.left;
  layout.captionRect = {classic.captionRect.left, top, buttonBounds.left, top + classic.captionHeight};
  return layout;
}

CaptionLayout LayoutAtButtonOrigin(const CaptionLayout& layout, const ButtonSize& size) {
  Rect b = ButtonRect(layout, size);
  CaptionLayout moved = layout;
  moved.captionRect = {layout.captionRect.left - b.left, layout.captionRect.top - b.top,
                       layout.captionRect.right - b.left, layout.captionRect.bottom - b.top};
  moved.windowOrigin = {layout.windowOrigin.x + b.left, layout.windowOrigin.y + b.top};
  return moved;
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

Rect ButtonTextRect(const CaptionLayout& layout, const ButtonSize& size, int32_t arrowWidth) {
  Rect b = ButtonRect(layout, size);
  int32_t d = (layout.captionHeight - size.height) / 2;
  return {b.left + size.textIndent, layout.captionRect.top + d - size.textRaise, b.right - arrowWidth,
          layout.captionRect.bottom - d - size.textRaise};
}

// The button takes only clicks that the title bar hit-tests as HTCAPTION,
// which starts right of the system-menu icon (iconWidth, measured as above):
// a button reaching over the icon or the frame would be drawn where its
// clicks never arrive. So the narrowest caption holding one is the icon,
// the margin, the button and the margin before the system's buttons.
bool ButtonFits(const CaptionLayout& layout, const ButtonSize& size) {
  Rect b = ButtonRect(layout, size);
  return int64_t(b.left) >= int64_t(layout.captionRect.left) + layout.iconWidth + size.margin;
}

ButtonZone ButtonZoneAt(const Rect& b, int32_t arrowZone, int32_t x, int32_t y) {
  if (y < b.top || y >= b.bottom || x < b.left || x >= b.right) return ZONE_NONE;
  return int64_t(x) >= int64_t(b.right) - arrowZone ? ZONE_ARROW : ZONE_FACE;
}

ButtonZone ButtonZoneAt(const Rect& b, int32_t x, int32_t y) { return ButtonZoneAt(b, ARROW_ZONE_WIDTH, x, y); }
