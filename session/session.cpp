#include "session/session.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/environment.h"
#include "config/settings.h"
#include "dispatcher/dispatcher_link.h"
#include "mailboxui/mailbox_list.h"
#include "names/name_files.h"
#include "names/name_table.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/text.h"
#include "platform/user/user.h"
#include "shell/errors.h"
#include "shell/prompt.h"
#include "shell/shell_state.h"
#include "shell/wait_cursor.h"

char user_name[kUserNameSize] = "";

namespace {

constexpr int kDispatcherGone = -11006;
constexpr int kNoLoginName = -11047;
constexpr int kNameTooLong = -11048;
constexpr int kNamePromptLimit = 24;
constexpr int kPasswordPromptLimit = 16;

bool login_running = false;

// A name that can stand for a user: 1 to 23 name characters.
bool UsableName(const char* name) {
  const size_t length = std::strlen(name);
  if (length == 0 || length >= static_cast<size_t>(kUserNameSize)) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (!IsNameCharacter(*p)) return false;
  }
  return true;
}

// Takes a name from WIN.INI or the environment: upper-cased when it fits, else said so and
// left out, never cut into another user's name.
bool TakeName(const char* value) {
  if (value[0] == '\0') return false;
  if (std::strlen(value) >= static_cast<size_t>(kUserNameSize)) {
    ReportError(main_window, kNameTooLong, value);
    return false;
  }
  std::snprintf(user_name, sizeof user_name, "%s", value);
  AnsiUpper(user_name);
  return true;
}

// The name the Dispatcher gives for the login "*".
void AskDispatcher() {
  char answer[kUserNameSize] = "*";
  login_lookup_result = DispatcherLogin(nullptr, answer);
  if (login_lookup_result >= 0 || login_lookup_result == DERR_PASSWORD) {
    if (UsableName(answer)) std::snprintf(user_name, sizeof user_name, "%s", answer);
  }
}

// The user types the name; an answer too long for a name is asked for again.
void AskUser() {
  for (;;) {
    char answer[kPromptTextSize] = "";
    PromptForText(main_window, "Enter User Login Name:", answer, kNamePromptLimit);
    if (answer[0] == '\0') return;
    if (std::strlen(answer) < static_cast<size_t>(kUserNameSize)) {
      std::snprintf(user_name, sizeof user_name, "%s", answer);
      AnsiUpper(user_name);
      return;
    }
    ReportError(main_window, kNameTooLong, answer);
  }
}

std::vector<std::string> LoginNames() {
  std::vector<std::string> names;
  ForEachName(Logins, [&names](const char* name) {
    names.emplace_back(name);
    return true;
  });
  return names;
}

// One login with the entry's password, and with a typed one when the Dispatcher wants a
// password and the entry has none.
int LogIn(const NameRecord& entry) {
  char password[block::kPasswordSize] = "";
  char name[kUserNameSize] = "";
  std::snprintf(password, sizeof password, "%s", entry.password);
  std::snprintf(name, sizeof name, "%s", entry.name);
  int result = DispatcherLogin(password, name);
  if (result == DERR_PASSWORD && entry.password[0] == '\0') {
    EndWait();
    char typed[kPromptTextSize] = "";
    const std::string prompt = std::string("Enter password for ") + entry.name;
    PromptForText(main_window, prompt.c_str(), typed, PROMPT_HIDDEN | kPasswordPromptLimit);
    BeginWait();
    std::snprintf(name, sizeof name, "%s", entry.name);
    result = DispatcherLogin(typed, name);
    std::memset(typed, 0, sizeof typed);
  }
  std::memset(password, 0, sizeof password);
  return result;
}

// The mailbox of the first user logged in is the one shown.
void ShowFirstMailbox() {
  const std::vector<std::string> names = LoginNames();
  if (names.empty()) return;
  if (names.front() != current_mailbox_name) {
    std::snprintf(current_mailbox_name, kMailboxNameSize, "%s", names.front().c_str());
  }
  FillMailboxList();
  ShowMailboxList();
  RefreshMailboxMenu();
}

}  // namespace

void DetermineUserName() {
  user_name[0] = '\0';
  char value[kPromptTextSize] = "";
  GetProfileString("Corvel Talvo", "TALVOUSER", "", value, sizeof value);
  if (TakeName(value)) return;
  if (GetEnvironmentValue("TALVOUSER", value, sizeof value) == 0 && TakeName(value)) return;
  AskDispatcher();
  if (user_name[0] != '\0') return;
  AskUser();
}

int LoginAll() {
  if (login_running) return name_tables[Logins].count;
  login_running = true;
  BeginWait();
  const int rounds = name_tables[Logins].count;
  size_t position = 0;
  bool gone = false;
  for (int round = 0; round < rounds; ++round) {
    const std::vector<std::string> names = LoginNames();
    if (position >= names.size()) break;
    NameRecord entry = FreshNameRecord(Logins);
    if (GetName(names[position].c_str(), Logins, &entry) < 0) break;
    const int result = LogIn(entry);
    std::memset(entry.password, 0, sizeof entry.password);
    if (result == kDispatcherGone) {
      // Taking everybody off would only leave an empty logins list to be saved.
      gone = true;
      break;
    }
    if (result != 0) {
      EndWait();
      ReportDispatcherError(main_window, result);
      BeginWait();
      DeleteName(names[position].c_str(), Logins);  // the next entry moves into its place
      continue;
    }
    ++position;
  }
  if (gone) {
    EndWait();
    ReportError(main_window, kDispatcherGone);
    login_running = false;
    return 0;
  }
  if (name_tables[Logins].count > 0) ShowFirstMailbox();
  EndWait();
  login_running = false;
  return name_tables[Logins].count;
}

int RunLoginChange() {
  MessageBeep(0);
  DetermineUserName();
  const bool had_settings = settings_path[0] != '\0';
  LoadUserSettings(user_name);
  // LoadUserSettings says it only when it found no settings file either.
  if (user_name[0] == '\0' && had_settings) ReportError(main_window, kNoLoginName);
  LoadAllNameFiles();
  if (user_name[0] != '\0' && !NameExists(user_name, Logins)) {
    NameRecord record = FreshNameRecord(Logins);
    std::snprintf(record.name, sizeof record.name, "%s", user_name);
    AddName(&record, Logins);
    name_tables[Logins].modified = 0;
  }
  return LoginAll();
}
