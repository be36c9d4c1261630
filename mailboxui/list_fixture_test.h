// For the mailbox list's tests: a main window with the program's menu and the list box, a
// mailbox path on a scratch drive, and mailboxes written through the store.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "files/reported_errors.h"
#include "mailbox/mailbox_store.h"
#include "mailboxui/list_windows_test.h"
#include "mailboxui/mailbox_list.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "resources/talvo_resources.h"
#include "shell/shell_state.h"
#include "shell/testing/recording_shell.h"

namespace hl = platform::headless;

// WriteMailbox copies these into an index record. The defaults give an unread message, shown with
// N in the list's fifth column.
struct TestMessage {
  const char* from = "SMITH";
  const char* subject = "Hello";
  WORD flags = 0;
  WORD index_flags = 0;
  WORD is_new = 1;
  MailDate date = 0;  // 0: December 24, 2026
};

// Each test gets its own windows and scratch drive, but the list's state lives in globals, so
// SetUp and TearDown must both reset what a test may change.
class MailboxListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeListWindows();
    hl::SetWatchdog(10000);
    recording_shell::Reset();
    std::strcpy(mailbox_directory, "C:\\MAIL\\");
    std::filesystem::create_directories(drives_.c() / "MAIL");
    protected_mailboxes = FALSE;
    list_criteria = AllMessages();
  }
  // The mailbox is closed while both windows still exist, because closing it sends messages to the
  // list box and sets the main window's caption.
  void TearDown() override {
    CloseCurrentMailbox();
    DestroyWindow(main_window);
    main_window = mail_list_box = 0;
    // A leftover list_height and list_width would let LayoutMailboxList take the next test's new
    // list box as already placed and skip moving it.
    list_state = MailboxListState{};
    EXPECT_EQ(OpenMailboxSlots(), 0) << "a slot was left open";
    hl::SetWatchdog(0);
  }

  // Writes the messages, oldest first, into the owner's mailbox (created when missing).
  static void WriteMailbox(const char* owner, const std::vector<TestMessage>& messages) {
    // The true creates the mailbox when it is missing, while FillMailboxList passes false and
    // treats a missing one as empty.
    MailboxSlot* slot = OpenMailbox(owner, "C:\\MAIL", true);
    ASSERT_NE(slot, nullptr);
    for (const TestMessage& message : messages) {
      ASSERT_GE(AddMessage(slot), 0);
      ASSERT_EQ(WriteMessageBytes(slot, "body", 4), 4);
      IndexRecord record{};
      // The record starts zeroed, so copying at most size - 1 characters leaves a NUL at the end
      // even when the text is cut.
      std::strncpy(record.from_name, message.from, sizeof record.from_name - 1);
      std::strncpy(record.subject, message.subject, sizeof record.subject - 1);
      record.date = message.date != 0 ? message.date : MakeMailDate(2026, 12, 24);
      record.time = MakeMailTime(9, 5);
      record.is_new = message.is_new;
      record.flags = message.flags;
      record.index_flags = message.index_flags;
      ASSERT_EQ(WriteIndexRecord(slot, record), 0);
      CloseMessageFile(slot);
    }
    MailboxClose(slot, false);
  }
  // A mailbox of `count` index entries without message files (the list reads only the index).
  static void WriteEntriesOnly(const char* owner, DWORD count) {
    MailboxSlot* slot = OpenMailbox(owner, "C:\\MAIL", true);
    ASSERT_NE(slot, nullptr);
    // The offset of the entry after the last one is also the size of the whole file, header
    // included.
    std::string contents(IndexEntryOffset(count), '\0');
    BYTE* bytes = reinterpret_cast<BYTE*>(contents.data());
    IndexHeader header = NewIndexHeader(owner);
    header.count = count;
    EncodeIndexHeader(header, bytes);
    for (DWORD n = 0; n < count; ++n) {
      IndexEntry entry{};
      // The remainder keeps the number to seven digits, so a name has eight characters: entry 12
      // becomes F0000012.
      std::snprintf(entry.file_name, sizeof entry.file_name, "F%07u", n % 10000000u);
      entry.record.record_mark = 1;
      std::snprintf(entry.record.from_name, sizeof entry.record.from_name, "SENDER%u", n);
      EncodeIndexEntry(entry, bytes + IndexEntryOffset(n));
    }
    EXPECT_EQ(ReplaceIndexFile(slot, contents), 0);
    MailboxClose(slot, false);
  }
  // The last step is needed although the fill refreshes the menu too: on a first opening
  // list_state.open is still 0 during the fill, so the items would stay grayed.
  static void Open(const char* owner) {
    std::strcpy(current_mailbox_name, owner);
    FillMailboxList();
    ShowMailboxList();
    RefreshMailboxMenu();
  }
  static std::vector<std::string> Lines() { return hl::ListLines(mail_list_box); }
  static std::vector<int> Selected() { return hl::SelectedLines(mail_list_box); }
  static bool Enabled(UINT id) {
    return (GetMenuState(GetMenu(main_window), id, MF_BYCOMMAND) & MF_GRAYED) == 0;
  }
  std::filesystem::path Host(const std::string& relative) const { return drives_.c() / "MAIL" / relative; }

  // As a member it outlives TearDown, so the mailbox is closed while its drive is still there.
  platform::dos::ScratchDrives drives_;
  ReportedErrors file_errors_;
};
