/*
 * Checks the link's commands and notifications in one process, against a window whose procedure
 * stands in for the Dispatcher. SetUp builds the client's main window and the fake's window, sends
 * the find request and then delivers DNOTE_READY itself. After that a test scripts the answers
 * through the global `fake`, calls a command or hands over a notification, and reads back what
 * `fake` recorded, which message boxes were shown and how many memory blocks are still live.
 */
#include "dispatcher/dispatcher_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/driver.h"
#include "platform/kernel/bytes.h"
#include "shell/errors.h"
#include "shell/shell_state.h"

namespace {

namespace hl = platform::headless;

// A Dispatcher inside the test: a window that answers the commands from a script of results
// and notes what it was sent.
struct FakeDispatcher {
  // Holds the commands in order of arrival, including the find request and the registration that
  // SetUp causes, so a test's own commands start at index 2.
  std::vector<WPARAM> commands;
  std::vector<std::string> written;  // the data of each DCMD_WRITE
  // Taken from the block's handle field even for an inline write, where the link is expected to
  // leave 0.
  HGLOBAL last_write_block = 0;
  // The answer to commands that have no case of their own in FakeDispatcherProc, such as login,
  // logout and register.
  int result = 0;
  int read_count = 0;  // bytes a DCMD_READ delivers
};
FakeDispatcher fake;

LRESULT FakeDispatcherProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Creation, destruction and other window messages take the default path, so they never show up
  // in `commands`.
  if (message != DISPATCHER_MESSAGE) return DefWindowProc(window, message, wparam, lparam);
  fake.commands.push_back(wparam);
  auto* block = reinterpret_cast<uint8_t*>(lparam);
  switch (wparam) {
    case DCMD_WRITE: {
      // A write's block has the data handle at offset 2, the count at offset 4 and inline data
      // from offset 6.
      const WORD count = bytes::GetU16(block + 4);
      HGLOBAL data = bytes::GetU16(block + 2);
      fake.last_write_block = data;
      // The limit is inclusive: 128 bytes still travel inline, 129 come through the handle. It has
      // to agree with the link's own limit, or the fake would read the wrong place.
      if (count > 128) {
        auto* bytes = static_cast<const char*>(GlobalLock(data));
        fake.written.emplace_back(bytes, count);
        GlobalUnlock(data);
      } else {
        fake.written.emplace_back(reinterpret_cast<const char*>(block + 6), count);
      }
      return count;
    }
    case DCMD_READ: {
      if (fake.read_count > 128) {
        // Allocated here but not freed here: the block passes to the link, which must free it once
        // the bytes are copied out.
        HGLOBAL data = GlobalAlloc(GHND, static_cast<DWORD>(fake.read_count));
        std::memset(GlobalLock(data), 'r', static_cast<size_t>(fake.read_count));
        GlobalUnlock(data);
        bytes::PutU16(block + 2, data);
      } else {
        std::memset(block + 6, 'r', static_cast<size_t>(fake.read_count));
      }
      return fake.read_count;
    }
    case DCMD_ERROR_TEXT:
      // The text starts at offset 0 of the shared block, over the fields that reads and writes
      // use.
      bytes::PutText(block, 80, "The spool is full.");
      return -8;
    default:
      return fake.result;
  }
}

class DispatcherLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    // `fake` is shared by all the tests, so it is emptied before FindDispatcher sends the first
    // command that a test may count.
    fake = FakeDispatcher{};
    WNDCLASS window_class{};
    window_class.lpfnWndProc = FakeDispatcherProc;
    window_class.lpszClassName = "FakeDispatcher";
    RegisterClass(&window_class);
    window_class.lpfnWndProc = DefWindowProc;
    window_class.lpszClassName = "FakeClient";
    RegisterClass(&window_class);
    main_window = CreateWindow("FakeClient", "Client", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0, nullptr);
    dispatcher_ = NewDispatcher();
    dispatcher_window = 0;
    FindDispatcher();
    // The fake never announces itself, so the test plays its answer; the window travels in the low
    // word of lparam.
    HandleDispatcherNotification(DNOTE_READY, MAKELPARAM(dispatcher_, 0));
  }
  void TearDown() override {
    // Comes while the main window still exists, because that is the window being unregistered.
    UnregisterFromDispatcher();
    DestroyWindow(main_window);
    // A test may have destroyed this window already.
    if (IsWindow(dispatcher_)) DestroyWindow(dispatcher_);
    main_window = 0;
  }
  static HWND NewDispatcher() {
    return CreateWindow("FakeDispatcher", "Dispatcher", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, 0, nullptr);
  }
  HWND dispatcher_ = 0;
};

TEST_F(DispatcherLinkTest, AnnouncementsRegisterOncePerDispatcherWindow) {
  // The find request went to every top-level window, the Dispatcher's among them.
  EXPECT_EQ(fake.commands, (std::vector<WPARAM>{DCMD_FIND_DISPATCHER, DCMD_REGISTER}));
  EXPECT_TRUE(shell_flags & SHF_CONNECTED);
  HandleDispatcherNotification(DNOTE_READY, MAKELPARAM(dispatcher_, 0));
  // A repeated announcement from the window already known sends nothing, so the count stays at the
  // two commands of SetUp.
  EXPECT_EQ(fake.commands.size(), 2u);

  // A restarted Dispatcher has a new window: registration again, and commands go there.
  HWND restarted = NewDispatcher();
  DestroyWindow(dispatcher_);
  // TearDown destroys whatever `dispatcher_` names, so it must follow the replacement.
  dispatcher_ = restarted;
  HandleDispatcherNotification(DNOTE_READY, MAKELPARAM(restarted, 0));
  EXPECT_EQ(dispatcher_window, restarted);
  EXPECT_EQ(fake.commands.back(), DCMD_REGISTER);
  EXPECT_EQ(DispatcherLogout("J.SMITH"), 0);
  EXPECT_EQ(fake.commands.back(), DCMD_LOGOUT);
}

