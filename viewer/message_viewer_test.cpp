/*
 * Drives the viewer through real mailbox files, the mailbox list and a headless window system.
 * Store writes a message to disk; ViewFromTheList and Press queue idle actions, which run in queue
 * order inside whichever message loop is active once RunProgramLoop starts. The view therefore has
 * to be queued before the presses meant for its dialog. CatchReceipt, CatchForward and RunState
 * take the place of receipt delivery, the recipients dialog and the composition dialogs, and note
 * what they were given in globals that SetUp clears.
 */
#include "viewer/message_viewer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "compose/outgoing_message.h"
#include "dispatcher/dispatcher_link.h"
#include "dispatcher/transfer_channel.h"
#include "mailbox/message_stream.h"
#include "mailbox/message_text.h"
#include "mailbox/message_writer.h"
#include "mailbox/receipt.h"
#include "mailboxui/list_fixture_test.h"
#include "names/logins_fixture_test.h"
#include "shell/block_memory.h"
#include "shell/errors.h"
#include "shell/message_filter.h"

namespace {

std::string TextOf(HGLOBAL block) {
  if (block == 0) return "";
  const auto* text = static_cast<const char*>(LockBlock(block));
  // The length is bounded by the block's size, so a text that fills its block without a NUL is
  // still read within it.
  std::string out(text, strnlen(text, GlobalSize(block)));
  UnlockBlock(block);
  return out;
}

std::vector<std::string> TrailLines(HGLOBAL trail) {
  const std::string text = TextOf(trail);
  std::vector<std::string> lines;
  // A remainder shorter than kTrailLineSize is left out, so a line that came out short lowers the
  // count the tests check.
  for (size_t at = 0; at + kTrailLineSize <= text.size(); at += kTrailLineSize) lines.push_back(text.substr(at, kTrailLineSize));
  return lines;
}

// What the receipt delivery was handed.
std::vector<std::string> receipts;
int CatchReceipt(MessageRecord* receipt) {
  // One string for each receipt, such as "Rcpt: lunch to SMITH", lets a test compare number,
  // subject and addressee at once.
  receipts.push_back(std::string(receipt->subject) + " to " + TextOf(receipt->to_list));
  return 0;
}

// The composed record at each forward's recipients dialog, and the code it ends with.
std::vector<std::vector<std::string>> forward_trails;
std::vector<std::string> forward_senders;
// Differs from the viewer's leave code 4, so the viewer stays open after a forward unless a test
// sets 4.
int recipients_result = 2;
BOOL EndRecipients(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  // OK and Cancel end with the same preset code: the test chooses the outcome through
  // recipients_result, not through the key.
  if (message == WM_COMMAND && (wparam == IDOK || wparam == IDCANCEL)) EndDialog(dialog, recipients_result);
  return message == WM_INITDIALOG || message == WM_COMMAND;
}
// A recipients dialog of its own: the forward runs it modally inside the viewer, and the test
// ends it with a key.
int CatchForward(HWND owner) {
  // Noted before the dialog runs, because Forward puts the earlier composed record back once this
  // function has returned.
  forward_trails.push_back(TrailLines(composed_record.trail));
  forward_senders.push_back(composed_record.from_name);
  return DialogBox(instance, "USERLIST", owner, EndRecipients);
}

// The states a composition ran through, and what the reply editor saw.
std::vector<int> states;
std::string reply_subject, reply_recipients, reply_quoted;
int RunState(HWND, int state, int kind) {
  states.push_back(state);
  // Copied as text while the composition is running: StartComposition frees quoted_text and
  // restores composed_record after the last state.
  if (kind == kComposeReply && state == kStateEditor) {
    reply_subject = composed_record.subject;
    reply_recipients = TextOf(composed_record.recipients);
    reply_quoted = TextOf(quoted_text);
  }
  // Walks 3 (envelope), 1 (editor), 2 (attachments), 0 (end), so a full composition records three
  // states.
  return state == kStateEnvelope ? kStateEditor : state == kStateEditor ? kStateAttachments : kStateEnd;
}

// Fields not named in a test's initializer keep these values. With an empty password Store leaves
// the message without the chained cipher.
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
    // The viewer registers its text control in this registry on opening, so the slots have to
    // exist before the first view.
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
    // StartComposition just compares the handle with 0, so an existing window can serve as the
    // dispatcher.
    dispatcher_window = main_window;  // present
    // Passes the login check of StartComposition and makes JONES a name PrepareReply may send
    // under.
    LogInForTest("JONES");
  }
  void TearDown() override {
    // An action still queued means that its dialog did not appear. The count is taken before
    // RunUntilIdle, which would run the leftovers and hide them.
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

  // Writes a message as the mailbox keeps it: a new entry, its stream of records, then the index
  // record. A failed ASSERT marks the test failed but leaves just this function, so the test
  // itself goes on.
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
    // Runs for messages without a password too, so that writing_cipher matches this record's mode
    // and not that of an earlier one.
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
  // Reads the mark from the index on disk and not from the list's line, so it tells what was
  // really stored. EXPECT is used because a failing ASSERT cannot return from a function with a
  // result.
  static bool IsNew(const char* owner, int entry) {
    MailboxSlot* slot = OpenMailbox(owner, "C:\\MAIL", false);
    IndexRecord record{};
    EXPECT_EQ(SelectMessage(slot, static_cast<int16_t>(entry)), 0);
    EXPECT_EQ(ReadIndexRecord(slot, &record), 0);
    MailboxClose(slot, false);
    return record.is_new == 1;
  }
  // Runs `view` from inside the program's own loop, as Enter or a double click there does;
  // the actions queued after it run in the dialogs it opens. The loop ends with the view.
  static void ViewFromTheList(std::function<void()> view = ViewSelectedMessage) {
    // The quit is posted after the view has returned; posted earlier, it would end the viewer's
    // modal loop instead of RunProgramLoop.
    hl::WhenIdle([view] {
      view();
      PostQuitMessage(0);
    });
  }
  static void RunProgramLoop() {
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  static HWND Viewer() { return hl::FindTopWindow("View Mailbox Message"); }
  // Presses that button of the viewer once it shows, noting its text first.
  static void Press(int id, std::string* text = nullptr) {
    // The lambda copies the pointer and not the string, so the caller's string has to outlive
    // RunProgramLoop. The check of the active window also fails when another dialog still lies
    // over the viewer.
    hl::WhenIdle([=] {
      HWND viewer = Viewer();
      ASSERT_NE(viewer, 0);
      ASSERT_EQ(GetActiveWindow(), viewer);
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
  // Leaves trail and sender text empty, so a prepared reply or forward begins its trail with the
  // originator's line, and a reply goes to from_name.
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

// Takes PrepareReply through its subject, sender and address rules. The third subject has 29
// characters: the prefix takes 4 and leaves room for 25, so its last four digits drop out.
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
  // The fallback sender: ALL is not logged in, so the last case must come out as OWNER.
  std::strcpy(current_mailbox_name, "OWNER");
  for (const Case& c : cases) {
    Message message(c.subject, c.to);
    MessageRecord saved;
    // PrepareReply writes straight into composed_record, so each round sets it aside and restores
    // it as StartComposition does.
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
    // Normally freed by StartComposition; here PrepareReply was called on its own.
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
  // The lists, the object and the no-reply flag are set in order to be lost: the forward drops
  // them and takes the default flags.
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
  // The mark covers columns 56 to 66 and the line break 68 and 69, which makes a line of 70
  // characters.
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
  // 2 + 1 = 3: the earlier lines are kept, and the originator's line is not written a second time.
  EXPECT_EQ(TrailLines(message.record.trail).size(), 3u);
}

TEST_F(MessageViewer, ACompositionNeedsTheDispatcherAndALogin) {
  dispatcher_window = 0;
  EXPECT_EQ(StartComposition(main_window, kComposeNew, nullptr), 1);
  dispatcher_window = main_window;
  ForgetLoginsForTest();
  EXPECT_EQ(StartComposition(main_window, kComposeNew, nullptr), 1);
  // One code for each refusal, in the order of the calls. The dispatcher is checked before the
  // logins, and both checks come before the first dialog state.
  EXPECT_EQ(recording_shell::ReportedCodes(), (std::vector<int>{-11006, -12001}));
  EXPECT_TRUE(states.empty());

  // A composition sets the composed record aside and puts it back.
  LogInForTest("JONES");
  // Stands for a message already being composed; finding it again below shows that the earlier
  // record came back after the last state.
  std::strcpy(composed_record.subject, "draft");
  EXPECT_EQ(StartComposition(main_window, kComposeNew, nullptr), 0);
  EXPECT_EQ(states, (std::vector<int>{kStateEnvelope, kStateEditor, kStateAttachments}));
  EXPECT_STREQ(composed_record.subject, "draft");
  EXPECT_EQ(quoted_text, 0);
}

constexpr WORD kCertified = 2 | MSGF_CERTIFIED;

TEST_F(MessageViewer, ANewCertifiedMessageShowsSendsOneReceiptAndLosesItsMark) {
  Store("JONES", Stored{.flags = kCertified});
  Open("JONES");
  // Column 4 of a list line carries the mark: N for new, a dash once read.
  ASSERT_EQ(Lines()[0][4], 'N');
  std::string shown, after_typing;
  ViewFromTheList();
  Press(IDC_VIEW_OK, &shown);
  RunProgramLoop();
  EXPECT_NE(shown.find("Subject: lunch"), std::string::npos) << shown;
  EXPECT_NE(shown.find("See you at noon."), std::string::npos) << shown;
  EXPECT_EQ(receipts, std::vector<std::string>{"Rcpt: lunch to SMITH"});
  EXPECT_EQ(Lines()[0][4], '-');
  EXPECT_FALSE(IsNew("JONES", 0));

  // Viewed again: the text can be selected but not changed, and no receipt is owed any more.
  ViewFromTheList();
  // Runs inside the second viewing, before the press. Ctrl+End puts the caret behind the text; in
  // a control that took input, X and two backspaces would remove the X and one character more, so
  // the comparison below would fail.
  hl::WhenIdle([] {
    SetFocus(hl::FindControl(Viewer(), IDC_VIEW_TEXT));
    hl::PressKey(VK_END, KEYMOD_CONTROL);
    hl::TypeText("X\b\b");
  });
  Press(IDC_VIEW_OK, &after_typing);
  RunProgramLoop();
  EXPECT_EQ(after_typing, shown);
  // Still the one receipt of the first viewing, since MarkEntryRead finds the entry no longer new.
  EXPECT_EQ(receipts.size(), 1u);
}

TEST_F(MessageViewer, AnotherMailboxsCertifiedMessageSendsAReceiptAtEveryViewingAndStaysNew) {
  Store("BROWN", Stored{.to = "BROWN", .flags = kCertified});
  // Gives JONES an entry with the same index 0, so that a mark written to the wrong mailbox would
  // show.
  Store("JONES", Stored{});
  Open("JONES");
  for (int viewing = 0; viewing < 2; ++viewing) {
    // BROWN is not the listed mailbox, so ViewMessage sends the receipt itself and leaves the
    // index alone: two viewings, two receipts.
    ViewFromTheList([] { EXPECT_EQ(ViewMessage(main_window, "BROWN", 0, 0), 0); });
    Press(IDC_VIEW_OK);
    RunProgramLoop();
  }
  EXPECT_EQ(receipts, (std::vector<std::string>{"Rcpt: lunch to SMITH", "Rcpt: lunch to SMITH"}));
  EXPECT_TRUE(IsNew("BROWN", 0));
  EXPECT_TRUE(IsNew("JONES", 0)) << "the list's own mailbox is not touched";
}

TEST_F(MessageViewer, AnEncipheredMessageAsksForItsPasswordAndRefusesAWrongOne) {
  InstallShellDialogs();  // the real prompt dialog and boxes
  Store("JONES", Stored{.flags = kCertified, .password = "Orchid"});
  Open("JONES");
  // The case that opens has to come last: it clears the new mark and adds the one receipt, and
  // neither is reset between the cases.
  struct Case {
    const char* typed;
    WORD key;
    bool opens;
    std::vector<std::string> boxes;
  } cases[] = {
      {"Wrong", VK_RETURN, false, {"Permission denied."}},
      {"", VK_ESCAPE, false, {}},  // no password given: nothing to say
      {"Orchid", VK_RETURN, true, {}},
  };
  for (const Case& c : cases) {
    hl::ClearShownBoxes();
    // A marker the view must put back, whether the read fails or the message is shown.
    std::strcpy(viewed_record.subject, "before");
    std::string prompt, shown;
    ViewFromTheList();
    // Runs in the password prompt, which is modal inside the read and so comes up before the
    // viewer.
    hl::WhenIdle([&prompt, c] {
      prompt = hl::TextOf(GetDlgItem(GetActiveWindow(), 2410));
      hl::TypeText(c.typed);
      hl::PressKey(c.key);
    });
    if (c.opens) Press(IDC_VIEW_OK, &shown);
    RunProgramLoop();
    EXPECT_EQ(prompt, "Enter password:") << c.typed;
    std::vector<std::string> boxes;
    for (const hl::ShownBox& box : hl::ShownBoxes()) boxes.push_back(box.text);
    EXPECT_EQ(boxes, c.boxes) << c.typed;
    EXPECT_STREQ(viewed_record.subject, "before") << "the viewed record is put back";
    EXPECT_EQ(IsNew("JONES", 0), !c.opens) << c.typed;
    EXPECT_EQ(receipts.size(), c.opens ? 1u : 0u) << c.typed;
    if (c.opens) {
      EXPECT_NE(shown.find("See you at noon."), std::string::npos) << shown;
    }
  }
}

// The records of a stored message file: each tag with its body's offset and length.
struct StreamRecord {
  char tag;
  size_t body;
  DWORD length;
};
std::vector<StreamRecord> RecordsOf(const std::string& bytes) {
  std::vector<StreamRecord> records;
  // A header has 6 bytes: the tag, one byte passed over, and the length in bytes 2 to 5, lowest
  // first. Length bytes 10 01 00 00 give 0x110 = 272, so the next record starts 278 bytes further
  // on. Fewer than 6 bytes at the end stop the walk.
  for (size_t at = 0; at + 6 <= bytes.size();) {
    DWORD length = 0;
    for (int i = 5; i >= 2; --i) length = length << 8 | static_cast<BYTE>(bytes[at + i]);
    records.push_back(StreamRecord{bytes[at], at + 6, length});
    at += 6 + length;
  }
  return records;
}

// A damaged message file is reported and not shown; it stays as it was, new, and no receipt
// goes out. A file whose records are whole but that lacks its E record still opens.
TEST_F(MessageViewer, ADamagedMessageIsReportedAndLeftAsItWas) {
  // Wraps a change so that it is applied to the records tagged M, which hold the text. Their
  // offsets are worked out before the change is made.
  auto for_body = [](std::function<void(std::string&, const StreamRecord&)> change) {
    return [change](std::string& bytes) {
      for (const StreamRecord& r : RecordsOf(bytes))
        if (r.tag == 'M') change(bytes, r);
    };
  };
  // Each case alters the bytes of the whole file. The overlong length replaces the 4 bytes before
  // the body, lowest first, with F0 FF FF 7F = 0x7FFFFFF0, far more than the file holds. The last
  // case cuts at the tag of the final record, 6 bytes before its body, so the records that remain
  // are whole.
  struct Case {
    const char* damage;
    std::function<void(std::string&)> apply;
    bool opens;
  } cases[] = {
      {"cut inside the text",
       for_body([](std::string& bytes, const StreamRecord& r) { bytes.resize(r.body + r.length - 5); }), false},
      {"a text without its NUL", for_body([](std::string& bytes, const StreamRecord& r) {
         // Overwrites the NULs from the end backwards, however many there are, so the length stays
         // right and just the terminator is missing.
         for (size_t at = r.body + r.length; at > r.body && bytes[at - 1] == '\0'; --at) bytes[at - 1] = 'x';
       }),
       false},
      {"a length past the file's end",
       for_body([](std::string& bytes, const StreamRecord& r) { bytes.replace(r.body - 4, 4, "\xF0\xFF\xFF\x7F", 4); }),
       false},
      {"cut inside the E header", [](std::string& bytes) { bytes.resize(bytes.size() - 3); }, false},
      {"no E record", [](std::string& bytes) { bytes.resize(RecordsOf(bytes).back().body - 6); }, true},
  };
  for (const Case& c : cases) {
    // Makes the message stored next the one file besides the index, which is how the search below
    // finds it.
    for (const auto& mailbox : std::filesystem::directory_iterator(Host(""))) std::filesystem::remove_all(mailbox);
    Store("JONES", Stored{.body = "See you\r\nat noon.", .flags = kCertified});
    std::filesystem::path file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Host("")))
      if (entry.is_regular_file() && entry.path().filename() != "MAILBOX.IDX") file = entry.path();
    ASSERT_FALSE(file.empty());
    std::string bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    c.apply(bytes);
    // The temporary stream closes at the end of this statement, so the damaged bytes are written
    // before the list opens the mailbox.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    Open("JONES");
    // Reset after Open, so that the codes and receipts checked below come from the view alone.
    recording_shell::Reset();
    receipts.clear();
    std::string shown;
    // Neither 0 nor -10000, so a view that did not run fails in either branch.
    int viewed = 1;
    bool opened = false;
    ViewFromTheList([&viewed] { viewed = ViewMessage(main_window, "JONES", 0, LineMessageIndex(0)); });
    // Runs in the viewer when it opens, else once the view has returned.
    hl::WhenIdle([&opened, &shown] {
      // Press does not fit here, since it fails the test when there is no viewer.
      HWND viewer = Viewer();
      opened = viewer != 0;
      if (!opened) return;
      shown = hl::TextOf(hl::FindControl(viewer, IDC_VIEW_TEXT));
      SendMessage(viewer, WM_COMMAND, IDC_VIEW_OK, MAKELPARAM(hl::FindControl(viewer, IDC_VIEW_OK), BN_CLICKED));
    });
    RunProgramLoop();
    // After a refused view the loop can end with the second action still queued; this runs it, so
    // that opened is settled before the check.
    hl::RunUntilIdle();
    ASSERT_EQ(opened, c.opens) << c.damage;
    if (c.opens) {
      EXPECT_EQ(viewed, 0) << c.damage;
      EXPECT_NE(shown.find("See you\r\nat noon."), std::string::npos) << c.damage << ": " << shown;
      EXPECT_TRUE(recording_shell::ReportedCodes().empty()) << c.damage;
    } else {
      EXPECT_EQ(viewed, -10000) << c.damage;
      EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-10000}) << c.damage;
      EXPECT_TRUE(IsNew("JONES", 0)) << c.damage;
      EXPECT_EQ(Lines()[0][4], 'N') << c.damage;
      EXPECT_TRUE(receipts.empty()) << c.damage;
    }
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << c.damage;
    // Closed so that the next round can delete the files and store the message afresh.
    CloseCurrentMailbox();
  }
}

TEST_F(MessageViewer, ForbiddenReplyAndForwardAreRefusedAndTheViewerStays) {
  Store("JONES", Stored{.flags = 2 | MSGF_NO_REPLY | MSGF_NO_FORWARD});
  Open("JONES");
  ViewFromTheList();
  Press(IDC_VIEW_REPLY);
  Press(IDC_VIEW_FORWARD);
  Press(IDC_VIEW_OK);  // fails when the viewer has gone
  RunProgramLoop();
  EXPECT_EQ(recording_shell::ReportedCodes(), (std::vector<int>{-12014, -12015}));
  EXPECT_TRUE(states.empty());
  EXPECT_TRUE(forward_trails.empty());
}

TEST_F(MessageViewer, ACancelledForwardLeavesTheMessageAsReadAndReplyAnswersTheSender) {
  Store("JONES", Stored{});
  Open("JONES");
  ViewFromTheList();
  // Each forward takes two actions: the press, which stays inside the nested recipients dialog,
  // and the Escape that ends it. The second round shows that the first left the viewed record
  // alone; otherwise its trail would have 3 lines.
  for (int forward = 0; forward < 2; ++forward) {
    Press(IDC_VIEW_FORWARD);
    hl::WhenIdle([] {
      ASSERT_NE(hl::FindTopWindow("Recipients"), 0);
      hl::PressKey(VK_ESCAPE);
    });
  }
  Press(IDC_VIEW_REPLY);
  RunProgramLoop();
  ASSERT_EQ(forward_trails.size(), 2u);
  for (const auto& trail : forward_trails) {
    ASSERT_EQ(trail.size(), 2u) << "each forward adds its line to the message as read";
    EXPECT_EQ(trail[1].substr(0, 15), kForwardedBy);
  }
  EXPECT_EQ(forward_senders, (std::vector<std::string>{"JONES", "JONES"}));
  EXPECT_EQ(states, (std::vector<int>{kStateEnvelope, kStateEditor, kStateAttachments}));
  EXPECT_EQ(reply_subject, "Re: lunch");
  EXPECT_EQ(reply_recipients, "SMITH");
  EXPECT_NE(reply_quoted.find("See you at noon."), std::string::npos);
}

TEST_F(MessageViewer, AForwardSentAndLeftEndsTheViewer) {
  Store("JONES", Stored{});
  Open("JONES");
  // The code on which Forward ends the viewer, passing 1 and not the reply's 3.
  recipients_result = 4;
  ViewFromTheList();
  Press(IDC_VIEW_FORWARD);
  hl::WhenIdle([] { hl::PressKey(VK_RETURN); });  // Send
  RunProgramLoop();
  EXPECT_EQ(Viewer(), 0);
  EXPECT_EQ(forward_trails.size(), 1u);
  EXPECT_TRUE(states.empty()) << "no reply follows";
}

TEST_F(MessageViewer, APrintedMessageIsMarkedReadWithTheReceiptOfTheRecordPrinted) {
  Store("JONES", Stored{.flags = kCertified});
  Open("JONES");
  MessageRecord printed;
  InitMessageRecord(&printed);
  MailboxSlot* slot = ReopenIndexFile(list_mailbox);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(ReadStoredMessage(slot, 0, &printed), 0);
  CloseIndexFile(slot);
  // Would turn up in the receipt's subject if the receipt were built from viewed_record instead of
  // the printed record.
  std::strcpy(viewed_record.subject, "viewed elsewhere");

  MarkPrintedMessageRead("BROWN", 0, &printed);  // the list shows another mailbox now
  EXPECT_TRUE(IsNew("JONES", 0));
  // This call clears the mark and sends the receipt; the repeated one finds the entry read and
  // sends nothing.
  MarkPrintedMessageRead("JONES", 0, &printed);
  MarkPrintedMessageRead("JONES", 0, &printed);  // printed again: read already
  EXPECT_FALSE(IsNew("JONES", 0));
  EXPECT_EQ(Lines()[0][4], '-');
  EXPECT_EQ(receipts, std::vector<std::string>{"Rcpt: lunch to SMITH"});
  ReleaseMessageRecord(&printed);
  // The global outlives the test, so the marker is removed.
  viewed_record.subject[0] = '\0';
}

TEST_F(MessageViewer, TheSystemMenuSavesTheShownTextToAFile) {
  Store("JONES", Stored{});
  Open("JONES");
  std::string shown;
  ViewFromTheList();
  // Choosing Save opens the file dialog modally inside the viewer, so the next action runs there,
  // and the press after it needs the viewer active again.
  hl::WhenIdle([] {
    std::string why;
    EXPECT_TRUE(hl::ChooseSystemMenu(Viewer(), "Save", &why)) << why;
  });
  hl::WhenIdle([] {
    EXPECT_EQ(GetActiveWindow(), hl::FindTopWindow("Save Text"));
    // Typed without an extension; the file is read back below as LUNCH.TXT.
    hl::TypeText("C:\\LUNCH");
    hl::PressKey(VK_RETURN);
  });
  Press(IDC_VIEW_OK, &shown);
  RunProgramLoop();
  std::ifstream in(drives_.c() / "LUNCH.TXT", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\r\n" + shown + "\r\n");
  EXPECT_NE(shown.find("See you at noon."), std::string::npos);
}

}  // namespace
