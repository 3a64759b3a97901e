// A user action's share step, carried out on a window: the one path by which
// a click or a menu command changes a window's share state.
#include "../host/host.h"
#include "../module/module.h"
#include "button_parts.h"

struct Advance {
  ShareEvent event;
  ShareStep step;
};

// Under the registry's lock: the step is read and stored in one go.
static void Step(SubclassData* entry, void* advance) {
  Advance* a = static_cast<Advance*>(advance);
  a->step = NextShareStep(a->event, entry->shareState);
  entry->shareState = a->step.shareState;
}

// The state is stored before the host is told; a window that has no entry
// (any more) is left alone.
void ApplyShareStep(HWND window, ShareEvent event) {
  Advance a = {event, {}};
  if (!ChangeSubclassData(HandleValue(window), Step, &a, nullptr)) return;
  SendNotification(a.step.notification, a.step.carriesWindow ? window : nullptr);
}
