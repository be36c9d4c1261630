/*
 * Exercises message boxes, the clipboard and global memory through their Windows-style calls. The
 * box tests run on a headless driver and a visible owner window that the fixture creates before
 * each test. Answers are either queued ahead, so that MessageBox can return at once, or given from
 * a WhenIdle callback that runs while MessageBox is still waiting in its own loop. The clipboard
 * and memory tests use no fixture, and the clipboard test compares live counts before and after a
 * call instead of expecting fixed totals.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless/driver.h"
#include "platform/user/automation.h"
#include "platform/user/user.h"

namespace {

namespace hl = platform::headless;

class Boxes : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    // Set before a box can open, because an unanswered box would keep MessageBox from returning.
    hl::SetWatchdog(5000);
    owner_ = CreateWindow("STATIC", "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 0, nullptr);
  }
  void TearDown() override {
    EXPECT_FALSE(hl::WatchdogFired());
    hl::SetWatchdog(0);
    DestroyWindow(owner_);
  }
  HWND owner_ = 0;
};

TEST_F(Boxes, QueuedAnswersAreUsedInOrderThenTheDefaultButton) {
  // Two answers serve three Yes/No boxes: the first two calls take No and Yes, the third finds
  // none left and gets its default button, which MB_DEFBUTTON2 makes No.
  hl::AnswerNextBox(IDNO);
  hl::AnswerNextBox(IDYES);
  EXPECT_EQ(MessageBox(owner_, "Delete?", "WARNING", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBox(owner_, "Delete?", "WARNING", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(MessageBox(owner_, "Delete?", "WARNING", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBox(0, "Talvo is already loaded", "SORRY!", MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL),
            IDOK);
  ASSERT_EQ(hl::ShownBoxes().size(), 4u);
  // Refers into the recorded list, so its fields are checked before ClearShownBoxes empties that
  // list.
  const hl::ShownBox& last = hl::ShownBoxes().back();
  EXPECT_EQ(last.text, "Talvo is already loaded");
  EXPECT_EQ(last.caption, "SORRY!");
  EXPECT_EQ(last.owner, 0);
  EXPECT_EQ(last.style & MB_SYSTEMMODAL, MB_SYSTEMMODAL);
  hl::ClearShownBoxes();
  EXPECT_TRUE(hl::ShownBoxes().empty());
}

TEST_F(Boxes, AShownBoxWaitsForItsButtonsAndDisablesItsOwner) {
  hl::SetBoxesAnswerAtOnce(false);
  // Registered before the call, since MessageBox does not return until something inside its loop
  // answers it.
  hl::WhenIdle([this] {
    HWND box = platform::user::OpenMessageBox();
    ASSERT_NE(box, 0);
    EXPECT_FALSE(IsWindowEnabled(owner_));
    EXPECT_NE(hl::DumpWindows().find("Are you sure you want to delete ?"), std::string::npos);
    EXPECT_EQ(GetFocus(), GetDlgItem(box, IDYES));
    hl::PressKey('N', KEYMOD_ALT);  // the mnemonic of "&No"
  });
  EXPECT_EQ(MessageBox(owner_, "Are you sure you want to delete ?", "WARNING", MB_YESNO | MB_ICONQUESTION),
            IDNO);
  EXPECT_TRUE(IsWindowEnabled(owner_));

  // A box with just an OK button has no Cancel, yet Escape still closes it and reports IDOK.
  hl::WhenIdle([] { hl::PressKey(VK_ESCAPE); });
  EXPECT_EQ(MessageBox(owner_, "Disk is full.", "SORRY!", MB_OK), IDOK);

  hl::WhenIdle([] { hl::Click(hl::FindControlByText(platform::user::OpenMessageBox(), "Yes")); });
  EXPECT_EQ(MessageBox(owner_, "Really?", "WARNING", MB_YESNO), IDYES);

  // A system-modal box leaves every window disabled while it shows.
  hl::WhenIdle([this] {
    // This box is opened without an owner, so it is the system-modal style that disables owner_
    // here.
    EXPECT_FALSE(IsWindowEnabled(owner_));
    hl::PressKey(VK_RETURN);
  });
  EXPECT_EQ(MessageBox(0, "Stop", "Error", MB_OK | MB_ICONHAND | MB_SYSTEMMODAL), IDOK);
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST(Clipboard, FormatsEnumerateInOrderAndDataBelongsToTheClipboard) {
  UINT private_format = RegisterClipboardFormat("Talvo Object");
  EXPECT_GE(private_format, 0xC000);
  // Names match without regard to case, and the first spelling is kept: the name read back below
  // has 12 characters, not counting the terminator.
  EXPECT_EQ(RegisterClipboardFormat("TALVO OBJECT"), private_format);
  char name[32];
  EXPECT_EQ(GetClipboardFormatName(private_format, name, sizeof name), 12);
  EXPECT_STREQ(name, "Talvo Object");
  EXPECT_EQ(GetClipboardFormatName(CF_TEXT, name, sizeof name), 0);

  EXPECT_EQ(SetClipboardData(CF_TEXT, 1), 0);  // not open
  ASSERT_TRUE(OpenClipboard(0));
  EXPECT_FALSE(OpenClipboard(0));
  EmptyClipboard();
  HGLOBAL text = GlobalAlloc(GHND, 6);
  std::memcpy(GlobalLock(text), "hello", 6);
  GlobalUnlock(text);
  // At one bit per pixel, 16 pixels take 2 bytes a row, so two rows fill 4 bytes and copy[2] is
  // the first byte of the second row.
  uint8_t bits[4] = {0xF0, 0x0F, 0xAA, 0x55};
  HBITMAP bitmap = CreateBitmap(16, 2, 1, 1, bits);
  // Once set, the handles belong to the clipboard, so the test must not free them.
  SetClipboardData(private_format, GlobalAlloc(GHND, 3));
  SetClipboardData(CF_TEXT, text);
  SetClipboardData(CF_BITMAP, bitmap);
  EXPECT_EQ(EnumClipboardFormats(0), private_format);
  EXPECT_EQ(EnumClipboardFormats(private_format), CF_TEXT);
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), CF_BITMAP);
  EXPECT_EQ(EnumClipboardFormats(CF_BITMAP), 0);
  BITMAP description;
  ASSERT_EQ(GetObject(GetClipboardData(CF_BITMAP), sizeof description, &description),
            static_cast<int>(sizeof description));
  EXPECT_EQ(description.bmWidth, 16);
  EXPECT_EQ(description.bmWidthBytes, 2);
  uint8_t copy[4] = {};
  EXPECT_EQ(GetBitmapBits(bitmap, sizeof copy, copy), 4);
  EXPECT_EQ(copy[2], 0xAA);
  // At this point the clipboard holds two memory blocks and one bitmap, hence the drops of 2 and 1
  // expected below.
  size_t blocks = platform::memory::LiveBlockCount();
  size_t objects = platform::gdi::LiveObjectCount();
  EmptyClipboard();  // frees what it held
  EXPECT_EQ(platform::memory::LiveBlockCount(), blocks - 2);
  EXPECT_EQ(platform::gdi::LiveObjectCount(), objects - 1);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(CloseClipboard());
}

TEST(Memory, TheNextAllocationCanBeMadeToFail) {
  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(GlobalAlloc(GHND, 16), 0);
  HGLOBAL block = GlobalAlloc(GHND, 16);
  EXPECT_NE(block, 0);
  GlobalFree(block);
}

}  // namespace
