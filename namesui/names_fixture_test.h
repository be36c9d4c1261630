// For the tests of the names editors: the headless window manager with the program's boxes
// and templates, a main window, a Dispatcher window inside the test that notes every logout,
// and small helpers that fill and read the name tables.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dispatcher/dispatcher_link.h"
#include "names/name_table.h"
#include "namesui/name_file_dialogs.h"
#include "namesui/names_dialogs.h"
#include "platform/headless/driver.h"
#include "platform/kernel/bytes.h"
#include "resources/talvo_resources.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/modeless_dialogs.h"
#include "shell/shell_state.h"

namespace names_testing {

namespace hl = platform::headless;
using Lines = std::vector<std::string>;

inline Lines logouts;      // the names of each DCMD_LOGOUT the Dispatcher received
inline int logout_result = 0;

inline LRESULT DispatcherProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != DISPATCHER_MESSAGE) return DefWindowProc(window, message, wparam, lparam);
  if (wparam == DCMD_LOGOUT) {
    logouts.emplace_back(reinterpret_cast<const char*>(lparam) + block::kMailName);
    return logout_result;
  }
  return 0;
}

class NamesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    hl::SetWatchdog(10000);
    InstallShellDialogs();
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    InitMessageFilter(filter_registry, kFilterSlots);
    InstallNamesDialogs();
    main_window = CreateWindow("STATIC", "Main", WS_POPUP | WS_VISIBLE, 0, 0, 640, 400, 0, 0, 0, nullptr);
    logouts.clear();
    logout_result = 0;
    WNDCLASS window_class{};
    window_class.lpfnWndProc = DispatcherProc;
    window_class.lpszClassName = "NamesDispatcher";
    RegisterClass(&window_class);
    dispatcher_ = CreateWindow("NamesDispatcher", "Dispatcher", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, 0, nullptr);
    FindDispatcher();
    HandleDispatcherNotification(DNOTE_READY, MAKELPARAM(dispatcher_, 0));
  }
  void TearDown() override {
    for (int index = 0; index < kModelessDialogs; ++index) {
      if (modeless_dialogs[index].window != 0) DestroyWindow(modeless_dialogs[index].window);
      modeless_dialogs[index].window = 0;
    }
    for (int kind = 0; kind < kNameKindCount; ++kind) {
      FreeNameTable(static_cast<NameKind>(kind));
      name_tables[kind].modified = 0;
    }
    UnregisterFromDispatcher();
    DestroyWindow(dispatcher_);
    DestroyWindow(main_window);
    main_window = 0;
    hl::SetWatchdog(0);
  }

  // An entry with a password (logins) or a route (address books; "" for none).
  static void AddEntry(NameKind kind, const char* name, const char* value = "") {
    NameRecord record = FreshNameRecord(kind);
    std::strcpy(record.name, name);
    if (kind == Logins) std::strcpy(record.password, value);
    if (kind != Logins && value[0] != '\0') record.route = MakeRouteText(value);
    ASSERT_EQ(AddName(&record, kind), 0) << name;
  }
  // A list with members, each "NAME" or "NAME;ROUTE".
  static void AddList(NameKind kind, const char* name, const Lines& members = {}) {
    NameRecord list = FreshNameRecord(kind);
    std::strcpy(list.name, name);
    for (const std::string& line : members) {
      NameRecord member = FreshNameRecord(kind);
      const size_t semicolon = line.find(';');
      std::strcpy(member.name, line.substr(0, semicolon).c_str());
      if (semicolon != std::string::npos) member.route = MakeRouteText(line.substr(semicolon + 1).c_str());
      ASSERT_EQ(AddRecordMember(&list, &member), 0);
    }
    ASSERT_EQ(AddName(&list, kind), 0) << name;
  }
  static Lines Names(NameKind kind) {
    Lines names;
    ForEachName(kind, [&names](const char* name) {
      names.emplace_back(name);
      return true;
    });
    return names;
  }
  // The members of a list as "NAME" or "NAME;ROUTE".
  static Lines Members(NameKind kind, const char* list) {
    Lines members;
    NameRecord record;
    if (GetName(list, kind, &record) != 0) return {"(no list)"};
    ForEachMember(record, [&members](const char* name, const char* route) {
      members.push_back(route != nullptr ? std::string(name) + ";" + route : std::string(name));
      return true;
    });
    return members;
  }
  // The route of an address book entry, "(none)" without one, "(absent)" without the entry.
  static std::string RouteOf(NameKind kind, const char* name) {
    NameRecord record;
    if (GetName(name, kind, &record) != 0) return "(absent)";
    if (record.route == 0) return "(none)";
    char text[kRouteTextLimit + 1];
    ReadRouteText(record.route, text, sizeof text);
    return text;
  }
  static std::string PasswordOf(const char* name) {
    NameRecord record;
    return GetName(name, Logins, &record) == 0 ? record.password : "(absent)";
  }
  static Lines BoxTexts() {
    Lines texts;
    for (const hl::ShownBox& box : hl::ShownBoxes()) texts.push_back(box.text);
    return texts;
  }
  // The program's loop: the modeless dialogs see their keys first.
  static void Run() {
    hl::RunUntilIdle([](MSG& message) {
      if (FilterDialogMessage(filter_registry, &message)) return;
      TranslateMessage(&message);
      DispatchMessage(&message);
    });
  }
  // Opens the editor of `kind` as the Names menu does.
  static HWND OpenEditor(NameKind kind) {
    static constexpr int kIndexes[] = {kLoginsEditorIndex, kAddressBookEditorIndex, kListsEditorIndex};
    names_kind = kind;
    EXPECT_EQ(OpenModelessDialog(kIndexes[kind]), 1);
    Run();
    return modeless_dialogs[kIndexes[kind]].window;
  }
  static void Click(HWND dialog, int id) {
    hl::Click(GetDlgItem(dialog, id));
    Run();
  }
  static void Type(HWND dialog, int id, const std::string& text) {
    SetDlgItemText(dialog, id, "");
    hl::TypeInto(GetDlgItem(dialog, id), text);
    Run();
  }
  static std::string Shown(HWND dialog, int id) { return hl::TextOf(GetDlgItem(dialog, id)); }
  static Lines ListOf(HWND dialog, int id) { return hl::ListLines(GetDlgItem(dialog, id)); }
  // Selects the line of list `id` that shows `text`, as a click does.
  static void Pick(HWND dialog, int id, const std::string& text, bool twice = false) {
    const Lines lines = ListOf(dialog, id);
    for (size_t line = 0; line < lines.size(); ++line) {
      if (lines[line] != text) continue;
      hl::ClickListLine(GetDlgItem(dialog, id), static_cast<int>(line), twice);
      Run();
      return;
    }
    ADD_FAILURE() << text << " is not in " << testing::PrintToString(lines);
  }

  HWND dispatcher_ = 0;
};

}  // namespace names_testing
