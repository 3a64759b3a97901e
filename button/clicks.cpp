// What a click on the caption button does.
#include "../module/module.h"
#include "button.h"
#include "button_parts.h"

static int32_t SignedLow(LPARAM value) { return static_cast<int16_t>(value & 0xFFFF); }
static int32_t SignedHigh(LPARAM value) { return static_cast<int16_t>((value >> 16) & 0xFFFF); }

ClickResult HandleButton(const CapturedWindow& captured, UINT message, WPARAM wParam, LPARAM lParam) {
  Trace("%%%%%%%%%%%%%%%%HandleButton%%%%%%%%%%%%%%%%%%%");
  if (wParam != HTCAPTION) return CLICK_PASS;
  CaptionLayout layout;
  if (!ReadCaptionLayout(captured.window, &layout)) return CLICK_PASS;
  ButtonSize size = CurrentButtonSize(layout.dpi);
  Rect button = ButtonRect(layout, size);
  int32_t x = SignedLow(lParam), y = SignedHigh(lParam);
  int32_t rx = x - layout.windowOrigin.x, ry = y - layout.windowOrigin.y;
  Trace("**** Absolute X: %d, WindowOrigin.x: %d ButtonPosX: %d, ButtonPosY: %d, Click x,y: %d,%d", x,
        layout.windowOrigin.x, button.left, button.top, rx, ry);
  switch (ButtonZoneAt(button, size.arrowZone, rx, ry)) {
    case ZONE_FACE:
      if (message == WM_NCLBUTTONDOWN || message == WM_NCLBUTTONDBLCLK) ApplyShareStep(captured.window, FACE_CLICK);
      return CLICK_REDRAW;
    case ZONE_ARROW:
      DrawMenu(captured, layout);
      return CLICK_REDRAW;
    default:
      return CLICK_PASS;
  }
}

// Only for a child's left-button press or double-click.
ClickResult HandleButtonForParent(const CapturedWindow& captured, WPARAM, LPARAM lParam) {
  Trace("***************HandleButtonForParent**********************");
  HWND window = captured.window;
  CaptionLayout layout;
  ButtonZone zone = ZONE_NONE;
  if (ReadCaptionLayout(window, &layout)) {
    ButtonSize size = CurrentButtonSize(layout.dpi);
    Rect button = ButtonRect(layout, size);
    int32_t x = SignedLow(lParam), y = SignedHigh(lParam);
    POINT point = {x, y};
    HWND child = ChildWindowFromPoint(window, point);
    RECT cr;
    if (child && GetWindowRect(child, &cr)) {
      int32_t rx = x + cr.left - layout.windowOrigin.x, ry = y + cr.top - layout.windowOrigin.y;
      Trace("**** For parent: Absolute X: %d, Absolute Y: %d ButtonPosX: %d, ButtonPosY: %d, Click x,y: %d,%d "
            "childWindow: %d,%d, rel: %d,%d",
            x, y, button.left, button.top, rx, ry, cr.left, cr.top, cr.left - layout.windowOrigin.x,
            cr.top - layout.windowOrigin.y);
      zone = ButtonZoneAt(button, size.arrowZone, rx, ry);
    }
  }
  switch (zone) {
    case ZONE_FACE:
      Trace("On button area");
      // A shared window keeps its button as it is: nothing to redraw.
      if (captured.shareState == SHARED) {
        ApplyShareStep(window, FACE_CLICK_FROM_CHILD);
        return CLICK_DONE;
      }
      ApplyShareStep(window, FACE_CLICK_FROM_CHILD);
      // Traced before the button is redrawn, not after: the redraw is
      // WindowProc's, once this handler has returned (the notification may
      // have waited, and only WindowProc may read the window's entry
      // again), so "------ Handling the message" comes before "DrawButton
      // for %x" on this path.
      Trace("------ Handling the message");
      return CLICK_REDRAW;
    case ZONE_ARROW:
      Trace("On Arrow area");
      DrawButton(window, layout, captured.shareState);
      Trace("------ Handling the message");
      return CLICK_DONE;
    default:
      Trace("+++++Passing the message");
      return CLICK_PASS;
  }
}
