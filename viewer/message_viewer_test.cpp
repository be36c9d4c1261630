#include "viewer/message_viewer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "compose/outgoing_message.h"
#include "dispatcher/dispatcher_link.h"
#include "dispatcher/transfer_channel.h"
#include "mailbox/message_text.h"
#include "mailbox/message_writer.h"
#include "mailbox/receipt.h"
#include "mailboxui/list_fixture_test.h"
#include "shell/block_memory.h"
#include "shell/message_filter.h"

void LogInForTest(const char* name);
void ForgetLoginsForTest();

namespace {

std::string TextOf(HGLOBAL block) {
  if (block == 0) return "";
  const auto* text = static_cast<const char*>(LockBlock(block));
  std::string out(text, strnlen(text, GlobalSize(block)));
  UnlockBlock(block);
  return out;
}

std::vector<std::string> TrailLines(HGLOBAL trail) {
  const std::string text = TextOf(trail);
  std::vector<std::string> lines;
  for (size_t at = 0; at + kTrailLineSize <= text.size(); at += kTrailLineSize) lines.push_back(text.substr(at, kTrailLineSize));
  return lines;
}

// What the receipt delivery was handed.
std::vector<std::string> receipts;
int CatchReceipt(MessageRecord* receipt) {
  receipts.push_back(std::string(receipt->subject) + " to " + TextOf(receipt->to_list));
  return 0;
}

// The composed record at each forward's recipients dialog, and the code it ends with.
std::vector<std::vector<std::string>> forward_trails;
std::vector<std::string> forward_senders;
int recipients_result = 2;
int CatchForward(HWND) {
  forward_trails.push_back(TrailLines(composed_record.trail));
  forward_senders.push_back(composed_record.from_name);
  return recipients_result;
}

// The states a composition ran through, and what the reply editor saw.
std::vector<int> states;
std::string reply_subject, reply_recipients, reply_quoted;
int RunState(HWND, int state, int kind) {
  states.push_back(state);
  if (kind == kComposeReply && state == kStateEditor) {
    reply_subject = composed_record.subject;
    reply_recipients = TextOf(composed_record.recipients);
    reply_quoted = TextOf(quoted_text);
  }
  return state == kStateEnvelope ? kStateEditor : state == kStateEditor ? kStateAttachments : kStateEnd;
}

struct Stored {
  const char* from = "SMITH";
  const char* to = "JONES";
  const char* subject = "lunch";
  const char* body = "See you at noon.";
  WORD flags = 1;
  const char* password = "";
};

class MessageViewer : public MailboxListFixture {
 protected:
  void SetUp() override {
    MailboxListFixture::SetUp();
    InitMessageFilter(filter_registry, kFilterSlots);
    receipts.clear();
    forward_trails.clear();
    forward_senders.clear();
    states.clear();
    reply_subject = reply_recipients = reply_quoted = "";
    recipients_result = 2;
    previous_delivery_ = InstallReceiptDelivery(CatchReceipt);
    previous_forward_ = InstallForwardRecipients(CatchForward);
    previous_dialog_ = InstallCompositionDialog(RunState);
    InstallListViewer();
    dispatcher_window = main_window;  // present
    LogInForTest("JONES");
  }
  void TearDown() override {
    EXPECT_EQ(hl::PendingIdleActions(), 0u) << "a viewer did not open";
    EXPECT_FALSE(hl::WatchdogFired());
    hl::RunUntilIdle();
    InstallReceiptDelivery(previous_delivery_);
    InstallForwardRecipients(previous_forward_);
    InstallCompositionDialog(previous_dialog_);
    InstallMessageViewer(nullptr);
    dispatcher_window = 0;
    ForgetLoginsForTest();
    MailboxListFixture::TearDown();
  }

