#include "geometry_check.h"

#include <stdio.h>

#include "../../button/geometry.h"

namespace {

uint32_t Word(const uint8_t* data, size_t size, size_t index) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) {
    size_t at = index * 4 + k;
    if (at < size) v |= uint32_t(data[at]) << (8 * k);
  }
  return v;
}

// Keeps the sign and leaves every value up to the limit as it is, so an
// input of small numbers reads as those numbers.
int32_t Bounded(uint32_t raw) { return int32_t(int64_t(int32_t(raw)) % (int64_t(GEOMETRY_LIMIT) + 1)); }

// Truncating division of a by 2, checked without dividing: |2q| <= |a| < |2q| + 2
// and q is 0 or has the sign of a.
bool IsHalfTowardZero(int64_t q, int64_t a) {
  int64_t aa = a < 0 ? -a : a, qq = q < 0 ? -q : q;
  if (!(2 * qq <= aa && aa < 2 * qq + 2)) return false;
  return q == 0 || (q < 0) == (a < 0);
}

ButtonZone ExpectedZone(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t x, int64_t y) {
  if (x < left || x >= right || y < top || y >= bottom) return ZONE_NONE;
  return x >= right - ARROW_ZONE_WIDTH ? ZONE_ARROW : ZONE_FACE;
}

bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

