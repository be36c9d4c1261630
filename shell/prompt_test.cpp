/*
 * Drives the password prompt through the headless platform, with no user at the keyboard. Ask
 * queues its idle callbacks first, because PromptForText returns only after a key has closed the
 * dialog. The callbacks save the initial edit text, type, save a window dump and press the key;
 * the tests compare those copies with the returned answer.
 */
#include "shell/prompt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/headless/driver.h"
#include "shell/errors.h"
#include "resources/talvo_resources.h"
#include "shell/shell_state.h"

namespace {

namespace hl = platform::headless;

class PromptTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallShellDialogs();
    hl::Install();
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    hl::SetWatchdog(10000);
  }
  void TearDown() override { hl::SetWatchdog(0); }

  // Runs the prompt, typing `typed` and pressing `key` in it; returns the answer.
  std::string Ask(WORD options, const char* initial, const std::string& typed, WORD key) {
    hl::WhenIdle([&, typed] {
      HWND dialog = GetActiveWindow();
      edit_text_ = hl::TextOf(GetDlgItem(dialog, 2400));
      prompt_shown_ = hl::TextOf(GetDlgItem(dialog, 2410));
      hl::TypeText(typed);
    });
    hl::WhenIdle([&] {
      dump_ = hl::DumpWindows();
      shown_ = hl::TextOf(GetDlgItem(GetActiveWindow(), 2400));
    });
    hl::WhenIdle([key] { hl::PressKey(key); });
    // Holds the initial text on entry and the answer on return, so the initial text must fit with
    // its terminator.
    char text[kPromptTextSize];
    std::strcpy(text, initial);
    PromptForText(0, "Enter password:", text, options);
    return text;
  }

  std::string edit_text_, prompt_shown_, dump_, shown_;
};

TEST_F(PromptTest, HiddenAnswerComesBackInTheClearButIsNeverShown) {
  EXPECT_EQ(Ask(PROMPT_HIDDEN | 16, "", "Secret7", VK_RETURN), "Secret7");
  EXPECT_EQ(prompt_shown_, "Enter password:");
  EXPECT_EQ(dump_.find("Secret7"), std::string::npos) << dump_;
}

TEST_F(PromptTest, CancelGivesAnEmptyAnswerWhateverTheInitialText) {
  EXPECT_EQ(Ask(24, "J.SMITH", "X", VK_ESCAPE), "");
  EXPECT_EQ(edit_text_, "J.SMITH");
}

// The low bits of the options carry the limit: of the 19 letters typed, A to P are kept and Q, R
// and S are dropped.
TEST_F(PromptTest, TheLimitStopsTheSeventeenthCharacter) {
  EXPECT_EQ(Ask(PROMPT_HIDDEN | 16, "", "ABCDEFGHIJKLMNOPQRS", VK_RETURN), "ABCDEFGHIJKLMNOP");
}

}  // namespace
