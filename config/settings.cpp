/*
 * Loads settings files into the variables below and writes single keys back. ReadSettingsFile
 * splits a line into key and value and looks the key up; ApplySetting then converts the value by
 * the key's kind and stores it. LoadSystemSettings must come before LoadUserSettings, because it
 * supplies the users directory in which the latter looks for a MAIL.INI when none is known yet.
 * Both leave the file in use in settings_path, which WriteSetting later rewrites and which also
 * serves as the base for relative name files and an empty mailbox path.
 */
#include "config/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/environment.h"
#include "config/key_table.h"
#include "config/line_reader.h"
#include "files/file_services.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/text.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

char settings_path[kSettingsPathSize] = "";
HGLOBAL name_file_paths[5] = {0, 0, 0, 0, 0};
char mailbox_directory[72] = "";
char users_directory[72] = "";
char dispatcher_program[73] = "";
char bulk_server[24] = "";
char dispatcher_data[128] = "";
int32_t dispatcher_numbers[4] = {0, 0, 0, 0};
WORD message_defaults = 0;
WORD incoming_action = 1;
WORD popup_delay = 0;
WORD tune_repeat = 0;
WORD bulk_count = 0;
WORD error_level = 3;
BOOL compress_routes = TRUE;
BOOL protected_mailboxes = TRUE;
BOOL keep_copy = FALSE;
BOOL warn_delete = TRUE;
BOOL share_settings = FALSE;
HGLOBAL tune = 0;
char hotkey_sequence[80] = "";
int login_lookup_result = 0;

namespace {

constexpr int kLineSize = 200;
constexpr int kMostNotesPerLine = 30;
constexpr const char* kProfileSection = "Corvel Talvo";

int settings_line = 0;  // the line being read, for the warning
HotKeySettingReader hotkey_setting_reader = nullptr;

// The smaller of two limits wins: longest counts characters, size counts bytes with the
// terminator. The size must be at least 1, as size - 1 would wrap at 0.
void CopyCut(char* to, size_t size, const char* from, size_t longest) {
  size_t length = std::strlen(from);
  if (length > longest) length = longest;
  if (length > size - 1) length = size - 1;
  std::memcpy(to, from, length);
  to[length] = '\0';
}

// Only the first letter counts, and it must be upper case, which ApplySetting sees to. YES and
// TRUE are yes; an empty value, ON or 1 is no.
bool IsYes(const char* value) { return value[0] == 'Y' || value[0] == 'T'; }

bool AllDigits(const char* value) {
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// A 32-bit decimal number from every digit of the text; other characters are skipped.
int32_t DigitsOf(const char* value) {
  // Unsigned arithmetic makes a number that is too long wrap around, where a signed overflow would
  // be undefined. A minus sign is skipped like other characters, so 1-2x3 gives 123.
  uint32_t number = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') number = number * 10 + static_cast<uint32_t>(*p - '0');
  }
  return static_cast<int32_t>(number);
}

void SetBit(WORD* word, WORD bit, bool on) { *word = on ? (*word | bit) : (*word & static_cast<WORD>(~bit)); }

// The address of the variable tells which key is meant: an empty value has a substitute for the
// mailbox directory alone, while an empty users directory stays empty and turns the user search
// off.
void ApplyDirectory(char* directory, const char* value) {
  CopyCut(directory, 72, value, 71);
  if (directory[0] == '\0' && directory == mailbox_directory) {
    // An empty mailbox path means the directory of the settings file in use.
    CopyCut(directory, 72, settings_path, 71);
    // Cutting after the last backslash turns C:\TALVO\MAIL.INI into C:\TALVO\.
    char* last = std::strrchr(directory, '\\');
    if (last != nullptr) last[1] = '\0';
  }
  // Appending needs one more character and the terminator within 72 bytes, so a text of 71
  // characters is left as it is.
  size_t length = std::strlen(directory);
  if (length > 0 && directory[length - 1] != '\\' && length < 71) std::strcat(directory, "\\");
}

// Stores the path of an existing name file in the slot for this kind. A path that exists as given
// is taken unchanged; otherwise FindFile tries the TALVODATA directory, the directory of the
// settings file and the program's own. An empty value, a file not found or a lack of memory leaves
// the earlier path in place.
void ApplyNameFile(int kind, const char* value) {
  if (value[0] == '\0') return;
  char path[72];
  CopyCut(path, sizeof path, value, 71);
  if (!FileExists(path)) {
    std::string directory = settings_path;
    size_t last = directory.find_last_of('\\');
    directory = last == std::string::npos ? std::string() : directory.substr(0, last);
    if (FindFile(directory.c_str(), path, sizeof path, "TALVODATA") != 0) {
      ReportError(0, -11009, value);
      return;
    }
  }
  HGLOBAL block = AllocBlock(static_cast<DWORD>(std::strlen(path) + 1));
  if (block == 0) {
    ReportError(0, -500);
    return;
  }
  std::memcpy(LockBlock(block), path, std::strlen(path) + 1);
  UnlockBlock(block);
  // The old block is given up only now that its replacement is complete, so the failures above
  // cannot lose it.
  FreeBlock(&name_file_paths[kind]);
  name_file_paths[kind] = block;
}

// A B sets bit 0 and a P sets bit 1, and the remaining letters of that word are skipped so that
// they do not count. BEEP,POPUP therefore gives 3, but BP gives 1 because its P belongs to the
// word begun by B. A value without either letter gives 0.
WORD ParseIncomingAction(const char* value) {
  WORD action = 0;
  for (const char* p = value; *p != '\0';) {
    if (*p == 'B' || *p == 'P') {
      action |= (*p == 'B') ? 1 : 2;
      ++p;
      while (*p >= 'A' && *p <= 'Z') ++p;  // the rest of the word
    } else {
      ++p;
    }
  }
  return action;
}

// The number of notes is kept nowhere else but in the block's size, so the block must hold exactly
// four bytes for each note plus four for the end: 16 bytes mean 3 notes.
int TuneNoteCount() {
  if (tune == 0) return 0;
  return static_cast<int>(GlobalSize(tune) / 4) - 1;  // without the closing (0, 0)
}

}  // namespace

