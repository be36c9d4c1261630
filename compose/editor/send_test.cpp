// Sending from the recipients dialog and the editor against the real Dispatcher program: this
// process is CAROL's client, the Dispatcher a child on a post office in a temporary folder;
// the sent streams are read back from the recipients' spools.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compose/delivery_log.h"
#include "compose/editor/message_editor.h"
#include "compose/envelope/dialog_fixture_test.h"
#include "compose/envelope/recipients_dialog.h"
#include "compose/outgoing_message.h"
#include "config/settings.h"
#include "dispatcher/link_processes_test.h"
#include "dispatcher/transfer_channel.h"
#include "mailbox/current_mailbox.h"
#include "mailbox/mail_date.h"
#include "mailbox/stream_layout.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "platform/kernel/resources.h"
#include "resources/talvo_resources.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"
#include "shell/testing/recording_shell.h"
#include "viewer/message_viewer.h"

namespace {

namespace fs = std::filesystem;
using link_testing::Bytes;

// The H record's flags word of a stream.
WORD HeaderFlags(const Bytes& raw) {
  // Walks record by record: the length in each header leads from the end of that header to the
  // next one, and the walk ends when fewer than kStreamHeaderSize bytes are left.
  for (size_t at = 0; at + kStreamHeaderSize <= raw.size();) {
    const StreamHeader header = DecodeStreamHeader(raw.data() + at);
    at += kStreamHeaderSize;
    // The flags word lies at offset 90 of the record's data, so 92 bytes must be present before it
    // is read; a shorter H record is stepped over like any other.
    if (header.tag == 'H' && at + 92 <= raw.size()) return bytes::GetU16(raw.data() + at + 90);
    at += header.length;
  }
  // No usable H record. All bits are set, the class bits among them, so a comparison that expects
  // class 0 fails on such a stream.
  return 0xFFFF;
}

// The length of the first record of kind `tag`, or -1.
long RecordLength(const Bytes& raw, char tag) {
  for (size_t at = 0; at + kStreamHeaderSize <= raw.size();) {
    const StreamHeader header = DecodeStreamHeader(raw.data() + at);
    if (header.tag == tag) return static_cast<long>(header.length);
    at += kStreamHeaderSize + header.length;
  }
  // -1 rather than 0, since a record of length 0 is a possible find.
  return -1;
}

// Prepares the mail folder, the sender CAROL and a composed record with subject and body, then
// starts the Dispatcher with B as the recipient it knows. Tests queue the user's steps first and
// then run the dialog, which carries them out in order. composed_record and message_defaults are
// global, so TearDown puts both back for the next test.
class Sending : public testing::Test, public DialogSteps {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage_.Prepare({"B"}));
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    // Boxes are real (answered through the driver), prompts come from a queue.
    recording_shell::Reset();
    InstallErrorReporter(ShowErrorBox);
    hl::Install();
    hl::SetWatchdog(20000);
    InstallDispatcherChannelIo(DispatcherRead, DispatcherWrite);
    InitMessageFilter(filter_registry, kFilterSlots);
    // The program sees the DOS path; the folder behind it is created on scratch drive C just
    // below.
    std::snprintf(mailbox_directory, sizeof mailbox_directory, "%s", "C:\\MAIL\\");
    fs::create_directories(drives_.c() / "MAIL");
    std::snprintf(current_mailbox_name, sizeof current_mailbox_name, "%s", "CAROL");
    // Class bits 1 and no flags: second class, neither secured nor certified.
    message_defaults = 1;
    ASSERT_EQ(InitDeliveryLog(), 0);
    InitMessageRecord(&composed_record);
    std::snprintf(composed_record.from_name, sizeof composed_record.from_name, "%s", "CAROL");
    std::snprintf(composed_record.subject, sizeof composed_record.subject, "%s", "Plans");
    // 8 is the length of "See you." without its NUL.
    ASSERT_EQ(SetMessageBody(&composed_record, "See you.", 8), 0);
    ASSERT_TRUE(stage_.Start());
  }
  void TearDown() override {
    // A step still queued means that the dialog it was meant for never became idle.
    EXPECT_EQ(hl::PendingIdleActions(), 0u) << "a dialog did not open";
    EXPECT_FALSE(hl::WatchdogFired());
    hl::SetWatchdog(0);
    // The blocks are released before the handles are initialized again; the other way round their
    // handles would be lost.
    ReleaseMessageRecord(&composed_record);
    InitMessageRecord(&composed_record);
    message_defaults = 1;
    stage_.End();
  }
  void StopDispatcher() { stage_.Stop(); }

  // The streams in the spool of `user`, oldest first.
  std::vector<Bytes> Spool(const std::string& user) const {
    std::vector<Bytes> streams;
    for (const fs::path& file : stage_.Spooled(user)) streams.push_back(link_testing::ReadBytes(file));
    return streams;
  }

  // The Dispatcher keeps one of two byte-identical streams from one sender (a retried send),
  // so a second send waits for the clock stamped into H to move on.
  static void NextMailTime() {
    // The stamp is read when the step runs, after the first send, and not when the test queues it.
    // The loop then spins until the clock shows another value.
    Then([] {
      for (const MailTime stamp = CurrentMailTime(); CurrentMailTime() == stamp;) {
      }
    });
  }

  // Declared before stage_, so the drives are built first and destroyed last.
  platform::dos::ScratchDrives drives_;
  link_testing::DispatcherStage stage_;
};

