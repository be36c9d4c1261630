/*
 * Drives the envelope, recipients and copies dialogs on the headless display and checks what they
 * show and what they leave in composed_record. Type, Click, Check and Then only queue steps; the
 * Run call at the end opens the dialog, which works through them in order and returns once a step
 * has closed it. Values on screen are therefore captured by steps into local variables and
 * compared after the Run call. Each test must queue a step that ends every dialog it opens.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compose/envelope/copies_dialog.h"
#include "compose/envelope/dialog_fixture_test.h"
#include "compose/envelope/envelope_dialog.h"
#include "compose/envelope/recipients_dialog.h"
#include "platform/kernel/memory.h"
#include "shell/prompt.h"

namespace {

using Lines = std::vector<std::string>;

// The code has four characters, such as "2S--", and the array a fifth place for the NUL.
std::string StatusOf(const MessageRecord& record) {
  char code[5];
  MessageStatusCode(&record, code);
  return code;
}

using Envelope = ComposeDialogs;

TEST_F(Envelope, OneLoginIsTheSenderAndItsListIsHidden) {
  AddNameForTest(Logins, "SMITH");
  // Starts as true, so the false expected below must come from the dialog.
  bool list_visible = true;
  std::string shown;
  Check([&] {
    list_visible = IsWindowVisible(Item(IDC_ENV_FROM_LIST));
    shown = hl::TextOf(Item(IDC_ENV_FROM));
  });
  Type(IDC_ENV_SUBJECT, "Lunch");
  Click(IDOK);
  EXPECT_EQ(RunEnvelopeDialog(0), 1);
  EXPECT_FALSE(list_visible);
  EXPECT_EQ(shown, "SMITH");
  EXPECT_STREQ(composed_record.from_name, "SMITH");
  EXPECT_STREQ(composed_record.subject, "Lunch");
}

TEST_F(Envelope, WithTwoLoginsTheFirstSendsUntilAnotherIsPicked) {
  AddNameForTest(Logins, "ZED");
  AddNameForTest(Logins, "ANN");
  std::string before, after;
  Check([&] { before = hl::TextOf(Item(IDC_ENV_FROM)); });
  Then([] { hl::ClickListLine(Item(IDC_ENV_FROM_LIST), 1); });
  Check([&] { after = hl::TextOf(Item(IDC_ENV_FROM)); });
  Click(IDC_ENV_ADD_FILES);
  EXPECT_EQ(RunEnvelopeDialog(0), 2);
  EXPECT_EQ(before, "ANN");
  EXPECT_EQ(after, "ZED");
  EXPECT_STREQ(composed_record.from_name, "ZED");
}

TEST_F(Envelope, TheSubjectHoldsTwentyNineCharactersAndCancelStoresNothing) {
  AddNameForTest(Logins, "SMITH");
  const std::string long_subject(40, 'x');
  struct Case {
    int button;
    int state;
    const char* subject;
  };
  // The edit field itself takes no more than 29 of the 40 characters, so it shows the cut text in
  // both cases; the button decides only whether that text reaches the record.
  const std::string cut(29, 'x');
  for (const Case& c : {Case{IDOK, 1, cut.c_str()}, Case{IDCANCEL, 0, "Old"}}) {
    // The first case overwrites the subject, so each case begins from "Old".
    std::strcpy(composed_record.subject, "Old");
    std::string field;
    Type(IDC_ENV_SUBJECT, long_subject);
    Check([&] { field = hl::TextOf(Item(IDC_ENV_SUBJECT)); });
    Click(c.button);
    EXPECT_EQ(RunEnvelopeDialog(0), c.state);
    EXPECT_EQ(field, cut);
    EXPECT_STREQ(composed_record.subject, c.subject) << c.button;
  }
}

TEST_F(Envelope, PrintStoresTheSubjectAndOpensThePrintDialogOverTheEnvelope) {
  AddNameForTest(Logins, "SMITH");
  std::string printed_subject;
  Type(IDC_ENV_SUBJECT, "Agenda");
  Click(IDC_ENV_PRINT);
  // Runs while the print dialog is open over the envelope. The subject is read here because
  // Cancel, which ends the envelope later, stores nothing: finding "Agenda" now shows that Print
  // stored it.
  Check([&] {
    HWND print = hl::FindTopWindow("Print Message");
    ASSERT_NE(print, 0u);
    printed_subject = composed_record.subject;
    hl::Click(GetDlgItem(print, IDCANCEL));
  });
  // Once the print dialog is closed the envelope must still be there to receive the Cancel that
  // follows.
  Check([&] { EXPECT_NE(hl::FindTopWindow("Outgoing Mail Envelope"), 0u) << "Print ended the envelope"; });
  Click(IDCANCEL);
  EXPECT_EQ(RunEnvelopeDialog(0), 0);
  EXPECT_EQ(printed_subject, "Agenda");
}

using Recipients = ComposeDialogs;

// The class bits count from 0 and the code's digit from 1, so defaults of 1 show "2---". Priority
// puts "!" in place of the digit, a secured message has S in the second place, and certified shows
// only in its check box, not in the code.
TEST_F(Recipients, TheSettingsGiveTheClassTheBoxesAndTheStatusCode) {
  struct Case {
    WORD defaults;
    BOOL self;
    int radio;
    bool certified;
    const char* status;
  };
  const std::vector<Case> cases = {
      {1, FALSE, IDC_RCP_SECOND_CLASS, false, "2---"},
      {0, TRUE, IDC_RCP_FIRST_CLASS, false, "1---"},
      {2 | MSGF_CERTIFIED, FALSE, IDC_RCP_THIRD_CLASS, true, "3---"},
      {1 | MSGF_PRIORITY, FALSE, IDC_RCP_PRIORITY, false, "!---"},
      {1 | MSGF_SECURE, FALSE, IDC_RCP_SECOND_CLASS, false, "2S--"},
  };
  for (const Case& c : cases) {
    // Flags and the kept copy stay in the record when the dialog closes, so each case begins with
    // a fresh one.
    ReleaseMessageRecord(&composed_record);
    InitMessageRecord(&composed_record);
    message_defaults = c.defaults;
    keep_copy = c.self;
    std::vector<bool> checked;
    std::string screen;
    Check([&] {
      for (int id : {IDC_RCP_FIRST_CLASS, IDC_RCP_SECOND_CLASS, IDC_RCP_THIRD_CLASS, IDC_RCP_PRIORITY, IDC_RCP_BULK,
                     IDC_RCP_CERTIFIED, IDC_RCP_SELF}) {
        checked.push_back(hl::IsChecked(Item(id)));
      }
      screen = hl::ScreenText();
    });
    Click(IDCANCEL);
    EXPECT_EQ(RunRecipientsDialog(0), kRecipientsCancelled);
    // In the order of the ids read above; the fixed false is the bulk box, which no case turns on.
    const std::vector<bool> expected = {c.radio == IDC_RCP_FIRST_CLASS, c.radio == IDC_RCP_SECOND_CLASS,
                                        c.radio == IDC_RCP_THIRD_CLASS, c.radio == IDC_RCP_PRIORITY, false,
                                        c.certified, c.self != FALSE};
    EXPECT_EQ(checked, expected) << c.status;
    EXPECT_EQ(StatusOf(composed_record), c.status);
    EXPECT_NE(screen.find(c.status), std::string::npos) << "box 1400 does not show " << c.status;
    EXPECT_EQ(composed_record.keep_copy, c.self ? 1 : 0);
  }
}

// Third class replaces the priority chosen before it, so the class bits end as 2 with
// MSGF_PRIORITY clear, while bulk and certified are added without touching the class. Cancel
// closes the dialog but these choices remain in the record.
TEST_F(Recipients, PriorityShowsTheMarkAndAClassClearsIt) {
  std::string after_priority, after_third;
  Click(IDC_RCP_PRIORITY);
  Check([&] { after_priority = hl::ScreenText(); });
  Click(IDC_RCP_THIRD_CLASS);
  Check([&] { after_third = hl::ScreenText(); });
  Click(IDC_RCP_BULK);
  Click(IDC_RCP_CERTIFIED);
  Click(IDC_RCP_SELF);
  Click(IDCANCEL);
  EXPECT_EQ(RunRecipientsDialog(0), kRecipientsCancelled);
  EXPECT_NE(after_priority.find("!---"), std::string::npos);
  EXPECT_NE(after_third.find("3---"), std::string::npos);
  EXPECT_EQ(composed_record.flags & (MSGF_CLASS | MSGF_PRIORITY), 2);
  EXPECT_EQ(composed_record.flags & (MSGF_BULK | MSGF_CERTIFIED), MSGF_BULK | MSGF_CERTIFIED);
  EXPECT_EQ(composed_record.keep_copy, 1);
  // The status box has left the filter.
  for (int slot = 0; slot < kFilterSlots; ++slot) EXPECT_NE(filter_registry[slot].free, 0) << slot;
}

TEST_F(Recipients, SecurityAsksForAHiddenPasswordAndAnEmptyAnswerRemovesIt) {
  std::string with, without;
  // One answer for two prompts: the first click gets "secret", which puts S into the code.
  Then([] { recording_shell::QueueAnswer("secret"); });
  Click(IDC_RCP_SECURITY);
  Check([&] { with = hl::ScreenText(); });
  Click(IDC_RCP_SECURITY);  // the queue is empty: the answer is "", as after Cancel
  Check([&] { without = hl::ScreenText(); });
  Click(IDCANCEL);
  EXPECT_EQ(RunRecipientsDialog(0), kRecipientsCancelled);
  EXPECT_NE(with.find("2S--"), std::string::npos);
  EXPECT_NE(without.find("2---"), std::string::npos);
  ASSERT_EQ(recording_shell::Prompts().size(), 2u);
  for (const recording_shell::Prompt& prompt : recording_shell::Prompts()) {
    EXPECT_EQ(prompt.text, kPasswordPrompt);
    EXPECT_EQ(prompt.options, PROMPT_HIDDEN | 16);
  }
  // Removing the password takes the cipher mode and the secure flag with it.
  EXPECT_STREQ(composed_record.password, "");
  EXPECT_EQ(composed_record.cipher_mode, 0);
  EXPECT_EQ(composed_record.flags & MSGF_SECURE, 0);
}

TEST_F(Recipients, SelectedNamesReplaceWhatWasTyped) {
  AddNameForTest(PersonalAddressBook, "BOB");
  AddNameForTest(PublicAddressBook, "ANN");
  AddNameForTest(PersonalLists, "TEAM");
  Lines offered;
  std::string names;
  Check([&] { offered = hl::ListLines(Item(IDC_RCP_LIST)); });
  Type(IDC_RCP_NAMES, "somebody, else");
  Then([] { hl::ClickListLine(Item(IDC_RCP_LIST), 0); });
  Then([] { hl::ClickListLine(Item(IDC_RCP_LIST), 2); });
  Check([&] { names = hl::TextOf(Item(IDC_RCP_NAMES)); });
  Click(IDCANCEL);
  EXPECT_EQ(RunRecipientsDialog(0), kRecipientsCancelled);
  EXPECT_EQ(offered, (Lines{"*TEAM", "ANN", "BOB"}));
  EXPECT_EQ(names, "*TEAM,BOB");
}

TEST_F(Recipients, ReopeningShowsTheKeptCopyThePasswordAndThePrefill) {
  // Kept from an earlier opening of the same composition, with AUTO_SELF off.
  composed_record.keep_copy = 1;
  // The defaults are 1, without MSGF_SECURE, so the S in "2S--" and the flag checked at the end
  // come from this password.
  SetMessagePassword(&composed_record, "KEPT");
  ASSERT_EQ(SetRecordText(&composed_record.recipients, "SMITH"), 0);
  bool self = false;
  std::string names, screen;
  Check([&] {
    self = hl::IsChecked(Item(IDC_RCP_SELF));
    names = hl::TextOf(Item(IDC_RCP_NAMES));
    screen = hl::ScreenText();
  });
  Click(IDCANCEL);
  EXPECT_EQ(RunRecipientsDialog(0), kRecipientsCancelled);
  EXPECT_TRUE(self);
  EXPECT_EQ(names, "SMITH");
  EXPECT_NE(screen.find("2S--"), std::string::npos);
  EXPECT_EQ(composed_record.flags & MSGF_SECURE, MSGF_SECURE);
}

TEST_F(Recipients, NoMemoryForTheToTextKeepsTheDialog) {
  Type(IDC_RCP_NAMES, "BOB");
  // Queued after the typing and directly before Send, so that the allocation that fails is the one
  // for the To text and not one made while the dialog opens.
  Then([] { platform::memory::FailNextAllocations(1); });
  Click(IDOK);
  // The failed Send leaves the dialog open with the error reported, so Cancel has to end it.
  Click(IDCANCEL);
  EXPECT_EQ(RunRecipientsDialog(0), kRecipientsCancelled);
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-500});
  EXPECT_EQ(composed_record.to_list, 0u);
}

TEST_F(Recipients, TheCcListMarksTheStatusCode) {
  AddNameForTest(PersonalAddressBook, "ANN");
  std::string screen;
  // The copies dialog now becomes the active window, so the IDC_CC steps find their controls
  // there; after its Ok the recipients dialog is active again and shows C in the third place of
  // the code.
  Click(IDC_RCP_CC);
  Type(IDC_CC_NAME, "ann");
  Click(IDC_CC_ADD);
  Click(IDC_CC_OK);
  Check([&] { screen = hl::ScreenText(); });
  Click(IDCANCEL);
  EXPECT_EQ(RunRecipientsDialog(0), kRecipientsCancelled);
  EXPECT_EQ(BlockText(composed_record.cc_list), "ANN");
  EXPECT_NE(screen.find("2-C-"), std::string::npos);
}

using Copies = ComposeDialogs;

TEST_F(Copies, NamesAreAddedUpperCasedOnceAndDeleted) {
  AddNameForTest(PersonalAddressBook, "ANNE");
  AddNameForTest(PublicLists, "STAFF");
  Lines offered, after_adds, after_delete;
  std::string chosen;
  int selected = -1;
  Check([&] { offered = hl::ListLines(Item(IDC_CC_NAMES)); });
  Then([] { hl::ClickListLine(Item(IDC_CC_NAMES), 1); });
  Check([&] { chosen = hl::TextOf(Item(IDC_CC_NAME)); });
  Click(IDC_CC_ADD);
  Type(IDC_CC_NAME, "hub:bob");
  Click(IDC_CC_ADD);
  Type(IDC_CC_NAME, "ann");  // a prefix of ANNE: ANNE is selected, ANN not added
  Click(IDC_CC_ADD);
  Check([&] {
    after_adds = hl::ListLines(Item(IDC_CC_LINES));
    const std::vector<int> lines = hl::SelectedLines(Item(IDC_CC_LINES));
    selected = lines.empty() ? -1 : lines[0];
  });
  // Selects HUB:BOB; after the attempt to add ANN the selection was on ANNE, which Delete would
  // have removed.
  Then([] { hl::ClickListLine(Item(IDC_CC_LINES), 1); });
  Click(IDC_CC_DELETE);
  Check([&] { after_delete = hl::ListLines(Item(IDC_CC_LINES)); });
  Click(IDC_CC_OK);
  EXPECT_EQ(RunCopiesDialog(0, kCopiesCc), 1);
  EXPECT_EQ(offered, (Lines{"*STAFF", "ANNE"}));
  EXPECT_EQ(chosen, "ANNE");
  EXPECT_EQ(after_adds, (Lines{"ANNE", "HUB:BOB"}));
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(after_delete, (Lines{"ANNE"}));
  EXPECT_EQ(BlockText(composed_record.cc_list), "ANNE");
  EXPECT_EQ(composed_record.bcc_list, 0u);
}

// Ok stores the lines as shown, joined by commas, so a text can change by being opened and
// confirmed. With compress_routes on, "HUB:A,HUB:B" becomes the single line "HUB:(B,A)"; with it
// off there are two lines. ANN and BOB share no hub, so they stay separate even when it is on.
TEST_F(Copies, ReopenedTextsShowTheirRouteStrings) {
  struct Case {
    const char* text;
    BOOL compress;
    Lines lines;
    const char* stored;  // after Ok
  };
  const std::vector<Case> cases = {
      {"HUB:A,HUB:B", TRUE, {"HUB:(B,A)"}, "HUB:(B,A)"},
      // The route tree keeps the newest name first, so a reopened list comes back reversed.
      {"HUB:A,HUB:B", FALSE, {"HUB:B", "HUB:A"}, "HUB:B,HUB:A"},
      {"ANN,BOB", TRUE, {"BOB", "ANN"}, "BOB,ANN"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetRecordText(&composed_record.bcc_list, c.text), 0);
    compress_routes = c.compress;
    Lines lines;
    std::string label;
    Check([&] {
      lines = hl::ListLines(Item(IDC_CC_LINES));
      label = hl::TextOf(Item(IDC_CC_LABEL));
    });
    Click(IDC_CC_OK);
    EXPECT_EQ(RunCopiesDialog(0, kCopiesBcc), 1);
    EXPECT_EQ(lines, c.lines) << c.text;
    EXPECT_EQ(label, "&Bcc List:");
    EXPECT_EQ(BlockText(composed_record.bcc_list), c.stored) << c.text;
  }
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(Copies, ATextThatDoesNotParseShowsItsErrorOnceAndCancelKeepsIt) {
  const std::string long_name(kCopiesNameLimit, 'A');
  // One text has a parenthesis that is never closed, the other is a single name of 200 letters.
  for (const std::string& text : {std::string("HUB:(A"), long_name}) {
    recording_shell::Reset();
    ASSERT_EQ(SetRecordText(&composed_record.cc_list, text.c_str()), 0);
    // Starts with a line, so an empty result shows that the step read the list.
    Lines lines = {"?"};
    Check([&] { lines = hl::ListLines(Item(IDC_CC_LINES)); });
    Click(IDCANCEL);
    EXPECT_EQ(RunCopiesDialog(0, kCopiesCc), 1);
    EXPECT_TRUE(lines.empty()) << text;
    EXPECT_EQ(recording_shell::Reports().size(), 1u) << text;
    // Cancel matters here: with no lines shown, Ok would release the text that could not be
    // parsed.
    EXPECT_EQ(BlockText(composed_record.cc_list), text);
  }
}

TEST_F(Copies, OkWithNoLinesReleasesTheText) {
  ASSERT_EQ(SetRecordText(&composed_record.cc_list, "ANN"), 0);
  Click(IDC_CC_DELETE);  // one line: emptied whatever is selected
  Click(IDC_CC_OK);
  EXPECT_EQ(RunCopiesDialog(0, kCopiesCc), 1);
  // The handle itself is 0, not a block with an empty text.
  EXPECT_EQ(composed_record.cc_list, 0u);
}

}  // namespace
