// For the session's tests: a Dispatcher inside the test (a window that knows users and their
// passwords), a main window with the program's menu and list box, and a scratch drive with
// the user's MAIL.INI and logins file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/settings.h"
#include "dispatcher/dispatcher_link.h"
#include "files/reported_errors.h"
#include "mailboxui/mailbox_list.h"
#include "names/name_table.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "platform/kernel/bytes.h"
#include "resources/talvo_resources.h"
#include "shell/prompt.h"
#include "shell/shell_state.h"
#include "shell/testing/recording_shell.h"

namespace hl = platform::headless;

// Holds both what a test sets up (users, answers, a hook) and what it checks afterwards (the
// requests in order of arrival).
struct TestDispatcher {
  std::map<std::string, std::string> users;  // name and password; "" wants none
  std::string who_answer = "SMITH";            // what the login "*" writes into the name field
  int who_result = 0;
  int forced_result = 0;  // a login answered with this when not 0 (-11006 stands for a gone one)
  std::vector<std::string> logins;  // "NAME/PASSWORD" of each DCMD_LOGIN
  std::vector<std::string> changes;  // "NAME/CURRENT/NEW" of each DCMD_CHANGE_PASSWORD
  std::function<void()> during_login;  // runs inside each login, as a nested message would
};
// Being inline, this is one object shared by all test sources that include the header, so SetUp
// has to reset it.
inline TestDispatcher test_dispatcher;

// Answers the client's requests from test_dispatcher. The lparam is used as the address of the
// shared block, and text reads a NUL-terminated string at an offset in it. A name the login finds
// out is written back into the same block.
inline LRESULT TestDispatcherProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != DISPATCHER_MESSAGE) return DefWindowProc(window, message, wparam, lparam);
  auto* shared = reinterpret_cast<uint8_t*>(lparam);
  auto text = [shared](size_t at) { return std::string(reinterpret_cast<const char*>(shared + at)); };
  TestDispatcher& d = test_dispatcher;
  if (wparam == DCMD_LOGIN) {
    const std::string name = text(block::kMailName);
    const std::string password = text(block::kPassword);
    d.logins.push_back(name + "/" + password);
    // Runs after the login is recorded and before it is answered, so a hook that calls LoginAll
    // again meets the first call still running.
    if (d.during_login) d.during_login();
    // Handled before forced_result, so a test can make real logins fail while the lookup of the
    // user's name still gives who_result.
    if (name == "*") {
      bytes::PutText(shared + block::kMailName, block::kNameField, d.who_answer.c_str());
      return d.who_result;
    }
    if (d.forced_result != 0) return d.forced_result;
    auto user = d.users.find(name);
    if (user == d.users.end()) return DERR_NAME_REFUSED;
    // With SMITH stored as "OLD", an empty password gives DERR_PASSWORD, the answer on which LogIn
    // prompts for one. A user stored with "" is let in by an empty password alone.
    return user->second == password ? 0 : DERR_PASSWORD;
  }
  if (wparam == DCMD_CHANGE_PASSWORD) {
    const std::string name = text(block::kChangeName);
    const std::string current = text(block::kChangeCurrent);
    const std::string replacement = text(block::kChangeNew);
    // Recorded before the check, so refused changes show up in the list as well.
    d.changes.push_back(name + "/" + current + "/" + replacement);
    auto user = d.users.find(name);
    // An unknown user and a wrong current password get the same answer.
    if (user == d.users.end() || user->second != current) return DERR_PASSWORD;
    // When the new password equals the current one, this stores the same text again, which is how
    // the dialog's check leaves the user unchanged.
    user->second = replacement;
    return 0;
  }
  return 0;
}