TEST_F(DispatcherLinkTest, WritesAbove128BytesTravelInABlockOfTheirOwn) {
  const std::string small(128, 'a'), large(129, 'b');
  EXPECT_EQ(DispatcherWrite(7, reinterpret_cast<const uint8_t*>(small.data()), 128), 128);
  EXPECT_EQ(fake.last_write_block, 0);
  // Counted after the shared block exists, so a difference later could only come from the write's
  // own block.
  const size_t live = platform::memory::LiveBlockCount();
  EXPECT_EQ(DispatcherWrite(7, reinterpret_cast<const uint8_t*>(large.data()), 129), 129);
  EXPECT_NE(fake.last_write_block, 0);
  EXPECT_EQ(platform::memory::LiveBlockCount(), live);  // freed after the call
  EXPECT_EQ(fake.written, (std::vector<std::string>{small, large}));

  // With the allocation refused, the write must give up before sending, or the fake would be
  // handed a count without data.
  platform::memory::FailNextAllocations(1);
  const size_t sent = fake.commands.size();
  EXPECT_EQ(DispatcherWrite(7, reinterpret_cast<const uint8_t*>(large.data()), 129), -500);
  EXPECT_EQ(fake.commands.size(), sent);  // not sent without its block
}

TEST_F(DispatcherLinkTest, ReadsAbove128BytesComeFromTheNamedBlockWhichIsFreed) {
  uint8_t buffer[512] = {};
  fake.read_count = 200;
  const size_t live = platform::memory::LiveBlockCount();
  EXPECT_EQ(DispatcherRead(7, buffer, 512), 200);
  EXPECT_EQ(buffer[199], 'r');
  // The byte after the 200 delivered is untouched although 512 were asked for: the answer sets the
  // length of the copy, not the request.
  EXPECT_EQ(buffer[200], 0);
  EXPECT_EQ(platform::memory::LiveBlockCount(), live);
  // 100 bytes take the inline path; written from index 300, the last of them lands at 399.
  fake.read_count = 100;
  EXPECT_EQ(DispatcherRead(7, buffer + 300, 100), 100);
  EXPECT_EQ(buffer[399], 'r');
}

TEST_F(DispatcherLinkTest, AGoneDispatcherAnswersMinus11006WithoutABox) {
  // `dispatcher_window` still holds the old handle here, so the link has to notice the loss by
  // itself when the command is issued.
  DestroyWindow(dispatcher_);
  char password[17] = "";
  char name[24] = "J.SMITH";
  EXPECT_EQ(DispatcherLogin(password, name), -11006);
  EXPECT_EQ(dispatcher_window, 0);
  EXPECT_TRUE(hl::ShownBoxes().empty());
  EXPECT_TRUE(shell_flags & SHF_CONNECTED);  // stays set
}

TEST_F(DispatcherLinkTest, ResultsAndVersionsShowTheirBoxes) {
  HandleDispatcherNotification(0x0FFF, 0);
  ASSERT_EQ(hl::ShownBoxes().size(), 1u);
  EXPECT_EQ(hl::ShownBoxes()[0].text, "Incorrect version of Dispatcher!");
  EXPECT_EQ(hl::ShownBoxes()[0].caption, "Talvo Error");

  const struct {
    // Two login failures share one text, -8 shows the text fetched from the Dispatcher, and -105
    // is passed back without a box.
    int result;
    const char* text;
  } cases[] = {{-103, "Too many applications for Dispatcher."},
               {-29, "Incorrect username or password."},
               {-102, "Incorrect username or password."},
               {-8, "The spool is full."},
               {-105, nullptr},
               {0, nullptr}};
  for (const auto& c : cases) {
    // Cleared in each round, so that a size of 1 means this result's box and not an earlier one.
    hl::ClearShownBoxes();
    EXPECT_EQ(ReportDispatcherError(0, c.result), c.result < 0 ? c.result : 0);
    if (c.text == nullptr) {
      EXPECT_TRUE(hl::ShownBoxes().empty()) << c.result;
    } else {
      ASSERT_EQ(hl::ShownBoxes().size(), 1u) << c.result;
      EXPECT_EQ(hl::ShownBoxes()[0].text, c.text);
      EXPECT_EQ(hl::ShownBoxes()[0].caption, "SORRY!");
    }
  }
  EXPECT_STREQ(DispatcherErrorText(), "The spool is full.");
}

TEST_F(DispatcherLinkTest, MailArrivedBlockBecomesTheClientsAndIsFreed) {
  HGLOBAL arrived = GlobalAlloc(GHND, 48);
  auto* bytes = static_cast<uint8_t*>(GlobalLock(arrived));
  // `bytes::` still means the namespace although a local variable has the same name, since lookup
  // before `::` ignores variables.
  bytes::PutText(bytes, 24, "J.SMITH");
  bytes::PutText(bytes + 24, 24, "PO1");
  GlobalUnlock(arrived);
  EXPECT_EQ(HandleDispatcherNotification(DNOTE_MAIL_ARRIVED, MAKELPARAM(arrived, 0)), 0);
  // A freed handle has size 0, which is how the test sees that the link released the block, here
  // with no arrival handler installed by the test.
  EXPECT_EQ(GlobalSize(arrived), 0u);
}

}  // namespace
