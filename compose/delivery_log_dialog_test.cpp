/*
 * Runs the real dialog on the headless driver over a log of four entries with severities 3, 5, 8
 * and 3, and compares the list's lines at successive display levels. The user's part is a callback
 * queued before the modal call, which notes the lines, presses More and finally closes the dialog.
 * The log and error_level are program globals, so the fixture sets up the first and restores both.
 */
#include "compose/delivery_log_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "compose/delivery_log.h"
#include "config/settings.h"
#include "platform/headless/driver.h"
#include "platform/kernel/resources.h"
#include "resources/talvo_resources.h"
#include "shell/block_memory.h"
#include "shell/shell_state.h"

namespace {

using platform::headless::Click;
using platform::headless::FindControl;
using platform::headless::ListLines;
using Lines = std::vector<std::string>;

class DeliveryLogDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(30);  // a dialog that never ends fails the test instead of hanging it
    platform::headless::Install();
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    ASSERT_EQ(ClearDeliveryLog(), 0);  // frees what an earlier test left
    AddLogEntry("ZED: Not found.", SEVERITY_FAILURE);
    AddLogEntry("BOB: Alternate route found.", SEVERITY_NOTICE);
    AddLogEntry("ALICE: Delivery ended.", SEVERITY_PROGRESS);
    AddLogEntry("ANNA: No route.", SEVERITY_FAILURE);
  }
  void TearDown() override {
    // The log lives for the program; the test gives its blocks back.
    FreeBlock(&delivery_log.texts);
    FreeBlock(&delivery_log.severities);
    delivery_log = DeliveryLog{};
    // Back to 3, the level at which the first test expects its dialog to open.
    error_level = 3;
    alarm(0);
  }

  // Runs the dialog; `steps` is what the user does inside it, each step followed by the
  // list's lines.
  std::vector<Lines> Run(const std::vector<int>& more_presses) {
    std::vector<Lines> seen;
    // Must be queued before ShowDeliveryLog, which is modal and returns only once this callback
    // has clicked OK.
    platform::headless::WhenIdle([&] {
      HWND dialog = GetActiveWindow();
      HWND list = FindControl(dialog, kEventListId);
      seen.push_back(ListLines(list));
      for (int presses : more_presses) {
        // Sent as the command itself, so the presses beyond level 10 reach the dialog procedure
        // too.
        for (int i = 0; i < presses; ++i) SendMessage(dialog, WM_COMMAND, kEventMoreId, 0);
        seen.push_back(ListLines(list));
      }
      Click(FindControl(dialog, IDOK));
    });
    EXPECT_EQ(ShowDeliveryLog(0), IDOK);
    return seen;
  }
};

TEST_F(DeliveryLogDialogTest, MoreRevealsLessSeriousLinesUpToLevelTen) {
  // Starting from 3, the steps reach levels 4, 5, 8 and 10; the last five presses stay at 10. With
  // the lines noted at opening that makes six results.
  const std::vector<Lines> seen = Run({1, 1, 3, 2, 5});
  ASSERT_EQ(seen.size(), 6u);
  const Lines failures = {"ANNA: No route.", "ZED: Not found."};  // sorted, not in logged order
  const Lines with_notices = {"ANNA: No route.", "BOB: Alternate route found.", "ZED: Not found."};
  const Lines everything = {"ALICE: Delivery ended.", "ANNA: No route.", "BOB: Alternate route found.",
                            "ZED: Not found."};
  EXPECT_EQ(seen[0], failures) << "level 3";
  EXPECT_EQ(seen[1], failures) << "level 4";
  EXPECT_EQ(seen[2], with_notices) << "level 5";
  EXPECT_EQ(seen[3], everything) << "level 8";
  EXPECT_EQ(seen[4], everything) << "level 10 after seven presses";
  EXPECT_EQ(seen[5], everything) << "further presses change nothing";
}

TEST_F(DeliveryLogDialogTest, OpensAtErrorLevel) {
  error_level = 8;
  const std::vector<Lines> seen = Run({});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].size(), 4u);
}

}  // namespace
