/*
 * Checks ReportError through to the box on the headless platform driver, which records the
 * caption, text, style and owner of what is shown. The fixture installs the real reporter, and
 * answers to questions are queued with AnswerNextBox before the report that asks them. The last
 * test stands outside the fixture, because it takes the reporter out and puts it back.
 */
#include "shell/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/headless/driver.h"
#include "platform/user/user.h"

namespace {

using platform::headless::AnswerNextBox;
using platform::headless::ClearShownBoxes;
using platform::headless::ShownBoxes;

class ReportErrorTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::headless::Install();
    // Makes ShowErrorBox the reporter; with none installed there would be no boxes to compare.
    InstallShellDialogs();
  }
};

TEST_F(ReportErrorTest, BoxesCarryTheTableCaptionTextAndStyle) {
  struct Case {
    int code;
    const char* extra;
    int result;
    const char* caption;
    const char* text;
    UINT style;
  };
  const Case cases[] = {
      {-1220, "C:\\X.TXT", -1220, "SORRY!", "Could not find C:\\X.TXT", MB_OK | MB_ICONEXCLAMATION},
      {-10201, nullptr, -10204, "SORRY!", "Unmatched quote in route.", MB_OK | MB_ICONEXCLAMATION},
      {-10200, nullptr, -10204, "SORRY!", "Route syntax error.", MB_OK | MB_ICONEXCLAMATION},
      {-500, "ignored", -500, "SORRY!", "Not enough memory for requested operation.", MB_OK | MB_ICONEXCLAMATION},
      {-10104, nullptr, -10104, "WARNING", "Mailing lists contain cycle.", MB_OK | MB_ICONEXCLAMATION},
      {-12000, nullptr, -12000, "SORRY!", "Talvo is already loaded", MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that a count of 1 and index 0 refer to this code's box.
    ClearShownBoxes();
    EXPECT_EQ(ReportError(0, c.code, c.extra), c.result) << c.code;
    // An ASSERT, because the lines below index the first box and must not run on an empty list.
    ASSERT_EQ(ShownBoxes().size(), 1u) << c.code;
    EXPECT_EQ(ShownBoxes()[0].caption, c.caption) << c.code;
    EXPECT_EQ(ShownBoxes()[0].text, c.text) << c.code;
    EXPECT_EQ(ShownBoxes()[0].style, c.style) << c.code;
  }
}

TEST_F(ReportErrorTest, QuestionsReturnTheAnswerNeverTheCode) {
  AnswerNextBox(IDYES);
  EXPECT_EQ(ReportError(0, -11027), 1);
  AnswerNextBox(IDNO);
  EXPECT_EQ(ReportError(0, -11027), 2);
  // Nothing clears the list between the two questions, so both boxes are counted.
  ASSERT_EQ(ShownBoxes().size(), 2u);
  EXPECT_EQ(ShownBoxes()[0].style, UINT(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(ShownBoxes()[0].caption, "WARNING");
  AnswerNextBox(IDYES);
  EXPECT_EQ(ReportError(0, -12916), 1);
  EXPECT_EQ(ShownBoxes().back().caption, "Message sent successfully");
}

TEST_F(ReportErrorTest, UnknownAndSilentCodesPassThroughWithoutABox) {
  for (int code : {-1280, -1230, -150, -151, -501, -503, -11005, -6050, -4242}) {
    EXPECT_EQ(ReportError(0, code), code);
  }
  // Checked once after the loop: a box shown for an earlier code would still be in the list.
  EXPECT_TRUE(ShownBoxes().empty());
}

TEST_F(ReportErrorTest, MessageBufferCodesShowTheComposedTextCutAt119) {
  std::strcpy(message_buffer, "Illegal value in MAIL.INI on line 7");
  EXPECT_EQ(ReportError(0, -11010), -11010);
  EXPECT_EQ(ShownBoxes().back().text, "Illegal value in MAIL.INI on line 7");
  // "Could not find", the blank and 200 letters make 14 + 1 + 200 = 215 characters before ShowBox
  // cuts them.
  std::string long_name(200, 'N');
  ReportError(0, -1220, long_name.c_str());
  EXPECT_EQ(ShownBoxes().back().text.size(), 119u);
}

TEST_F(ReportErrorTest, MailboxLastErrorStandsInForMinus12011) {
  mailbox_last_error = -10000;
  // Both the returned code and the box text come from the stored -10000.
  EXPECT_EQ(ReportError(0, -12011), -10000);
  EXPECT_EQ(ShownBoxes().back().text, "Incompatable mailbox format.");
}

TEST_F(ReportErrorTest, ADisabledOwnerIsEnabledSoTheBoxCanBeUsed) {
  WNDCLASS window_class{};
  window_class.lpfnWndProc = DefWindowProc;
  window_class.lpszClassName = "OwnerForBoxes";
  RegisterClass(&window_class);
  HWND owner = CreateWindow("OwnerForBoxes", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0, nullptr);
  // Without the EnableWindow call in ShowBox the owner would still be disabled after the report.
  EnableWindow(owner, FALSE);
  ReportError(owner, -11001);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(ShownBoxes().back().owner, owner);
  DestroyWindow(owner);
}

}  // namespace

// A command-line tool that installs no reporter still gets the codes a report gives back.
TEST(ReportErrorWithoutReporter, ShowsNothingAndGivesBackTheSameCodes) {
  platform::headless::Install();
  // Kept so that the reporter can be restored for tests that run later in the same process.
  const ErrorReporter previous = InstallErrorReporter(nullptr);
  ClearShownBoxes();
  // The change to -10204 does not depend on a reporter, so a tool without boxes can still test for
  // that one code.
  EXPECT_EQ(ReportError(0, -10201), -10204);
  EXPECT_EQ(ReportError(0, -1220, "C:\\X.TXT"), -1220);
  EXPECT_EQ(ReportError(0, -11027), 0) << "a question nobody was asked is not answered Yes";
  EXPECT_EQ(ReportError(0, -4242), -4242);
  EXPECT_TRUE(ShownBoxes().empty());
  InstallErrorReporter(previous);
}