WORD ParseNumberSetting(const char* value, WORD minimum, WORD maximum, WORD current) {
  // Leading zeros add nothing to the value, so they do not count towards its length.
  const char* digits = value;
  while (*digits == '0') ++digits;
  // Five digits after the zeros keep the number at 99999 or less, so strtol cannot overflow. The
  // range is checked before the value is narrowed to a WORD: 70000 is refused and does not turn
  // into 4464.
  if (AllDigits(digits) && std::strlen(digits) <= 5) {
    const long number = std::strtol(digits, nullptr, 10);  // an empty value counts as 0
    if (number >= minimum && number <= maximum) return static_cast<WORD>(number);
  }
  // The text with the line number has to be in message_buffer before the report, which is given
  // only the error code.
  std::snprintf(message_buffer, sizeof message_buffer, "Illegal value in MAIL.INI on line %d", settings_line);
  ReportError(0, -11010);
  return current;
}

// Calls add up: the notes of a second NOTES line follow those of the first. Notes beyond the
// thirtieth of one line are ignored.
void ParseTune(const char* value) {
  // Notes of this line: "tone,duration" pairs separated by semicolons.
  std::vector<uint16_t> pairs;
  std::string text = value;
  size_t start = 0;
  // A value that ends in a semicolon leaves start equal to the length; the last note is then empty
  // and, having no comma, adds nothing.
  while (start <= text.size() && static_cast<int>(pairs.size() / 2) < kMostNotesPerLine) {
    size_t end = text.find(';', start);
    std::string note = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t comma = note.find(',');
    if (comma != std::string::npos) {
      // Tone and duration keep their low 16 bits, so 65537 becomes 1.
      pairs.push_back(static_cast<uint16_t>(DigitsOf(note.substr(0, comma).c_str())));
      pairs.push_back(static_cast<uint16_t>(DigitsOf(note.substr(comma + 1).c_str())));
    }
    // A note without a comma is no note.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (pairs.empty()) return;
  const int old_notes = TuneNoteCount();
  // Two notes already held and one new one need (2 + 1 + 1) * 4 = 16 bytes, the last four for the
  // end mark.
  const DWORD bytes = static_cast<DWORD>((old_notes + pairs.size() / 2 + 1) * 4);
  if (ReAllocBlock(&tune, bytes) < 0) {
    ReportError(0, -500);
    return;
  }
  auto* data = static_cast<uint8_t*>(LockBlock(tune));
  // Writing starts on top of the old end mark, so the notes join without a gap. Each number is
  // stored low byte first.
  uint8_t* at = data + old_notes * 4;
  for (uint16_t number : pairs) {
    at[0] = static_cast<uint8_t>(number);
    at[1] = static_cast<uint8_t>(number >> 8);
    at += 2;
  }
  std::memset(at, 0, 4);  // the closing (0, 0)
  UnlockBlock(tune);
}

HotKeySettingReader InstallHotKeySettingReader(HotKeySettingReader reader) {
  const HotKeySettingReader replaced = hotkey_setting_reader;
  hotkey_setting_reader = reader;
  return replaced;
}

// Works on an upper-cased copy, so stored texts are in upper case too. Kinds that need no more
// than the kind are finished in the first switch; yes/no, number, text and directory keys go on to
// the second, where the identifier picks the variable. An unknown identifier does nothing.
void ApplySetting(int id, const char* raw_value) {
  const SettingKey* key = FindSettingKeyById(id);
  if (key == nullptr) return;
  std::string upper = raw_value;
  for (char& c : upper) c = AnsiUpperChar(c);
  const char* value = upper.c_str();

  switch (key->kind) {
    case SettingKind::kIgnored:
      return;
    case SettingKind::kIgnoredNumber:
      // The result is dropped; the call is made for the warning it gives when the value is out of
      // range.
      ParseNumberSetting(value, static_cast<WORD>(key->minimum), static_cast<WORD>(key->maximum), 0);
      return;
    case SettingKind::kDispatcherNumber:
      // VAR1 to VAR4 have the identifiers 10 to 13, which become the indexes 0 to 3.
      dispatcher_numbers[id - 10] = DigitsOf(value);
      return;
    case SettingKind::kWords:
      incoming_action = ParseIncomingAction(value);
      return;
    case SettingKind::kTune:
      ParseTune(value);
      return;
    case SettingKind::kFile:
      // Identifiers 1 to 5 become the name file kinds 0 to 4, so YOURS fills slot 0 and AUXGROUP
      // slot 4.
      ApplyNameFile(id == 1 ? 0 : id == 2 ? 1 : id == 3 ? 2 : id == 4 ? 3 : 4, value);
      return;
    case SettingKind::kClass: {
      // The setting counts classes from 1 but the bits hold them from 0: CLASS=2 stores 1. Passing
      // the present class as the fallback makes an illegal value keep it, and the other bits of
      // message_defaults are untouched.
      const WORD current_class = static_cast<WORD>((message_defaults & 3) + 1);
      const WORD chosen = ParseNumberSetting(value, 1, 3, current_class);
      message_defaults = static_cast<WORD>((message_defaults & ~3) | (chosen - 1));
      return;
    }
    default:
      break;
  }

  switch (id) {
    case 36: SetBit(&message_defaults, 0x08, IsYes(value)); break;
    case 37: SetBit(&message_defaults, 0x10, IsYes(value)); break;
    case 35: SetBit(&message_defaults, 0x20, IsYes(value)); break;
    case 18: keep_copy = IsYes(value); break;
    case 42: compress_routes = IsYes(value); break;
    case 8: protected_mailboxes = IsYes(value); break;
    case 41: share_settings = IsYes(value); break;
    case 20: warn_delete = IsYes(value); break;
    case 34: bulk_count = ParseNumberSetting(value, 0, 32000, bulk_count); break;
    case 17: popup_delay = ParseNumberSetting(value, 0, 3600, popup_delay); break;
    case 22: tune_repeat = ParseNumberSetting(value, 0, 32000, tune_repeat); break;
    case 39:
      error_level = ParseNumberSetting(value, 0, 10, error_level);
      // The levels 0 to 2 are legal and give no warning, but they are raised to 3.
      if (error_level < 3) error_level = 3;
      break;
    case 33: CopyCut(bulk_server, sizeof bulk_server, value, 23); break;
    case 14: CopyCut(dispatcher_data, sizeof dispatcher_data, value, 127); break;
    case 25:
      CopyCut(hotkey_sequence, sizeof hotkey_sequence, value, 79);
      // The pointer leads into the local copy, so the installed reader may use it only during the
      // call.
      if (hotkey_setting_reader != nullptr) hotkey_setting_reader(value);
      break;
    case 44: CopyCut(dispatcher_program, sizeof dispatcher_program, value, 72); break;
    case 7: ApplyDirectory(mailbox_directory, value); break;
    case 45: ApplyDirectory(users_directory, value); break;
    default: break;
  }
}

// Returns 0 once the file could be opened, even when lines in it were illegal. The shared line
// reader stays in use until the end, so nothing called from ApplySetting, the installed hot-key
// reader included, may open it again.
int ReadSettingsFile(const char* path) {
  const int file = FsOpen(path, 32);
  if (file < 0) return -11005;
  if (OpenLineReader() < 0) {
    FsClose(file);
    return -11005;
  }
  char line[kLineSize];
  // The count goes up in the loop header so that lines skipped with continue are counted too and a
  // warning names the line as an editor shows it.
  for (settings_line = 1; ReadLine(file, line, sizeof line) != -1280; ++settings_line) {
    const char* text = line;
    while (*text == ' ') ++text;
    if (*text == '\0' || *text == ';') continue;
    // The first equals sign divides the line and later ones belong to the value. Blanks before the
    // sign stay in the key, so "YOURS =X" matches nothing; a line without a sign is a key with an
    // empty value.
    const char* equals = std::strchr(text, '=');
    std::string key = equals ? std::string(text, static_cast<size_t>(equals - text)) : std::string(text);
    for (char& c : key) c = AnsiUpperChar(c);
    std::string value;
    if (equals != nullptr) {
      value = equals + 1;
      size_t first = value.find_first_not_of(" \t");
      value = first == std::string::npos ? std::string() : value.substr(first);
      size_t last = value.find_last_not_of(" \t");
      value = last == std::string::npos ? std::string() : value.substr(0, last + 1);
    }
    if (const SettingKey* found = FindSettingKey(key.c_str())) ApplySetting(found->id, value.c_str());
  }
  FsClose(file);
  CloseLineReader();
  return 0;
}

namespace {

bool ProfileEntry(const char* key, char* text, int size) {
  // With an empty default, a missing entry and an empty one look the same and both count as
  // absent.
  GetProfileString(kProfileSection, key, "", text, size);
  return text[0] != '\0';
}

std::string ProgramDirectoryOfSettings() {
  char path[80];
  GetEnvironmentValue(nullptr, path, sizeof path);
  std::string text = path;
  size_t last = text.find_last_of('\\');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// D is the users directory entry of `user` when USERS_DIR\D\NAME.TXT starts with the full name.
bool IsUserDirectory(const std::string& directory_name, const char* user) {
  // A directory that holds NAME.TXT exists; a missing one fails the quiet open.
  std::string directory = std::string(users_directory) + directory_name;
  const int file = DosOpen((directory + "\\NAME.TXT").c_str(), 32);
  if (file < 0) return false;
  char first_line[71];
  const int length = DosReadLine(file, first_line, sizeof first_line);
  DosClose(file);
  // The whole first line must equal the name, letter case included: J.SMITHSON does not pass for
  // J.SMITH.
  if (length < 0 || std::strcmp(first_line, user) != 0) return false;
  std::string path = directory + "\\mail.ini";
  // The match is handed on through settings_path alone. Whether mail.ini exists is not checked
  // here; the later read reports a missing one.
  CopyCut(settings_path, sizeof settings_path, path.c_str(), 71);
  return true;
}

// Makes a directory name from the first eight characters: what is not a digit, an upper-case
// letter, #, - or _ becomes an underscore, so J.SMITH gives J_SMITH.
std::string UserDirectoryStem(const char* user) {
  std::string stem(user, strnlen(user, 8));
  for (char& c : stem) {
    const bool kept = c == '#' || c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (!kept) c = '_';
  }
  return stem;
}

void FindUserDirectory(const char* user) {
  std::string stem = UserDirectoryStem(user);
  // A negative result recorded for the login ends the search after any try, the first too.
  if (IsUserDirectory(stem, user) || login_lookup_result < 0) return;
  // Different users can share a stem, so the suffix tells them apart. Cutting to seven characters
  // leaves the eighth for it: JOHNSMIT is followed by JOHNSMI0, JOHNSMI1 and so on.
  stem.resize(stem.size() < 7 ? stem.size() : 7);
  // After 9 the suffix jumps to A, which gives 36 tries at most.
  for (char suffix = '0'; suffix <= 'Z'; suffix = suffix == '9' ? 'A' : static_cast<char>(suffix + 1)) {
    if (IsUserDirectory(stem + suffix, user) || login_lookup_result < 0) return;
  }
}

}  // namespace

int LoadSystemSettings() {
  char directory[72];
  char path[72] = "TALVOSYS.INI";
  int found;
  // A directory named in the profile replaces the environment variable; without one, the TALVOSYS
  // variable is tried before the program's directory.
  if (!ProfileEntry("TALVOSYS", directory, sizeof directory)) {
    found = FindFile(ProgramDirectoryOfSettings().c_str(), path, sizeof path, "TALVOSYS");
  } else {
    found = FindFile(directory, path, sizeof path, nullptr);
  }
  // Read before MAIL.INI so that keys found in both end up with the value from MAIL.INI. A missing
  // TALVOSYS.INI is no error.
  if (found == 0) ReadSettingsFile(path);

  char mail_ini[72] = "MAIL.INI";
  if (ProfileEntry("TALVODATA", directory, sizeof directory) &&
      FindFile(directory, mail_ini, sizeof mail_ini, nullptr) == 0) {
    CopyCut(settings_path, sizeof settings_path, mail_ini, 71);
  }
  if (settings_path[0] == '\0') {
    std::strcpy(mail_ini, "MAIL.INI");
    if (FindFile(ProgramDirectoryOfSettings().c_str(), mail_ini, sizeof mail_ini, "TALVODATA") == 0) {
      CopyCut(settings_path, sizeof settings_path, mail_ini, 71);
    }
  }
  // Having no MAIL.INI yet is no failure either, since LoadUserSettings can still find one by the
  // user's name.
  if (settings_path[0] == '\0') return 0;
  const int result = ReadSettingsFile(settings_path);
  return result < 0 ? result : 0;
}

int LoadUserSettings(const char* user_name) {
  // The users directory is searched only while no MAIL.INI is known, so one found by
  // LoadSystemSettings takes precedence.
  if (settings_path[0] == '\0' && users_directory[0] != '\0' && user_name[0] != '\0') {
    FindUserDirectory(user_name);
  }
  if (settings_path[0] == '\0') return ReportError(0, user_name[0] != '\0' ? -11008 : -11047);
  return ReadSettingsFile(settings_path);
}

// Gives no result: when settings are shared, no file is in use or a step fails, the call returns
// with the file unchanged. The variables are not touched, so a caller that wants the new value in
// force sets it separately.
void WriteSetting(int id, const char* value) {
  if (share_settings) return;
  const SettingKey* key = FindSettingKeyById(id);
  if (key == nullptr || settings_path[0] == '\0') return;

  const int in = FsOpen(settings_path, 32);
  if (in < 0) return;
  if (OpenLineReader() < 0) {
    FsClose(in);
    return;
  }
  // The new file is made whole in memory and replaces MAIL.INI in one step: a read that
  // fails, a full disk or a crash leaves MAIL.INI as it was.
  const std::string replacement = std::string(key->name) + "=" + value;
  const size_t name_length = std::strlen(key->name);
  std::string text;
  bool matched = false;
  char line[199];
  while (ReadLine(in, line, sizeof line) != -1280) {
    // Key names in the table are upper case, so the line is raised before the comparison. It is
    // also written back that way, comments included.
    AnsiUpper(line);
    const bool is_key = std::strncmp(line, key->name, name_length) == 0;
    matched = matched || is_key;
    text += is_key ? replacement : std::string(line);
    text += "\r\n";
  }
  if (!matched) text += replacement + "\r\n";
  // ReadLine returns -1280 for a failed read as well as for the end of the file; this flag alone
  // shows that the collected text is incomplete and must not replace the file.
  const bool read_failed = LineReaderFailed();
  FsClose(in);
  CloseLineReader();
  if (read_failed) return;
  FsReplaceFile(settings_path, text.data(), static_cast<DWORD>(text.size()));
}