  static void Store(const char* owner, const Stored& message) {
    MessageRecord record;
    InitMessageRecord(&record);
    std::strcpy(record.from_name, message.from);
    std::strcpy(record.to_name, message.to);
    std::strcpy(record.subject, message.subject);
    ASSERT_EQ(SetMessageBody(&record, message.body, std::strlen(message.body)), 0);
    record.flags = message.flags;
    if (message.password[0] != '\0') {
      std::strcpy(record.password, message.password);
      record.cipher_mode = CIPHER_MODE_CHAINED;
    }
    MailboxSlot* slot = OpenMailbox(owner, "C:\\MAIL", true);
    ASSERT_NE(slot, nullptr);
    ASSERT_GE(AddMessage(slot), 0);
    PrepareCipher(record.cipher_mode, record.password, &writing_cipher);
    ASSERT_EQ(WriteMessageStreamRecords(TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)}, &record,
                                        MakeMailTime(9, 5), MakeMailDate(2026, 12, 24)),
              0);
    IndexRecord index{};
    MakeIndexRecord(record, &index);
    ASSERT_EQ(WriteIndexRecord(slot, index), 0);
    CloseMessageFile(slot);
    MailboxClose(slot, false);
    ReleaseMessageRecord(&record);
  }
  static bool IsNew(const char* owner, int entry) {
    MailboxSlot* slot = OpenMailbox(owner, "C:\\MAIL", false);
    IndexRecord record{};
    EXPECT_EQ(SelectMessage(slot, static_cast<int16_t>(entry)), 0);
    EXPECT_EQ(ReadIndexRecord(slot, &record), 0);
    MailboxClose(slot, false);
    return record.is_new == 1;
  }
  // Presses that button of the viewer once it shows, noting its text first.
  static void Press(int id, std::string* text = nullptr) {
    hl::WhenIdle([=] {
      HWND viewer = GetActiveWindow();
      ASSERT_NE(viewer, 0);
      if (text != nullptr) *text = hl::TextOf(hl::FindControl(viewer, IDC_VIEW_TEXT));
      // The dialog is taller than the headless screen: its buttons are pressed, not clicked.
      SendMessage(viewer, WM_COMMAND, id, MAKELPARAM(hl::FindControl(viewer, id), BN_CLICKED));
    });
  }

  ReceiptDelivery previous_delivery_ = nullptr;
  ForwardRecipients previous_forward_ = nullptr;
  CompositionDialog previous_dialog_ = nullptr;
};

// A record as read from a mailbox, to prepare replies and forwards from.
struct Message {
  MessageRecord record;
  explicit Message(const char* subject, const char* to = "JONES") {
    InitMessageRecord(&record);
    std::strcpy(record.from_name, "SMITH");
    std::strcpy(record.to_name, to);
    std::strcpy(record.subject, subject);
    record.date = MakeMailDate(2026, 12, 24);
    record.time = MakeMailTime(9, 5);
    SetMessageBody(&record, "Noon?", 5);
  }
  ~Message() { ReleaseMessageRecord(&record); }
};