TEST_F(Sending, YesLeavesTheCompositionAndThePrefillIsUsedUp) {
  // The prefill puts B into the names field, so Send needs no typing.
  ASSERT_EQ(SetRecordText(&composed_record.recipients, "B"), 0);
  hl::AnswerNextBox(IDYES);
  Click(IDOK);
  EXPECT_EQ(RunRecipientsDialog(0), kRecipientsLeave);
  ASSERT_EQ(Spool("B").size(), 1u);
  ASSERT_FALSE(hl::ShownBoxes().empty());
  EXPECT_EQ(hl::ShownBoxes().back().caption, "Message sent successfully");
  EXPECT_EQ(hl::ShownBoxes().back().text, "Do you wish to exit message creation?");
  EXPECT_EQ(LowestSeverity(), SEVERITY_NONE);  // the log was emptied
  // Reopened, the field is empty while the text sent is kept; Send with nothing says so.
  EXPECT_EQ(composed_record.recipients, 0u);
  EXPECT_EQ(BlockText(composed_record.to_list), "B");
  hl::ClearShownBoxes();
  // Starts as "?" so that the empty text expected below can only come from the step that reads the
  // field.
  std::string names = "?";
  Then([&] { names = hl::TextOf(Item(IDC_RCP_NAMES)); });
  Click(IDOK);
  // The refused Send leaves the dialog open, so it takes a Cancel to end it.
  Click(IDCANCEL);
  EXPECT_EQ(RunRecipientsDialog(0), kRecipientsCancelled);
  EXPECT_EQ(names, "");
  ASSERT_EQ(hl::ShownBoxes().size(), 1u);
  EXPECT_EQ(hl::ShownBoxes()[0].text, "No recipients specified.");
  EXPECT_EQ(Spool("B").size(), 1u);
}

// Each answer is set by a step of its own just before the Send it belongs to, so No goes to the
// first box and Yes to the second. Text, sender and recipient are the same both times; without the
// wait between them the two streams could be identical and the spool would hold one.
TEST_F(Sending, DeliverNoAndDeliverAgainSendsTwiceFromOneEditor) {
  Type(IDC_EDIT_TEXT, "Twice");
  Click(IDC_EDIT_DELIVER);
  Type(IDC_RCP_NAMES, "b");
  Then([] { hl::AnswerNextBox(IDNO); });
  Click(IDOK);  // Send, then No: back in the editor
  NextMailTime();
  Click(IDC_EDIT_DELIVER);
  Type(IDC_RCP_NAMES, "b");
  Then([] { hl::AnswerNextBox(IDYES); });
  Click(IDOK);
  EXPECT_EQ(RunEditorDialog(0, false), kStateEnd);
  EXPECT_EQ(Spool("B").size(), 2u);
  EXPECT_EQ(BlockText(composed_record.body), "Twice");
}

TEST_F(Sending, AnEmptyTextTravelsAsAnMRecordOfTwoBytes) {
  // Type clears the control before it types, so an empty string still removes the text already
  // there.
  Type(IDC_EDIT_TEXT, "");  // the fixture's record has a text
  Click(IDC_EDIT_DELIVER);
  Type(IDC_RCP_NAMES, "B");
  Then([] { hl::AnswerNextBox(IDYES); });
  Click(IDOK);
  EXPECT_EQ(RunEditorDialog(0, false), kStateEnd);
  const std::vector<Bytes> spool = Spool("B");
  ASSERT_EQ(spool.size(), 1u);
  EXPECT_EQ(RecordLength(spool[0], 'M'), 2);
}

