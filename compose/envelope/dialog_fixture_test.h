// For the composition dialogs' tests: the headless display with the program's templates, the
// recording shell for boxes and prompts, an empty composed record and the name tables.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compose/outgoing_message.h"
#include "config/settings.h"
#include "mailbox/message_record.h"
#include "names/logins_fixture_test.h"
#include "platform/headless/driver.h"
#include "platform/kernel/resources.h"
#include "resources/talvo_resources.h"
#include "shell/block_memory.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"
#include "shell/testing/recording_shell.h"

namespace hl = platform::headless;


// What a user does in the dialog that runs next, and what the tests read back.
struct DialogSteps {
  // The dialog now running, and its controls.
  static HWND Dialog() { return GetActiveWindow(); }
  static HWND Item(int id) { return GetDlgItem(GetActiveWindow(), id); }
  // What the user does once the dialog that will then run is idle.
  static void Then(std::function<void()> step) { hl::WhenIdle(std::move(step)); }
  static void Type(int id, const std::string& text) {
    Then([id, text] {
      SetWindowText(Item(id), "");
      hl::TypeInto(Item(id), text);
    });
  }
  static void Click(int id) {
    Then([id] { hl::Click(Item(id)); });
  }
  static void Check(std::function<void()> look) { Then(std::move(look)); }

  static std::string BlockText(HGLOBAL block) {
    if (block == 0) return "<none>";
    const auto* text = static_cast<const char*>(GlobalLock(block));
    std::string copy(text, strnlen(text, GlobalSize(block)));
    GlobalUnlock(block);
    return copy;
  }
};

class ComposeDialogs : public ::testing::Test, public DialogSteps {
 protected:
  void SetUp() override {
    hl::Install();
    hl::SetWatchdog(10000);
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    recording_shell::Reset();
    InitMessageFilter(filter_registry, kFilterSlots);
    InitMessageRecord(&composed_record);
    message_defaults = 1;
    keep_copy = FALSE;
    compress_routes = FALSE;
  }
  void TearDown() override {
    EXPECT_EQ(hl::PendingIdleActions(), 0u) << "a dialog did not open";
    EXPECT_FALSE(hl::WatchdogFired());
    hl::SetWatchdog(0);
    ReleaseMessageRecord(&composed_record);
    InitMessageRecord(&composed_record);
    ForgetNamesForTest();
    message_defaults = 1;
    keep_copy = FALSE;
    compress_routes = FALSE;
  }
};