TEST_F(MessageViewer, AReplyPreparesSubjectAddressSenderAndTrail) {
  struct Case {
    const char* subject;
    const char* to;
    const char* expected_subject;
    const char* expected_from;
  } cases[] = {
      {"Re: lunch", "JONES", "Re: lunch", "JONES"},
      {"RE: lunch", "JONES", "Re: RE: lunch", "JONES"},
      {"12345678901234567890123456789", "JONES", "Re: 1234567890123456789012345", "JONES"},
      {"lunch", "ALL", "Re: lunch", "OWNER"},  // not a name the user holds
  };
  std::strcpy(current_mailbox_name, "OWNER");
  for (const Case& c : cases) {
    Message message(c.subject, c.to);
    MessageRecord saved;
    SetAsideComposedRecord(&saved);
    ASSERT_EQ(PrepareReply(&message.record), 1);
    EXPECT_STREQ(composed_record.subject, c.expected_subject);
    EXPECT_STREQ(composed_record.from_name, c.expected_from) << c.to;
    EXPECT_EQ(TextOf(composed_record.recipients), "SMITH");
    const auto trail = TrailLines(composed_record.trail);
    ASSERT_EQ(trail.size(), 2u);
    EXPECT_EQ(trail[0].substr(0, 15), kOriginatedBy);
    EXPECT_EQ(trail[1].substr(0, 15), kRepliedBy);
    EXPECT_NE(TextOf(quoted_text).find("Noon?"), std::string::npos);
    FreeBlock(&quoted_text);
    RestoreComposedRecord(&saved);
  }
  // The sender text, when the message came with one, is the return address.
  Message routed("lunch");
  routed.record.sender_text = NewTextBlock("SMITH@NORTH");
  MessageRecord saved;
  SetAsideComposedRecord(&saved);
  ASSERT_EQ(PrepareReply(&routed.record), 1);
  EXPECT_EQ(TextOf(composed_record.recipients), "SMITH@NORTH");
  FreeBlock(&quoted_text);
  RestoreComposedRecord(&saved);
}

TEST_F(MessageViewer, AForwardKeepsBodyAndSubjectAndMarksItsTrailLine) {
  std::strcpy(current_mailbox_name, "JONES");
  Message message("lunch");
  message.record.to_list = NewTextBlock("JONES,BROWN");
  message.record.cc_list = NewTextBlock("GREEN");
  message.record.objects = AllocBlock(sizeof(ObjectEntry));
  message.record.object_count = 1;
  message.record.flags = 2 | MSGF_NO_REPLY;
  ASSERT_EQ(PrepareForward(&message.record), 1);
  const auto trail = TrailLines(message.record.trail);
  ASSERT_EQ(trail.size(), 2u) << "no trail yet: the originator's line and the forward";
  EXPECT_EQ(trail[0].substr(0, 15), kOriginatedBy);
  EXPECT_EQ(trail[1].substr(0, 15), kForwardedBy);
  EXPECT_EQ(trail[1].substr(56, 11), "(UNCHANGED)");
  EXPECT_EQ(trail[1].substr(68, 2), "\r\n");
  EXPECT_STREQ(message.record.subject, "lunch");
  EXPECT_EQ(TextOf(message.record.body), "Noon?");
  EXPECT_STREQ(message.record.from_name, "JONES");
  EXPECT_EQ(message.record.to_list, 0);
  EXPECT_EQ(message.record.cc_list, 0);
  EXPECT_EQ(message.record.objects, 0);
  EXPECT_EQ(message.record.object_count, 0);
  EXPECT_EQ(message.record.flags, DefaultMessageFlags());

  // Forwarded once more: one line only.
  ASSERT_EQ(PrepareForward(&message.record), 1);
  EXPECT_EQ(TrailLines(message.record.trail).size(), 3u);
}

TEST_F(MessageViewer, ACompositionNeedsTheDispatcherAndALogin) {
  dispatcher_window = 0;
  EXPECT_EQ(StartComposition(main_window, kComposeNew, nullptr), 1);
  dispatcher_window = main_window;
  ForgetLoginsForTest();
  EXPECT_EQ(StartComposition(main_window, kComposeNew, nullptr), 1);
  EXPECT_EQ(recording_shell::ReportedCodes(), (std::vector<int>{-11006, -12001}));
  EXPECT_TRUE(states.empty());

  // A composition sets the composed record aside and puts it back.
  LogInForTest("JONES");
  std::strcpy(composed_record.subject, "draft");
  EXPECT_EQ(StartComposition(main_window, kComposeNew, nullptr), 0);
  EXPECT_EQ(states, (std::vector<int>{kStateEnvelope, kStateEditor, kStateAttachments}));
  EXPECT_STREQ(composed_record.subject, "draft");
  EXPECT_EQ(quoted_text, 0);
}

}  // namespace
