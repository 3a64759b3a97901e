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

static CaptionLayout LayoutFrom(uint32_t style, const Rect& window, int32_t buttonsWidth, const CaptionMetrics& m) {
  bool thick = (style & STYLE_THICKFRAME) != 0;
  int32_t fx = thick ? m.cxFrame : m.cxDlgFrame;
  int32_t fy = thick ? m.cyFrame : m.cyDlgFrame;
  CaptionLayout l;
  l.windowOrigin = {window.left, window.top};
  l.captionWidth = (window.right - window.left) - fx - buttonsWidth;
  l.captionHeight = m.cyCaption - 1;
  l.captionRect = {fx, fy, fx + l.captionWidth, fy + l.captionHeight};
  return l;
}

CaptionLayout ComputeCaptionLayout(uint32_t style, uint32_t exStyle, const Rect& window, const CaptionMetrics& m) {
  return LayoutFrom(style, window, CaptionButtonsWidth(style, exStyle, m), m);
}

// C++ division truncates toward zero, which is what a caption lower than the
// button needs.
Rect ButtonRect(const CaptionLayout& l, const ButtonSize& size) {
  Rect r;
  r.right = l.captionRect.left + l.captionWidth - size.margin;
  r.left = r.right - size.width;
  r.top = l.captionRect.top + (l.captionHeight - size.height) / 2;
  r.bottom = r.top + size.height;
  return r;
}

Rect ButtonScreenRect(const CaptionLayout& l, const ButtonSize& size) {
  Rect r = ButtonRect(l, size);
  return {r.left + l.windowOrigin.x, r.top + l.windowOrigin.y, r.right + l.windowOrigin.x,
          r.bottom + l.windowOrigin.y};
}

Point MenuAnchor(const CaptionLayout& l, const ButtonSize& size) {
  return {ButtonScreenRect(l, size).left,
          l.windowOrigin.y + l.captionRect.top + (l.captionHeight + size.height) / 2 + 1};
}

ButtonZone ButtonZoneAt(const Rect& b, int32_t x, int32_t y) {
  if (y < b.top || y >= b.bottom || x < b.left || x >= b.right) return ZONE_NONE;
  return x >= b.right - ARROW_ZONE_WIDTH ? ZONE_ARROW : ZONE_FACE;
}

#if defined(_WIN32)
#include "../module/module.h"

static CaptionMetrics CurrentMetrics() {
  CaptionMetrics m;
  m.cxSize = GetSystemMetrics(SM_CXSIZE);
  m.cxFrame = GetSystemMetrics(SM_CXFRAME);
  m.cxDlgFrame = GetSystemMetrics(SM_CXDLGFRAME);
  m.cyFrame = GetSystemMetrics(SM_CYFRAME);
  m.cyDlgFrame = GetSystemMetrics(SM_CYDLGFRAME);
  m.cyCaption = GetSystemMetrics(SM_CYCAPTION);
  return m;
}

// The extended style is read only when no minimize or maximize box decides.
static int32_t CaptionButtonsWidth(uint32_t style, HWND window, const CaptionMetrics& m) {
  bool help = false;
  if (!(style & (STYLE_MINIMIZEBOX | STYLE_MAXIMIZEBOX)))
    help = (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_CONTEXTHELP) != 0;
  return ButtonsWidth(style, help, m);
}

int32_t CaptionButtonsWidth(uint32_t style, HWND window) { return CaptionButtonsWidth(style, window, CurrentMetrics()); }

bool ComputeCaptionLayout(HWND window, CaptionLayout* layout) {
  RECT wr;
  if (!GetWindowRect(window, &wr)) return false;
  uint32_t style = static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE));
  CaptionMetrics m = CurrentMetrics();
  *layout = LayoutFrom(style, {wr.left, wr.top, wr.right, wr.bottom}, CaptionButtonsWidth(style, window, m), m);
  return true;
}

ButtonSize CurrentButtonSize() { return {buttonWidth, buttonHeight, shared.buttonMargin}; }
Rect ButtonRect(const CaptionLayout& layout) { return ButtonRect(layout, CurrentButtonSize()); }
Rect ButtonScreenRect(const CaptionLayout& layout) { return ButtonScreenRect(layout, CurrentButtonSize()); }
Point MenuAnchor(const CaptionLayout& layout) { return MenuAnchor(layout, CurrentButtonSize()); }
#endif
