// A user action's share step, carried out on a window: the one path by which
// a click or a menu command changes a window's share state.
#include "../host/host.h"
#include "../module/module.h"
#include "button_parts.h"

// The state is stored before the host is told.
void ApplyShareStep(SubclassData* entry, ShareEvent event) {
  ShareStep step = NextShareStep(event, entry->shareState);
  HWND window = WindowOf(entry);
  entry->shareState = step.shareState;
  SendNotification(step.notification, step.carriesWindow ? window : nullptr);
}
