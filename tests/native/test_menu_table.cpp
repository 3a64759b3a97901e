// What the two rewritten menu items show, and what pause/resume sends.
#include <gtest/gtest.h>

#include "../../button/menu_table.h"
#include "tovanahook.h"
#include "../../resources/resource.h"

namespace {

// The resource ids and codes the tables refer to, as the string table and
// the host know them.
TEST(MenuTable, IdsAndCodesHaveTheirPublishedValues) {
  EXPECT_EQ(300, IDS_PAUSE_ANNOTATE);
  EXPECT_EQ(301, IDS_RESUME_SHARING);
  EXPECT_EQ(302, IDS_STOP_SHARING_WINDOW);
  EXPECT_EQ(303, IDS_START_SHARING_WINDOW);
  EXPECT_EQ(4, TOVANA_NOTIFY_PAUSE);
  EXPECT_EQ(5, TOVANA_NOTIFY_RESUME);
}

const uint32_t ENABLED = 0, GRAYED = 3;

TEST(MenuTable, ToggleItemFollowsTheWindowState) {
  MenuItemLook notShared = ToggleItemLook(TOVANA_NOT_SHARED);
  EXPECT_EQ(IDS_START_SHARING_WINDOW, notShared.stringId);
  EXPECT_EQ(ENABLED, notShared.state);
  MenuItemLook shared = ToggleItemLook(TOVANA_SHARED);
  EXPECT_EQ(IDS_STOP_SHARING_WINDOW, shared.stringId);
  EXPECT_EQ(ENABLED, shared.state);
}

TEST(MenuTable, PauseItemForEveryGlobalAndWindowState) {
  const struct {
    int32_t global, window;
    int stringId;
    uint32_t state;
  } cases[] = {
      {0, 0, IDS_PAUSE_ANNOTATE, GRAYED},   {0, 1, IDS_PAUSE_ANNOTATE, GRAYED},
      {1, 0, IDS_PAUSE_ANNOTATE, GRAYED},   {1, 1, IDS_PAUSE_ANNOTATE, ENABLED},
      {2, 0, IDS_RESUME_SHARING, ENABLED},  {2, 1, IDS_RESUME_SHARING, ENABLED},
      {5, 0, 0, ENABLED},                   {5, 1, 0, ENABLED},
      {-1, 0, 0, ENABLED},                  {-1, 1, 0, ENABLED},
  };
  for (const auto& c : cases) {
    MenuItemLook look = PauseItemLook(c.global, c.window);
    EXPECT_EQ(c.stringId, look.stringId) << "global " << c.global << ", window " << c.window;
    EXPECT_EQ(c.state, look.state) << "global " << c.global << ", window " << c.window;
  }
}

TEST(MenuTable, PauseResumeSendsAfterTheStateReadAtTheEnd) {
  const struct {
    int32_t global;
    uint32_t code;
  } cases[] = {{0, 0}, {1, TOVANA_NOTIFY_PAUSE}, {2, TOVANA_NOTIFY_RESUME}, {3, 0}, {5, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.code, PauseResumeNotification(c.global)) << "global " << c.global;
}

}  // namespace
