// The arrow's popup menu: loaded per opening, two items rewritten from the
// window's and the host's state, the choice turned into a notification.
#include "../host/host.h"
#include "../module/module.h"
#include "../resources/resource.h"
#include "button_parts.h"
#include "menu_table.h"
#include "texts.h"


static void SetItem(HMENU popup, UINT command, const MenuItemLook& look, WCHAR* buffer) {
  if (look.stringId) LoadStringW(moduleInstance, look.stringId, buffer, BUTTON_TEXT_CHARS);
  MENUITEMINFOW item = {};
  item.cbSize = sizeof item;
  item.fMask = MIIM_STATE | MIIM_TYPE | MIIM_DATA;
  item.fState = look.state;
  item.dwTypeData = buffer;
  SetMenuItemInfoW(popup, command, FALSE, &item);
}
static_assert(sizeof(MENUITEMINFOW) == (sizeof(void*) == 4 ? 48 : 80), "menu item record");

void DrawMenu(const CapturedWindow& captured, const CaptionLayout& layout) {
  Trace("Draw Menu");
  HWND window = captured.window;
  HMENU menu = LoadMenuW(moduleInstance, MAKEINTRESOURCEW(IDR_BUTTON_MENU));
  HMENU popup = GetSubMenu(menu, 0);
  WCHAR toggleText[BUTTON_TEXT_CHARS] = {0};
  WCHAR pauseText[BUTTON_TEXT_CHARS] = {0};
  SetItem(popup, CMD_TOGGLE_WINDOW, ToggleItemLook(captured.shareState), toggleText);
  SetItem(popup, CMD_PAUSE_RESUME, PauseItemLook(shared.globalShareState, captured.shareState), pauseText);
  Trace("Opening up the hook menu");
  Point at = MenuAnchor(layout);
  int choice = TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD,
                              at.x, at.y, 0, window, nullptr);
  Trace("pop up menu choice: %d", choice);
  switch (choice) {
    case CMD_HELP: SendNotification(TOVANA_NOTIFY_HELP, window); break;
    case CMD_STOP_SCREEN_SHARING: SendNotification(TOVANA_NOTIFY_STOP_SHARING, nullptr); break;
    case CMD_CHOOSE_WINDOW: SendNotification(TOVANA_NOTIFY_CHOOSE_WINDOW, window); break;
    case CMD_TOGGLE_WINDOW: {
      // The menu's modal loop ran this thread's messages: the window may be
      // gone and its entry given to another window since; the step finds
      // the window's state by its handle, or none.
      ApplyShareStep(window, TOGGLE_COMMAND);
      break;
    }
    default: break;
  }
  if (menu) DestroyMenu(menu);
  if (choice == CMD_PAUSE_RESUME) {
    DWORD code = PauseResumeNotification(shared.globalShareState);
    if (code) SendNotification(code, window);
  }
}
