// What the button's menu shows and does, as tables; builds without Windows.
#ifndef TOVANA_MENU_TABLE_H
#define TOVANA_MENU_TABLE_H

#include <stdint.h>

struct MenuItemLook {
  int stringId;  // 0: an empty text
  uint32_t state;  // MFS_ENABLED 0 or MFS_GRAYED 3
};

MenuItemLook ToggleItemLook(int32_t shareState);
MenuItemLook PauseItemLook(int32_t globalShareState, int32_t shareState);
// The notification that the pause/resume command sends once the menu is
// gone, for the global state read then; 0 for none.
uint32_t PauseResumeNotification(int32_t globalShareState);

#endif