// Gives each test its own desktop, Dispatcher and drive, and puts the program's globals back
// afterwards, since those outlive the fixture object.
class SessionFixture : public ::testing::Test {
 protected:
  // The order matters: resources are registered before the menu is loaded from them, the window
  // class before its window is created, and the Dispatcher's window exists before FindDispatcher
  // looks for it and the ready notification passes its handle.
  void SetUp() override {
    hl::Install();
    hl::SetWatchdog(10000);
    recording_shell::Reset();
    test_dispatcher = TestDispatcher{};
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    WNDCLASS window_class{};
    window_class.lpfnWndProc = TestDispatcherProc;
    window_class.lpszClassName = "TestDispatcher";
    RegisterClass(&window_class);
    main_window = CreateWindow("STATIC", "Corvel Talvo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 400, 0,
                               LoadMenu(instance, "Mail"), instance, nullptr);
    mail_list_box = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_MULTIPLESEL, 5,
                                 10, 5, 10, main_window, 3000, instance, nullptr);
    ShowWindow(mail_list_box, SW_HIDE);
    dispatcher_ = CreateWindow("TestDispatcher", "Dispatcher", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, 0, nullptr);
    FindDispatcher();
    HandleDispatcherNotification(DNOTE_READY, MAKELPARAM(dispatcher_, 0));
    std::filesystem::create_directories(drives_.c() / "MAIL");
    std::filesystem::create_directories(drives_.c() / "USER");
    WriteFile("USER/MAIL.INI", "MAILBOXPATH=C:\\MAIL\r\nYOURS=C:\\USER\\MY.NMY\r\nPROTECTED=NO\r\n");
    // A path that is not empty makes RunLoginChange treat settings as already loaded, so it
    // reports a missing login name itself.
    std::strcpy(settings_path, "C:\\USER\\MAIL.INI");
    // DetermineUserName tries this variable before it asks the Dispatcher, so a value inherited
    // from the environment would hide who_answer.
    unsetenv("TALVOUSER");
  }
  void TearDown() override {
    CloseCurrentMailbox();
    for (int kind = 0; kind < kNameKindCount; ++kind) {
      FreeNameTable(static_cast<NameKind>(kind));
      // The tables are global, so a leftover mark would carry into the next test.
      name_tables[kind].modified = 0;
    }
    UnregisterFromDispatcher();
    DestroyWindow(dispatcher_);
    DestroyWindow(main_window);
    // The list box is a child of the main window and was destroyed with it, so both handles are
    // cleared together.
    main_window = mail_list_box = 0;
    settings_path[0] = '\0';
    unsetenv("TALVOUSER");
    hl::SetWatchdog(0);
  }

  void WriteFile(const std::string& relative, const std::string& text) {
    std::ofstream(drives_.c() / relative, std::ios::binary) << text;
  }
  void WriteWinIni(const std::string& text) {
    // The text follows the [drives] heading, so lines before its first own heading belong to that
    // section. A user name therefore needs "[Corvel Talvo]" above its TALVOUSER line.
    std::ofstream(drives_.base() / "WIN.INI", std::ios::binary) << "[drives]\n" << text;
  }
  // The logins file of MAIL.INI's YOURS, one name a line ("NAME" or "NAME;PASSWORD").
  void WriteLogins(const std::vector<std::string>& lines) {
    // For {"SMITH", "JONES;OLD"} the file holds [YOUR], SMITH and JONES;OLD, each ended by CR LF.
    std::string text = "[YOUR]\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    WriteFile("USER/MY.NMY", text);
  }
  // Reads the names in table order, as the function of the same name in session.cpp does; that one
  // is local to its file.
  static std::vector<std::string> LoginNames() {
    std::vector<std::string> names;
    ForEachName(Logins, [&names](const char* name) {
      names.emplace_back(name);
      return true;
    });
    return names;
  }
  // The Dispatcher's refusals show in boxes of their own.
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const hl::ShownBox& box : hl::ShownBoxes()) texts.push_back(box.text);
    return texts;
  }
  static std::vector<std::string> PromptTexts() {
    std::vector<std::string> texts;
    for (const recording_shell::Prompt& prompt : recording_shell::Prompts()) texts.push_back(prompt.text);
    return texts;
  }

  // Members are built before SetUp and destroyed after TearDown, so the drives exist for as long
  // as the program may use them.
  platform::dos::ScratchDrives drives_;
  ReportedErrors file_errors_;
  HWND dispatcher_ = 0;
};
