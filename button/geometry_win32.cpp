// The caption geometry of a real window: its rectangle, its styles, the
// system metrics and this process's button size.
#include "button_parts.h"
#include "geometry.h"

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

bool ReadCaptionLayout(HWND window, CaptionLayout* layout) {
  RECT wr;
  if (!GetWindowRect(window, &wr)) return false;
  uint32_t style = static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE));
  // The extended style is read only when no minimize or maximize box decides.
  uint32_t exStyle = 0;
  if (!(style & (STYLE_MINIMIZEBOX | STYLE_MAXIMIZEBOX))) exStyle = static_cast<uint32_t>(GetWindowLongA(window, GWL_EXSTYLE));
  *layout = ComputeCaptionLayout(style, exStyle, {wr.left, wr.top, wr.right, wr.bottom}, CurrentMetrics());
  return true;
}

ButtonSize CurrentButtonSize() { return {buttonWidth, buttonHeight, shared.buttonMargin}; }
Rect ButtonRect(const CaptionLayout& layout) { return ButtonRect(layout, CurrentButtonSize()); }
Rect ButtonScreenRect(const CaptionLayout& layout) { return ButtonScreenRect(layout, CurrentButtonSize()); }
Point MenuAnchor(const CaptionLayout& layout) { return MenuAnchor(layout, CurrentButtonSize()); }
