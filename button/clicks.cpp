// What a click on the caption button does.
#include "../capture/capture.h"
#include "../host/host.h"
#include "button.h"

// The host may have taken the button away while this thread waited for it
// (unhooked the window inside its notification, or turned sharing off): the
// button is drawn again only if the window still runs WindowProc.
static void RedrawAfterWait(HWND window, const CaptionLayout& layout) {
  if (SendMessageA(window, shared.controlMessage, TOVANA_CTRL_IS_SUBCLASSED, 0)) DrawButton(window, layout);
}

static int32_t SignedLow(LPARAM value) { return static_cast<int16_t>(value & 0xFFFF); }
static int32_t SignedHigh(LPARAM value) { return static_cast<int16_t>((value >> 16) & 0xFFFF); }

LRESULT HandleButton(SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam) {
  Trace("%%%%%%%%%%%%%%%%HandleButton%%%%%%%%%%%%%%%%%%%");
  if (!entry) return 0;
  if (wParam != HTCAPTION) return CallOldProc(entry, message, wParam, lParam);
  CaptionLayout layout;
  if (!ComputeCaptionLayout(WindowOf(entry), &layout)) return CallOldProc(entry, message, wParam, lParam);
  Rect button = ButtonRect(layout);
  int32_t x = SignedLow(lParam), y = SignedHigh(lParam);
  int32_t rx = x - layout.windowOrigin.x, ry = y - layout.windowOrigin.y;
  Trace("**** Absolute X: %d, WindowOrigin.x: %d ButtonPosX: %d, ButtonPosY: %d, Click x,y: %d,%d", x,
        layout.windowOrigin.x, button.left, button.top, rx, ry);
  HWND window = WindowOf(entry);
  switch (ButtonZoneAt(button, rx, ry)) {
    case ZONE_FACE:
      if (message == WM_NCLBUTTONDOWN || message == WM_NCLBUTTONDBLCLK) {
        if (entry->shareState == SHARED) {
          SendNotification(TOVANA_NOTIFY_STOP_SHARING, nullptr);
        } else {
          entry->shareState = SHARED;
          SendNotification(TOVANA_NOTIFY_START_WINDOW, window);
        }
      }
      RedrawAfterWait(window, layout);
      return 0;
    case ZONE_ARROW:
      DrawMenu(layout, window);
      RedrawAfterWait(window, layout);
      return 0;
    default:
      return CallOldProc(entry, message, wParam, lParam);
  }
}

LRESULT HandleButtonForParent(SubclassData* entry, UINT message, WPARAM wParam, LPARAM lParam) {
  Trace("***************HandleButtonForParent**********************");
  if (!entry) return 0;
  WORD low = LOWORD(wParam);
  if (low != WM_LBUTTONDOWN && low != WM_LBUTTONDBLCLK) {
    Trace("+++++Passing the message");
    return CallOldProc(entry, message, wParam, lParam);
  }
  HWND window = WindowOf(entry);
  CaptionLayout layout;
  ButtonZone zone = ZONE_NONE;
  if (ComputeCaptionLayout(window, &layout)) {
    Rect button = ButtonRect(layout);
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
      zone = ButtonZoneAt(button, rx, ry);
    }
  }
  switch (zone) {
    case ZONE_FACE:
      Trace("On button area");
      if (entry->shareState == SHARED) {
        SendNotification(TOVANA_NOTIFY_STOP_SHARING, window);
        return 0;
      }
      entry->shareState = SHARED;
      SendNotification(TOVANA_NOTIFY_START_WINDOW, window);
      RedrawAfterWait(window, layout);
      Trace("------ Handling the message");
      return 0;
    case ZONE_ARROW:
      Trace("On Arrow area");
      DrawButton(window, layout);
      Trace("------ Handling the message");
      return 0;
    default:
      Trace("+++++Passing the message");
      return CallOldProc(entry, message, wParam, lParam);
  }
}
