/*
 * Checks both ways of printing messages by writing a PDF and reading its text back page by page.
 * The first test prints three stored messages in one job and expects a page for each. The second
 * fills the global composed record, then runs the real print dialog once per case, with clicks and
 * keys fed in while its modal loop is idle. Lines are compared after trimming, so indentation is
 * not tested.
 */
#include "print/message_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compose/outgoing_message.h"
#include "platform/kernel/memory.h"
#include "print/print_fixture_test.h"

namespace {

using namespace print_testing;

// The record is returned by value with the handle of its body block, so the caller has to release
// it with ReleaseMessageRecord.
MessageRecord Message(const char* from, const char* subject, const char* body) {
  MessageRecord record;
  InitMessageRecord(&record);
  std::snprintf(record.to_name, sizeof record.to_name, "%s", "READER");
  std::snprintf(record.from_name, sizeof record.from_name, "%s", from);
  std::snprintf(record.subject, sizeof record.subject, "%s", subject);
  SetMessageBody(&record, body, std::strlen(body));
  return record;
}

std::vector<std::string> TrimmedLines(const fs::path& pdf, int page) {
  std::vector<std::string> lines = PageLines(pdf, page);
  for (std::string& line : lines) line = Trimmed(line);
  return lines;
}

using MessageReport = PrintFixture;

TEST_F(MessageReport, EachMessageStartsANewPage) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils is not installed";
  const char* subjects[] = {"First", "Second", "Third"};
  OpenPrintJob("Mail Items", owner_);
  for (const char* subject : subjects) {
    MessageRecord record = Message("ANNA", subject, "Body line one\r\nBody line two");
    PrintOneMessage(owner_, &record);
    ReleaseMessageRecord(&record);
  }
  ClosePrintJob(owner_);
  ASSERT_EQ(PageCount(pdf_), 3);
  for (int page = 1; page <= 3; ++page) {
    std::vector<std::string> lines = TrimmedLines(pdf_, page);
    ASSERT_GE(lines.size(), 4u) << page;
    EXPECT_EQ(lines[0], "Mail Message") << page;
    EXPECT_EQ(lines[1], "");
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    // Pages count from 1 and the array from 0, so page 2 must carry subjects[1], "Second".
    EXPECT_NE(all.find("Subject: " + std::string(subjects[page - 1])), std::string::npos) << all;
    EXPECT_NE(all.find("Body line two"), std::string::npos) << all;
  }
}

// The boxes marked in the print dialog, and what the job prints from the print copy.
TEST_F(MessageReport, ThePrintDialogPrintsWhatIsMarked) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils is not installed";
  MessageRecord saved;
  // The composed record is shared by the whole program, so its contents are put aside here and
  // brought back at the end.
  SetAsideComposedRecord(&saved);
  std::snprintf(composed_record.from_name, sizeof composed_record.from_name, "%s", "ANNA");
  std::snprintf(composed_record.subject, sizeof composed_record.subject, "%s", "Lunch");
  // 15 is the length of the text without its NUL.
  SetMessageBody(&composed_record, "See you at noon", 15);
  // Two entries, one for each kind: the first is not stored and prints its path, the second is
  // stored and prints its mailbox name.
  composed_record.attachments = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 2 * sizeof(AttachmentEntry));
  auto* entries = static_cast<AttachmentEntry*>(GlobalLock(composed_record.attachments));
  entries[0].stored = 0;
  std::snprintf(entries[0].path, sizeof entries[0].path, "%s", "C:\\DOCS\\MENU.TXT");
  entries[1].stored = 1;
  std::snprintf(entries[1].in_mailbox.mailbox_name, sizeof entries[1].in_mailbox.mailbox_name, "%s", "ARCHIVE");
  GlobalUnlock(composed_record.attachments);
  composed_record.attachment_count = 2;

  // One run of the dialog: the boxes to click, the key that ends it and the lines expected. With
  // all three boxes marked, two empty lines separate the three sections; with one box there are
  // none.
  struct Case {
    std::vector<int> boxes;
    WORD key;
    std::vector<std::string> lines;  // empty: no job at all
  } cases[] = {
      {{3100}, VK_RETURN, {"Header", "From:    ANNA", "Subject: Lunch"}},
      {{3110}, VK_RETURN, {"Transmit Message", "See you at noon"}},
      {{3120}, VK_RETURN, {"Paper Clip Files", "C:\\DOCS\\MENU.TXT", "ARCHIVE"}},
      {{3100, 3110, 3120},
       VK_RETURN,
       {"Header", "From:    ANNA", "Subject: Lunch", "", "Transmit Message", "See you at noon", "",
        "Paper Clip Files", "C:\\DOCS\\MENU.TXT", "ARCHIVE"}},
      {{}, VK_RETURN, {}},
      {{3100}, VK_ESCAPE, {}},
  };
  for (const Case& c : cases) {
    // Removes the PDF of the previous case, so that finding a file below proves this case printed.
    fs::remove(pdf_);
    // Set up before RunPrintDialog, which does not return until the dialog closes; the steps run
    // inside its loop, while `c` is still in scope. The boxes are clicked first, and the key
    // follows in a step of its own.
    hl::WhenIdle([&c] {
      HWND dialog = GetActiveWindow();
      for (int box : c.boxes) hl::Click(GetDlgItem(dialog, box));
      // Clicking moves the focus to a check box, so it is put on Ok (id 1) before the key arrives.
      SetFocus(GetDlgItem(dialog, 1));
    });
    hl::WhenIdle([&c] { hl::PressKey(c.key); });
    // Ok and Cancel give the same result, so whether a file exists is what tells them apart.
    EXPECT_EQ(RunPrintDialog(owner_), 1);
    if (c.lines.empty()) {
      EXPECT_FALSE(fs::exists(pdf_));
    } else {
      ASSERT_TRUE(fs::exists(pdf_));
      EXPECT_EQ(PageCount(pdf_), 1);
      EXPECT_EQ(TrimmedLines(pdf_, 1), c.lines);
    }
  }
  RestoreComposedRecord(&saved);
}

}  // namespace
