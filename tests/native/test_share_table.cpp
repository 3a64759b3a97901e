// What each click and the menu's window command do to a window's share state
// and which notification they send: the one table the click and menu code
// both follow.
#include <gtest/gtest.h>

#include "../../button/share_table.h"
#include "tovanahook.h"

namespace {

TEST(ShareTable, EveryEventFromEveryWindowState) {
  const struct {
    const char* name;
    ShareEvent event;
    int32_t before;
    int32_t after;
    uint32_t code;
    bool carriesWindow;
  } cases[] = {
      // A face click starts this window, or asks the host to stop sharing
      // (the window stays shared; the host decides).
      {"face, not shared", FACE_CLICK, TOVANA_NOT_SHARED, TOVANA_SHARED, TOVANA_NOTIFY_START_WINDOW, true},
      {"face, shared", FACE_CLICK, TOVANA_SHARED, TOVANA_SHARED, TOVANA_NOTIFY_STOP_SHARING, false},
      // Reported through a child: the stop request names the window.
      {"child, not shared", FACE_CLICK_FROM_CHILD, TOVANA_NOT_SHARED, TOVANA_SHARED, TOVANA_NOTIFY_START_WINDOW, true},
      {"child, shared", FACE_CLICK_FROM_CHILD, TOVANA_SHARED, TOVANA_SHARED, TOVANA_NOTIFY_STOP_SHARING, true},
      // The menu's command toggles the window itself.
      {"toggle, not shared", TOGGLE_COMMAND, TOVANA_NOT_SHARED, TOVANA_SHARED, TOVANA_NOTIFY_START_WINDOW, true},
      {"toggle, shared", TOGGLE_COMMAND, TOVANA_SHARED, TOVANA_NOT_SHARED, TOVANA_NOTIFY_STOP_WINDOW, true},
  };
  for (const auto& c : cases) {
    ShareStep step = NextShareStep(c.event, c.before);
    EXPECT_EQ(c.after, step.shareState) << c.name;
    EXPECT_EQ(c.code, step.notification) << c.name;
    EXPECT_EQ(c.carriesWindow, step.carriesWindow) << c.name;
  }
}

// Only SHARED counts as shared: any other value a window could hold behaves
// as not shared, and a toggle then shares it.
TEST(ShareTable, UnknownStateCountsAsNotShared) {
  for (int32_t state : {-1, 2, 7}) {
    EXPECT_EQ(TOVANA_NOTIFY_START_WINDOW, NextShareStep(FACE_CLICK, state).notification) << state;
    EXPECT_EQ(TOVANA_SHARED, NextShareStep(TOGGLE_COMMAND, state).shareState) << state;
  }
}

}  // namespace
