#include "share_table.h"

#include "../module/states.h"

ShareStep NextShareStep(ShareEvent event, int32_t shareState) {
  bool isShared = shareState == SHARED;
  switch (event) {
    case FACE_CLICK:
      return isShared ? ShareStep{SHARED, TOVANA_NOTIFY_STOP_SHARING, false}
                      : ShareStep{SHARED, TOVANA_NOTIFY_START_WINDOW, true};
    case FACE_CLICK_FROM_CHILD:
      return isShared ? ShareStep{SHARED, TOVANA_NOTIFY_STOP_SHARING, true}
                      : ShareStep{SHARED, TOVANA_NOTIFY_START_WINDOW, true};
    case TOGGLE_COMMAND:
    default:
      return isShared ? ShareStep{NOT_SHARED, TOVANA_NOTIFY_STOP_WINDOW, true}
                      : ShareStep{SHARED, TOVANA_NOTIFY_START_WINDOW, true};
  }
}
