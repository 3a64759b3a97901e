#include "menu_table.h"

#include "../module/states.h"
#include "../resources/resource.h"

enum : uint32_t { ENABLED = 0, GRAYED = 3 };

MenuItemLook ToggleItemLook(int32_t shareState) {
  return {shareState == SHARED ? IDS_STOP_SHARING_WINDOW : IDS_START_SHARING_WINDOW, ENABLED};
}

MenuItemLook PauseItemLook(int32_t global, int32_t shareState) {
  switch (global) {
    case SHARING_ON: return {IDS_PAUSE_ANNOTATE, shareState == SHARED ? ENABLED : GRAYED};
    case SHARING_PAUSED: return {IDS_RESUME_SHARING, ENABLED};
    case SHARING_OFF: return {IDS_PAUSE_ANNOTATE, GRAYED};
    default: return {0, ENABLED};
  }
}

uint32_t PauseResumeNotification(int32_t global) {
  if (global == SHARING_ON) return TOVANA_NOTIFY_PAUSE;
  if (global == SHARING_PAUSED) return TOVANA_NOTIFY_RESUME;
  return 0;
}
