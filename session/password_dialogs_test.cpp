/*
 * Drives the two password dialogs as a user would and checks what reached the test Dispatcher.
 * DialogBox does not return until its dialog ends, so each test queues its typing and clicks as
 * idle callbacks first and then calls Run. The callbacks act in the order queued, each on the
 * dialog with its caption.
 */
#include "session/password_dialogs.h"

#include <gtest/gtest.h>

#include <memory>

#include "session/session_fixture_test.h"

namespace {

using Strings = std::vector<std::string>;

class PasswordDialogs : public SessionFixture {
 protected:
  // Fills the dialog with that caption and presses OK.
  static void FillAndOk(const char* caption, int first, const std::string& a, int second, const std::string& b) {
    // Captures copies of both strings, since the arguments are gone by the time this runs.
    hl::WhenIdle([=] {
      HWND dialog = hl::FindTopWindow(caption);
      ASSERT_NE(dialog, 0) << caption;
      SetWindowText(hl::FindControl(dialog, first), a.c_str());
      SetWindowText(hl::FindControl(dialog, second), b.c_str());
      hl::Click(hl::FindControl(dialog, IDOK));
    });
  }
  // Then Cancel on a dialog still open, unless the run has ended meanwhile.
  static void CancelWhatIsLeft(const char* caption, std::shared_ptr<bool> ended) {
    // Shares the flag by pointer, so a callback that runs late still reads it validly and presses
    // nothing.
    hl::WhenIdle([=] {
      HWND dialog = hl::FindTopWindow(caption);
      if (!*ended && dialog != 0) hl::Click(hl::FindControl(dialog, IDCANCEL));
    });
  }
  static void Run() { DialogBox(instance, "CHANGEPASSWORD", main_window, DLGCHANGEPASSWORD); }
};

TEST_F(PasswordDialogs, AWrongCurrentPasswordKeepsTheDialog) {
  test_dispatcher.users = {{"SMITH", "OLD"}};
  auto ended = std::make_shared<bool>(false);
  // The refusal leaves the dialog open, so the Cancel queued next is what lets Run return.
  FillAndOk("Change Password", IDC_CHANGE_USER, "SMITH", IDC_CHANGE_CURRENT, "WRONG");
  CancelWhatIsLeft("Change Password", ended);
  Run();
  *ended = true;
  EXPECT_EQ(test_dispatcher.changes, Strings{"SMITH/WRONG/WRONG"});  // a check that changes nothing
  EXPECT_EQ(BoxTexts(), Strings{"Incorrect username or password."});
  EXPECT_EQ(test_dispatcher.users["SMITH"], "OLD");
}

TEST_F(PasswordDialogs, TheNewPasswordIsTakenInCapitalsWhenBothAgree) {
  test_dispatcher.users = {{"SMITH", "old"}};
  auto ended = std::make_shared<bool>(false);
  FillAndOk("Change Password", IDC_CHANGE_USER, "SMITH", IDC_CHANGE_CURRENT, "old");
  // Compared as "ABC" and "ABD", so the dialog stays open and the next callback fills it again.
  FillAndOk("New Password", IDC_NEW_PASSWORD, "abc", IDC_VERIFY_PASSWORD, "abd");  // they differ
  FillAndOk("New Password", IDC_NEW_PASSWORD, "abc", IDC_VERIFY_PASSWORD, "ABC");
  CancelWhatIsLeft("New Password", ended);
  CancelWhatIsLeft("Change Password", ended);
  Run();
  *ended = true;
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-11026});
  // Two requests, not three: the differing pair was stopped before the Dispatcher.
  EXPECT_EQ(test_dispatcher.changes, (Strings{"SMITH/old/old", "SMITH/old/ABC"}));
  EXPECT_EQ(test_dispatcher.users["SMITH"], "ABC");
}

}  // namespace
