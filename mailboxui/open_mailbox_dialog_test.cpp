#include "mailboxui/open_mailbox_dialog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "mailboxui/list_fixture_test.h"
#include "names/logins_fixture_test.h"
#include "shell/dialog_helpers.h"

namespace {

class OpenMailboxDialog : public MailboxListFixture {
 protected:
  // Runs the dialog: the name is typed (or, when empty, nothing) and Open pressed, then the
  // dialog's list is taken and Cancel pressed if the dialog is still there.
  std::vector<std::string> Run(const std::string& typed) {
    std::vector<std::string> offered;
    hl::WhenIdle([&] {
      HWND dialog = hl::FindTopWindow("Open Mailbox");
      ASSERT_NE(dialog, 0);
      offered = hl::ListLines(hl::FindControl(dialog, IDC_MAILBOX_LIST));
      if (!typed.empty()) {
        hl::TypeInto(hl::FindControl(dialog, IDC_MAILBOX_NAME), typed);
        hl::Click(hl::FindControl(dialog, IDOK));
      }
    });
    // When Open ended the dialog, the Cancel is left for a later loop, where it does nothing.
    auto ended = std::make_shared<bool>(false);
    hl::WhenIdle([ended] {
      HWND dialog = hl::FindTopWindow("Open Mailbox");
      if (!*ended && dialog != 0) hl::Click(hl::FindControl(dialog, IDCANCEL));
    });
    DialogBox(instance, "GETMAILBOX", main_window, DLGOPENMBX);
    *ended = true;
    return offered;
  }
};

TEST_F(OpenMailboxDialog, OffersMailboxesAndOpensByPrefix) {
  WriteMailbox("BOB", {{"ANN"}});
  WriteMailbox("ALICE", {});
  std::filesystem::create_directories(Host("PLAIN"));       // no mailbox
  std::filesystem::create_directories(Host("BROKEN0"));     // a damaged control file
  std::ofstream(Host("BROKEN0/MAILBOX.IDX")) << "short";
  EXPECT_EQ(Run("bob"), (std::vector<std::string>{"ALICE", "BOB"}));
  EXPECT_STREQ(current_mailbox_name, "BOB");
  EXPECT_EQ(ListLineCount(), 1);
  EXPECT_EQ(hl::TextOf(main_window), "Corvel Talvo - BOB");

  // bo passes the prefix test against BOB and opens BO, which has no mailbox: an empty list.
  Run("bo");
  EXPECT_STREQ(current_mailbox_name, "BO");
  EXPECT_EQ(ListLineCount(), 0);
  EXPECT_EQ(hl::TextOf(main_window), "Corvel Talvo - BO");
  EXPECT_TRUE(recording_shell::Reports().empty());
  EXPECT_FALSE(std::filesystem::exists(Host("BO0")));
}

TEST_F(OpenMailboxDialog, RefusesUnknownAndOverlongNames) {
  WriteMailbox("BOB", {});
  std::strcpy(current_mailbox_name, "BOB");
  for (const char* typed : {"carol", "BOBBYBOBBYBOBBYBOBBYBOBB"}) {
    recording_shell::Reset();
    Run(typed);
    ASSERT_EQ(recording_shell::Reports().size(), 1u) << typed;
    EXPECT_EQ(recording_shell::Reports()[0].code, -10002);
    EXPECT_STREQ(current_mailbox_name, "BOB") << typed;
  }
  EXPECT_EQ(recording_shell::Reports()[0].extra, "BOBBYBOBBYBOBBYBOBBYBOBB");
}

TEST_F(OpenMailboxDialog, ProtectedOffersOnlyLoginsAndWantsTheWholeName) {
  WriteMailbox("BOBBY", {});
  WriteMailbox("CAROL", {});
  LogInForTest("BOBBY");
  protected_mailboxes = TRUE;
  EXPECT_EQ(Run("BOB"), std::vector<std::string>{"BOBBY"});  // a prefix opens nothing
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-10002});
  EXPECT_STREQ(current_mailbox_name, "");
  Run("carol");  // not offered
  EXPECT_STREQ(current_mailbox_name, "");
  Run("bobby");
  EXPECT_STREQ(current_mailbox_name, "BOBBY");
  ForgetLoginsForTest();
}

}  // namespace
