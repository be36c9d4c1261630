/*
 * Drives the alert through ShowMailAlert and window messages, and reads the outcome from the
 * dialog's fields, the host title, the focus and the filter slots. The fixture gives each test a
 * focused main window and a delay of 0, so a countdown runs only where a test sets one. While
 * alert_window is not 0, ShowMailAlert only counts the message, so TearDown closes an alert that a
 * test leaves open.
 */
#include "incoming/mail_alert.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "platform/headless/driver.h"
#include "platform/user/automation.h"
#include "resources/talvo_resources.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"

namespace {

namespace hl = platform::headless;

class MailAlert : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    // The templates are registered under the same instance that ShowMailAlert hands to
    // CreateDialog.
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    InitMessageFilter(filter_registry, kFilterSlots);
    main_window = CreateWindow("STATIC", "Corvel Talvo - BOB", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 400, 0,
                               0, instance, nullptr);
    // FocusOwner walks up from the focus, so the main window becomes the alert's owner and gets
    // the focus back on closing.
    SetFocus(main_window);
    popup_delay = 0;
  }
  void TearDown() override {
    // Closed while the main window still exists, because CloseAlert passes the focus to it.
    if (alert_window != 0) SendMessage(alert_window, WM_COMMAND, IDC_ALERT_OK, 0);
    DestroyWindow(main_window);
    main_window = 0;
  }
  static std::string Text(int id) {
    char text[80] = "";
    GetDlgItemText(alert_window, id, text, sizeof text);
    return text;
  }
};

TEST_F(MailAlert, ShowsTheFirstMessageCutToItsFieldsAndCountsTheRestOverEveryAlert) {
  // The counter lives as long as the process, so earlier tests may have raised it; the checks
  // count from here.
  const WORD before = additional_messages;
  ShowMailAlert("BOB", "A SENDER WITH A NAME OF 30 BYTES", "A subject that goes on past thirty bytes", 4, "BOB");
  ASSERT_NE(alert_window, 0);
  EXPECT_EQ(Text(IDC_ALERT_TO), "BOB");
  EXPECT_EQ(Text(IDC_ALERT_FROM), "A SENDER WITH A NAME OF");  // 23 characters
  EXPECT_EQ(Text(IDC_ALERT_SUBJECT), "A subject that goes on past t");  // 29
  EXPECT_EQ(Text(IDC_ALERT_MORE), "");
  EXPECT_EQ(platform::user::HostTitle(), "Talvo: 1 new message");

  ShowMailAlert("BOB", "CAROL", "Later", 5, "BOB");
  EXPECT_EQ(Text(IDC_ALERT_MORE), "Additional Messages Received: " + std::to_string(before + 1));
  EXPECT_EQ(Text(IDC_ALERT_SUBJECT), "A subject that goes on past t") << "the first message stays";
  EXPECT_EQ(platform::user::HostTitle(), "Talvo: 2 new messages");

  SendMessage(alert_window, WM_COMMAND, IDC_ALERT_OK, 0);
  EXPECT_EQ(alert_window, 0);
  EXPECT_EQ(platform::user::HostTitle(), "Corvel Talvo - BOB");
  EXPECT_EQ(GetFocus(), main_window) << "the keyboard goes back to the main window";

  // The counter is never reset: the next alert's extra message continues it.
  ShowMailAlert("BOB", "DAVE", "Again", 6, "BOB");
  // The counter already stands at before + 1, but a new dialog leaves this field blank until
  // WM_ALERT_ANOTHER arrives.
  EXPECT_EQ(Text(IDC_ALERT_MORE), "");
  ShowMailAlert("BOB", "ERIN", "Again too", 7, "BOB");
  EXPECT_EQ(Text(IDC_ALERT_MORE), "Additional Messages Received: " + std::to_string(before + 2));
}

TEST_F(MailAlert, PopupDelayClosesTheAlertAfterItsSecondsAndZeroKeepsIt) {
  popup_delay = 2;
  ShowMailAlert("BOB", "ANN", "Timed", 0, "BOB");
  ASSERT_NE(alert_window, 0);
  // Kept because ForgetAlert sets alert_window to 0, and the handle is still needed for IsWindow.
  const HWND alert = alert_window;
  // Sent by hand, so no real second has to pass: the countdown goes from 2 to 1 here and closes
  // the alert at 0 on the next tick.
  SendMessage(alert, WM_TIMER, static_cast<WPARAM>(alert), 0);
  EXPECT_EQ(alert_window, alert) << "one second of two";
  SendMessage(alert, WM_TIMER, static_cast<WPARAM>(alert), 0);
  EXPECT_EQ(alert_window, 0);
  EXPECT_FALSE(IsWindow(alert));

  // The real timer does the same.
  popup_delay = 1;
  ShowMailAlert("BOB", "ANN", "Timed", 0, "BOB");
  EXPECT_TRUE(hl::RunUntil([] { return alert_window == 0; }, 5000));

  popup_delay = 0;
  ShowMailAlert("BOB", "ANN", "Stays", 0, "BOB");
  // With the countdown at 0 the handler skips the decrement, so a stray tick neither wraps the
  // WORD to 65535 nor closes the alert.
  SendMessage(alert_window, WM_TIMER, static_cast<WPARAM>(alert_window), 0);
  EXPECT_NE(alert_window, 0) << "POPUP_DELAY 0 keeps the alert";
}

TEST_F(MailAlert, ViewLeavesTheMainWindowEnabledOrDisabledAsItWas) {
  // Disabled is how a modal dialog (the address book, a message being written) holds it; the
  // mailbox of NOBODY does not exist, so View opens no viewer.
  for (const bool disabled : {false, true}) {
    // View disables the main window itself and enables it again only if it was enabled before, so
    // both starting states are needed to show that the old one comes back.
    EnableWindow(main_window, disabled ? FALSE : TRUE);
    ShowMailAlert("BOB", "ANN", "Lunch", 0, "NOBODY");
    ASSERT_NE(alert_window, 0);
    SendMessage(alert_window, WM_COMMAND, IDC_ALERT_VIEW, 0);
    EXPECT_EQ(alert_window, 0);
    EXPECT_EQ(IsWindowEnabled(main_window) == FALSE, disabled) << (disabled ? "disabled" : "enabled");
  }
}

TEST_F(MailAlert, AnAlertThatGoesWithTheMainWindowLeavesTheFilterAndTheTitle) {
  ShowMailAlert("BOB", "ANN", "Shutdown", 0, "BOB");
  const HWND alert = alert_window;
  ASSERT_NE(alert, 0);
  // Destroying the owner destroys the alert too, without CloseAlert; the cleanup then rests on
  // WM_DESTROY reaching ForgetAlert.
  DestroyWindow(main_window);
  main_window = 0;
  EXPECT_EQ(alert_window, 0);
  for (int i = 0; i < kFilterSlots; ++i) EXPECT_NE(filter_registry[i].window, alert) << "slot " << i;
  EXPECT_NE(platform::user::HostTitle(), "Talvo: 1 new message");
}

}  // namespace
