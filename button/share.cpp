// A user action's share step, carried out on a window: the one path by which
// a click or a menu command changes a window's share state.
#include "../host/host.h"
#include "../module/module.h"
#include "button_parts.h"
#include "language.h"

// Handed over at attach, before any window can reach the button, and only
// read after that.
static ShareStore store;

void StartButton(const ShareStore& given) {
  store = given;
  FindUILanguage();
}

bool ReadShareState(HWND window, int32_t* state) { return store.read(window, state); }

struct Advance {
  ShareEvent event;
  ShareStep step;
};

// Under capture's lock: the step is read and stored in one go.
static int32_t Step(int32_t state, void* advance) {
  Advance* a = static_cast<Advance*>(advance);
  a->step = NextShareStep(a->event, state);
  return a->step.shareState;
}

// The state is stored before the host is told; a window that has no entry
// (any more) is left alone.
void ApplyShareStep(HWND window, ShareEvent event) {
  Advance a = {event, {}};
  if (!store.change(window, Step, &a)) return;
  SendNotification(a.step.notification, a.step.carriesWindow ? window : nullptr);
}