TEST_F(Sending, PriorityGoesAsClassZeroWithTheFlag) {
  ASSERT_EQ(SetRecordText(&composed_record.recipients, "B"), 0);
  Click(IDC_RCP_PRIORITY);
  Click(IDC_RCP_CERTIFIED);
  hl::AnswerNextBox(IDYES);
  Click(IDOK);
  EXPECT_EQ(RunRecipientsDialog(0), kRecipientsLeave);
  const std::vector<Bytes> spool = Spool("B");
  ASSERT_EQ(spool.size(), 1u);
  // The mask includes the class bits, so equality also shows that the default class 1 was replaced
  // by 0 when priority was chosen.
  EXPECT_EQ(HeaderFlags(spool[0]) & (MSGF_CLASS | MSGF_PRIORITY | MSGF_CERTIFIED), MSGF_PRIORITY | MSGF_CERTIFIED);
}

// An empty answer sends the message unsecured with cipher mode 0; "pass" sends it with MSGF_SECURE
// and cipher mode 1.
TEST_F(Sending, SecuredByDefaultWithoutAPasswordAsksForOneAtSend) {
  message_defaults = 1 | MSGF_SECURE;
  struct Case {
    const char* answer;
    WORD secure;
    WORD cipher_mode;
  };
  for (const Case& c : {Case{"", 0, 0}, Case{"pass", MSGF_SECURE, 1}}) {
    recording_shell::QueueAnswer(c.answer);
    // The send of the previous case used up the prefill, so each case sets it again, and clears
    // the password so that Send has to ask.
    ASSERT_EQ(SetRecordText(&composed_record.recipients, "B"), 0);
    SetMessagePassword(&composed_record, "");
    hl::AnswerNextBox(IDYES);
    NextMailTime();
    Click(IDOK);
    EXPECT_EQ(RunRecipientsDialog(0), kRecipientsLeave);
    EXPECT_EQ(composed_record.cipher_mode, c.cipher_mode) << c.answer;
    const std::vector<Bytes> spool = Spool("B");
    ASSERT_FALSE(spool.empty());
    // The spool grows from case to case; the last stream is the one just sent.
    EXPECT_EQ(HeaderFlags(spool.back()) & MSGF_SECURE, c.secure) << c.answer;
  }
  // One prompt for each case: the empty answer is not asked for again.
  ASSERT_EQ(recording_shell::Prompts().size(), 2u);
  EXPECT_EQ(recording_shell::Prompts()[0].text, kPasswordPrompt);
}

TEST_F(Sending, FailedCopiesOpenTheStatusDialogAndTheDialogStays) {
  struct Case {
    const char* to;
    bool stop_dispatcher;
    const char* failure;
  };
  // The case that stops the Dispatcher has to be last, because the loop does not start it again.
  for (const Case& c : {Case{"B,NOBODY", false, "NOBODY: No routes available."},
                        Case{"B", true, "B: No routes available."}}) {
    if (c.stop_dispatcher) StopDispatcher();
    std::vector<std::string> status;
    std::string names;
    Type(IDC_RCP_NAMES, c.to);
    Click(IDOK);
    // Send opens the status dialog over the recipients dialog. This step must close it, since the
    // steps that follow look for their controls in the active window.
    Then([&] {
      HWND log = hl::FindTopWindow("Message Status");
      // Without the status dialog the list stays empty, and the search for the failure line below
      // reports it.
      if (log == 0) return;
      status = hl::ListLines(GetDlgItem(log, 4200));
      hl::Click(GetDlgItem(log, IDOK));
    });
    Then([&] { names = hl::TextOf(Item(IDC_RCP_NAMES)); });
    Click(IDCANCEL);
    EXPECT_EQ(RunRecipientsDialog(0), kRecipientsCancelled) << c.to;
    EXPECT_NE(std::find(status.begin(), status.end(), c.failure), status.end()) << c.to;
    // The typed names stay whole, so in the first case B is still there beside NOBODY.
    EXPECT_EQ(names, c.to);
    EXPECT_EQ(LowestSeverity(), SEVERITY_NONE);
  }
}

}  // namespace