std::string CheckGeometryInput(const uint8_t* data, size_t size) {
  size_t i = 0;
  uint32_t style = Word(data, size, i++);
  uint32_t exStyle = Word(data, size, i++);
  Rect window;
  window.left = Bounded(Word(data, size, i++));
  window.top = Bounded(Word(data, size, i++));
  window.right = Bounded(Word(data, size, i++));
  window.bottom = Bounded(Word(data, size, i++));
  CaptionMetrics m;
  m.cxSize = Bounded(Word(data, size, i++));
  m.cxFrame = Bounded(Word(data, size, i++));
  m.cxDlgFrame = Bounded(Word(data, size, i++));
  m.cyFrame = Bounded(Word(data, size, i++));
  m.cyDlgFrame = Bounded(Word(data, size, i++));
  m.cyCaption = Bounded(Word(data, size, i++));
  ButtonSize button;
  button.width = Bounded(Word(data, size, i++));
  button.height = Bounded(Word(data, size, i++));
  button.margin = Bounded(Word(data, size, i++));
  int32_t probeX[2], probeY[2];
  for (int k = 0; k < 2; ++k) {
    probeX[k] = Bounded(Word(data, size, i++));
    probeY[k] = Bounded(Word(data, size, i++));
  }

  char inputs[400];
  snprintf(inputs, sizeof inputs,
           " [style 0x%08X ex 0x%08X window (%d,%d)-(%d,%d) metrics cxSize %d cxFrame %d cxDlgFrame %d cyFrame %d "
           "cyDlgFrame %d cyCaption %d button %dx%d margin %d]",
           style, exStyle, window.left, window.top, window.right, window.bottom, m.cxSize, m.cxFrame, m.cxDlgFrame,
           m.cyFrame, m.cyDlgFrame, m.cyCaption, button.width, button.height, button.margin);
  auto fail = [&](const std::string& what) { return what + inputs; };

  bool thick = (style & STYLE_THICKFRAME) != 0;
  int64_t fx = thick ? m.cxFrame : m.cxDlgFrame, fy = thick ? m.cyFrame : m.cyDlgFrame;
  int64_t s = m.cxSize;
  int64_t reserved = fx + 2 + ((style & STYLE_SYSMENU) ? s : 0);
  if (style & (STYLE_MINIMIZEBOX | STYLE_MAXIMIZEBOX))
    reserved += 2 * s - 2;
  else if (exStyle & EXSTYLE_CONTEXTHELP)
    reserved += s;
  int32_t got = CaptionButtonsWidth(style, exStyle, m);
  if (got != reserved) return fail("CaptionButtonsWidth " + std::to_string(got) + ", expected " + std::to_string(reserved));

  CaptionLayout l = ComputeCaptionLayout(style, exStyle, window, m);
  int64_t width = int64_t(window.right) - window.left;
  int64_t cw = width - fx - reserved, ch = int64_t(m.cyCaption) - 1;
  if (l.captionWidth != cw) return fail("captionWidth " + std::to_string(l.captionWidth) + ", expected " + std::to_string(cw));
  if (l.captionHeight != ch) return fail("captionHeight " + std::to_string(l.captionHeight));
  if (l.windowOrigin.x != window.left || l.windowOrigin.y != window.top) return fail("windowOrigin is not the window's corner");
  const Rect& c = l.captionRect;
  if (c.left != fx || c.top != fy) return fail("captionRect does not start at the frame");
  if (int64_t(c.right) - c.left != l.captionWidth) return fail("captionRect width is not captionWidth");
  if (int64_t(c.bottom) - c.top != l.captionHeight) return fail("captionRect height is not captionHeight");
  if (c.right != width - reserved) return fail("captionRect.right is not the window width less the reserved width");

  Rect b = ButtonRect(l, button);
  if (int64_t(b.right) - b.left != button.width) return fail("ButtonRect width is not the button width");
  if (int64_t(b.bottom) - b.top != button.height) return fail("ButtonRect height is not the button height");
  if (b.right != int64_t(c.right) - button.margin) return fail("ButtonRect.right is not captionRect.right less the margin");
  if (!IsHalfTowardZero(int64_t(b.top) - c.top, ch - button.height))
    return fail("ButtonRect.top offset " + std::to_string(int64_t(b.top) - c.top) + " is not (captionHeight - height) / 2");

  Rect sr = ButtonScreenRect(l, button);
  if (sr.left != int64_t(b.left) + window.left || sr.right != int64_t(b.right) + window.left ||
      sr.top != int64_t(b.top) + window.top || sr.bottom != int64_t(b.bottom) + window.top)
    return fail("ButtonScreenRect is not ButtonRect moved by the window origin");

  Point anchor = MenuAnchor(l, button);
  if (anchor.x != sr.left) return fail("MenuAnchor.x is not the button's screen left edge");
  if (!IsHalfTowardZero(int64_t(anchor.y) - 1 - window.top - c.top, ch + button.height))
    return fail("MenuAnchor.y " + std::to_string(anchor.y) + " is not one row below the middle of caption and button");
  if (button.height >= 0 && ch >= button.height && anchor.y != int64_t(sr.bottom) + 1)
    return fail("MenuAnchor.y is not one row below the button");

  // Window-coordinate probes on every zone edge, then the input's own
  // points taken as screen clicks the way the click handler reads them.
  const int64_t xs[] = {int64_t(b.left) - 1, b.left, int64_t(b.right) - 21, int64_t(b.right) - 20, int64_t(b.right) - 1, b.right};
  const int64_t ys[] = {int64_t(b.top) - 1, b.top, int64_t(b.bottom) - 1, b.bottom};
  for (int64_t x : xs)
    for (int64_t y : ys) {
      if (!FitsInt32(x) || !FitsInt32(y)) continue;
      ButtonZone zone = ButtonZoneAt(b, int32_t(x), int32_t(y));
      if (zone != ExpectedZone(b.left, b.top, b.right, b.bottom, x, y))
        return fail("ButtonZoneAt(" + std::to_string(x) + "," + std::to_string(y) + ") = " + std::to_string(zone));
    }
  for (int k = 0; k < 2; ++k) {
    int64_t rx = int64_t(probeX[k]) - window.left, ry = int64_t(probeY[k]) - window.top;
    ButtonZone zone = ButtonZoneAt(b, int32_t(rx), int32_t(ry));
    if (zone != ExpectedZone(sr.left, sr.top, sr.right, sr.bottom, probeX[k], probeY[k]))
      return fail("screen click (" + std::to_string(probeX[k]) + "," + std::to_string(probeY[k]) + ") in zone " +
                  std::to_string(zone) + ", the screen rectangle says otherwise");
  }
  return "";
}
