/*
 * Loads name files into name_tables and writes the tables back. LoadNameFileFrom() opens the file
 * and the line reader, ReadNameFile() empties the table and lets the header decide how the lines
 * are read, and NameFileReader adds them one by one, stopping at the first error. Saving goes the
 * other way: ComposeLines() builds the whole text in memory before the file is touched.
 * LoadAllNameFiles() checks nested lists only after the files are read, since a list in one table
 * may name a list in the other.
 */
#include "names/name_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "compose/route_parser.h"
#include "config/line_reader.h"
#include "config/settings.h"
#include "files/file_services.h"
#include "names/name_file_lines.h"
#include "names/name_pool.h"
#include "names/password_protection.h"
#include "platform/kernel/text.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

namespace {

constexpr WORD kReadDenyWrite = 32;
constexpr int kLoadFailed = -11005;

const char* HeaderOf(NameKind kind) {
  // Public and personal kinds share a header, so a header alone does not tell them apart. The
  // texts are in capitals because ReadNameFile() upper-cases the line it compares.
  if (kind == Logins) return "[YOUR]";
  return IsListKind(kind) ? "[MAILLIST]" : "[THEIR]";
}

// The box for a file whose first line is not the kind's header.
int HeaderErrorCode(NameKind kind) {
  // Indexed by kind, so the codes must stay in the order of NameKind.
  static constexpr int kCodes[kNameKindCount] = {-11011, -11012, -11013, -11014, -11015};
  return kCodes[kind];
}

// Reads the lines after the header into one table and reports the first failure.
class NameFileReader {
 public:
  NameFileReader(NameKind kind, const char* path, int file) : kind_(kind), path_(path), file_(file) {}

  // 0, NAME_LINE_SYNTAX (shown as the line's error) or -500 (shown).
  int ReadEntries() {
    char line[kNameFileLineLimit + 1];
    for (line_number_ = 2; NextLine(line, sizeof line); ++line_number_) {
      // A list kind comes here only with a "[ROUTES]" header; its own header leads to
      // ReadListBlocks().
      const int result = IsListKind(kind_) ? AddPlainList(line) : AddEntry(line);
      if (result < 0) return Fail(result);
    }
    return 0;
  }

  // Gathers a list and its members in one record and stores it when the next ">" line or the end
  // of the file shows that it is complete. A failure to store is therefore reported on the line
  // after the list. Lines before the first ">" are skipped.
  int ReadListBlocks() {
    char line[kNameFileLineLimit + 1];
    NameRecord list = FreshNameRecord(kind_);
    bool have_list = false;
    int result = 0;
    for (line_number_ = 2; NextLine(line, sizeof line); ++line_number_) {
      // This upper-cases a member's route along with its name, while ReadEntries() leaves routes
      // as written.
      AnsiUpper(line);
      if (line[0] == '>') {
        if (have_list) result = FinishList(&list);
        list = FreshNameRecord(kind_);
        have_list = result == 0 && ParseListLine(line, list.name) == 0;
        if (result == 0 && !have_list) result = NAME_LINE_SYNTAX;
      } else if (have_list) {
        result = AddMemberLine(&list, line);
      }
      if (result < 0) break;
    }
    if (result < 0) {
      // Frees the members of the unfinished list; lists stored earlier stay in the table.
      DiscardRecordMembers(&list);
      return Fail(result);
    }
    // No ">" line follows the last list, so it is stored here. On a failure Store() has already
    // released its members.
    if (have_list && (result = FinishList(&list)) < 0) return Fail(result);
    return 0;
  }

  int error_line() const { return error_line_; }

 private:
  // Zero ends the reading just as a failure does; ReadNameFile() asks LineReaderFailed() to tell
  // them apart.
  bool NextLine(char* line, int size) { return ReadLine(file_, line, size) > 0; }

  int Fail(int code) {
    error_line_ = line_number_;
    if (code == NAME_LINE_SYNTAX) {
      std::snprintf(message_buffer, sizeof message_buffer, "Error in file on line %d", line_number_);
      ReportError(0, NAME_LINE_SYNTAX, path_);
    } else {
      ReportError(0, code);
    }
    return code;
  }

  // Stores a route read from the file as it was written; a route the parser refuses has
  // been shown by it and makes the line an error.
  int MakeRoute(const NameLine& parsed, HGLOBAL* route) {
    *route = 0;
    if (!parsed.has_route) return 0;
    if (ValidateRouteText(parsed.route.c_str()) < 0) return NAME_LINE_SYNTAX;
    *route = MakeRouteText(parsed.route.c_str());
    return *route == 0 ? -500 : 0;
  }

  // Adds a record the table does not hold yet; one it holds keeps its first definition, and
  // the record's route or members, not taken, are released.
  int Store(NameRecord* record) {
    // AddName() gives no error for a name already held, so an unchanged count is the sign that the
    // record was not taken. Once taken, its blocks belong to the table and must not be freed here.
    const int16_t before = name_tables[kind_].count;
    const int result = AddName(record, kind_);
    if (result < 0 || name_tables[kind_].count == before) {
      FreeBlock(&record->route);
      DiscardRecordMembers(record);
    }
    return result;
  }

  int AddEntry(const char* line) {
    NameLine parsed;
    NameRecord record = FreshNameRecord(kind_);
    if (kind_ == Logins) {
      if (ParseLoginLine(line, &parsed) < 0) return NAME_LINE_SYNTAX;
      std::memcpy(record.password, parsed.password, sizeof record.password);
    } else {
      if (ParseAddressLine(line, &parsed) < 0) return NAME_LINE_SYNTAX;
      const int made = MakeRoute(parsed, &record.route);
      if (made < 0) return made;
    }
    std::memcpy(record.name, parsed.name, sizeof record.name);
    // Both copies of a password are cleared as soon as they have been passed on.
    std::memset(parsed.password, 0, sizeof parsed.password);
    const int result = Store(&record);
    std::memset(record.password, 0, sizeof record.password);
    return result;
  }

  // A "[ROUTES]" file read into a list table: each name becomes a list without members.
  int AddPlainList(const char* line) {
    NameLine parsed;
    if (ParseAddressLine(line, &parsed) < 0) return NAME_LINE_SYNTAX;
    NameRecord record = FreshNameRecord(kind_);
    std::memcpy(record.name, parsed.name, sizeof record.name);
    // The line parser takes ordinary names as well as list names, so the rule for the kind is
    // applied here.
    if (CheckNameSyntax(record.name, kind_) < 0) return NAME_LINE_SYNTAX;
    return Store(&record);
  }

  int AddMemberLine(NameRecord* list, const char* line) {
    NameLine parsed;
    if (ParseAddressLine(line, &parsed) < 0) return NAME_LINE_SYNTAX;
    NameRecord member = FreshNameRecord(kind_);
    std::memcpy(member.name, parsed.name, sizeof member.name);
    const int made = MakeRoute(parsed, &member.route);
    if (made < 0) return made;
    // As in Store(), an unchanged count means that the member was not taken.
    const WORD before = list->member_count;
    const int result = AddRecordMember(list, &member);
    if (result < 0 || list->member_count == before) FreeBlock(&member.route);  // not taken
    return result;
  }

  int FinishList(NameRecord* list) { return Store(list); }

  NameKind kind_;
  const char* path_;
  int file_;
  int line_number_ = 1;
  int error_line_ = 0;
};

int ReadNameFile(NameKind kind, const char* path, int file, int* error_line) {
  NameTable& table = name_tables[kind];
  table.modified = 0;
  // The old contents go before the header is read, so a file with a wrong header leaves an empty
  // table.
  FreeNameTable(kind);
  if (PoolAppend(&table.pool, "") < 0) {  // the fresh pool, with one empty string in it
    ReportError(0, -500);
    return -500;
  }
  char header[kNameFileLineLimit + 1];
  if (ReadLine(file, header, sizeof header) < 0) header[0] = '\0';
  AnsiUpper(header);
  NameFileReader reader(kind, path, file);
  int result = 0;
  if (std::strcmp(header, "[ROUTES]") == 0) {
    result = reader.ReadEntries();
  } else if (std::strcmp(header, HeaderOf(kind)) != 0) {
    ReportError(0, HeaderErrorCode(kind), path);
    *error_line = 1;
    return kLoadFailed;
  } else {
    result = IsListKind(kind) ? reader.ReadListBlocks() : reader.ReadEntries();
  }
  *error_line = reader.error_line();
  // Cleared again after the additions, also when reading failed, so a partly loaded table does not
  // count as changed.
  table.modified = 0;
  // A failed read has been shown by the file services; what came before it stays loaded.
  return result < 0 || LineReaderFailed() ? kLoadFailed : 0;
}

// The lines of a table, header first; false when a password could not be protected.
bool ComposeLines(NameKind kind, std::string* text, std::string* why) {
  *text = std::string(HeaderOf(kind)) + "\r\n";
  bool good = true;
  // The callback returns false to end the walk, here once a password could not be protected.
  ForEachName(kind, [&](const char* name) {
    NameRecord record;
    if (GetName(name, kind, &record) < 0) return true;
    std::string line = name;
    if (kind == Logins && record.password[0] != '\0') {
      char field[kProtectedFieldSize];
      good = ProtectPassword(record.password, field, why);
      std::memset(record.password, 0, sizeof record.password);
      line += std::string(";") + field;
    } else if (IsListKind(kind)) {
      line = ">" + line;
      ForEachMember(record, [&](const char* member, const char* route) {
        // Each member brings the line break before it, since the one after the block is added
        // below: *FRIENDS with ANN and BOB gives the lines >*FRIENDS, ANN and BOB.
        line += "\r\n" + std::string(member) + (route != nullptr ? std::string(";") + route : "");
        return true;
      });
    } else if (record.route != 0) {
      char route[kRouteTextLimit + 1];
      ReadRouteText(record.route, route, sizeof route);
      line += std::string(";") + route;
    }
    *text += line + "\r\n";
    return good;
  });
  return good;
}

// The file is replaced whole in one step, so a failed save leaves the old file as it was.
int WriteWholeFile(const char* path, const std::string& text) {
  return FsReplaceFile(path, text.data(), static_cast<DWORD>(text.size())) < 0 ? kLoadFailed : 0;
}

}  // namespace

const char* NameFilePath(NameKind kind, char* path, int size) {
  path[0] = '\0';
  if (kind < 0 || kind >= kNameKindCount || name_file_paths[kind] == 0) return path;
  const auto* text = static_cast<const char*>(LockBlock(name_file_paths[kind]));
  if (text != nullptr) {
    // Reading stops at the end of the block even if no terminator is found, and a path too long
    // for the buffer is cut.
    std::snprintf(path, static_cast<size_t>(size), "%.*s", static_cast<int>(strnlen(text, GlobalSize(name_file_paths[kind]))), text);
    UnlockBlock(name_file_paths[kind]);
  }
  return path;
}

int SetNameFilePath(NameKind kind, const char* path) {
  if (kind < 0 || kind >= kNameKindCount) return -500;
  HGLOBAL block = 0;
  if (path != nullptr && path[0] != '\0') {
    const size_t size = std::strlen(path) + 1;
    // The new block is complete before the old one is released, so a failure keeps the old path. A
    // null or empty path leaves `block` at 0 and clears the setting.
    block = AllocBlock(static_cast<DWORD>(size));
    auto* text = static_cast<char*>(LockBlock(block));
    if (text == nullptr) return -500;
    std::memcpy(text, path, size);
    UnlockBlock(block);
  }
  FreeBlock(&name_file_paths[kind]);
  name_file_paths[kind] = block;
  return 0;
}

int LoadNameFileFrom(NameKind kind, const char* path, int* error_line) {
  int ignored = 0;
  if (error_line == nullptr) error_line = &ignored;
  *error_line = 0;
  // A missing file is not reported here; -1 lets the caller decide.
  if (FileExists(path) != 1) return -1;
  const int file = FsOpen(path, kReadDenyWrite);
  if (file < 0) return kLoadFailed;
  if (OpenLineReader() < 0) {
    FsClose(file);
    return kLoadFailed;
  }
  const int result = ReadNameFile(kind, path, file, error_line);
  CloseLineReader();
  FsClose(file);
  return result;
}

int NameFileKindOf(const char* path, NameKind* kind) {
  if (FileExists(path) != 1) return -11009;
  const int file = DosOpen(path, kReadDenyWrite);
  if (file < 0) return -11009;
  char line[128];
  const int length = DosReadLine(file, line, sizeof line);
  DosClose(file);
  if (length < 0) return -10105;
  // Compares without upper-casing and without "[ROUTES]", so it is stricter than loading. The
  // public kinds are not tried, because they have the same headers as the personal ones.
  for (NameKind candidate : {Logins, PersonalAddressBook, PersonalLists}) {
    if (std::strcmp(line, HeaderOf(candidate)) == 0) {
      *kind = candidate;
      return 0;
    }
  }
  return -10105;
}

int LoadNameFile(NameKind kind) {
  char path[kPathBufferSize];
  // A kind without a path is no error when loading, but SaveNameFile() fails for it.
  if (NameFilePath(kind, path, sizeof path)[0] == '\0') return 0;
  return LoadNameFileFrom(kind, path);
}

int LoadAllNameFiles() {
  int first_failure = 0;
  for (int kind = Logins; kind <= PublicLists; ++kind) {
    char path[kPathBufferSize];
    if (NameFilePath(static_cast<NameKind>(kind), path, sizeof path)[0] == '\0') continue;
    const int result = LoadNameFileFrom(static_cast<NameKind>(kind), path);
    if (result == -1) ReportError(0, -11009, path);  // it went away since the settings found it
    // Loading goes on after a failure; the first one is returned.
    if (result < 0 && first_failure == 0) first_failure = result;
  }
  for (NameKind kind : {PersonalLists, PublicLists}) {
    if (CheckListCycles(kind)) continue;
    ReportError(0, -10104);
    // Personal lists are checked first. If they are emptied, a public list that names one of them
    // fails its own check, unless a public list has that name too.
    FreeNameTable(kind);
    if (first_failure == 0) first_failure = -10104;
  }
  return first_failure;
}

int WriteNameFile(NameKind kind, const char* path) {
  std::string text;
  std::string why;
  if (!ComposeLines(kind, &text, &why)) {
    // Without its key no password is written at all, in the clear or otherwise.
    ReportError(0, -11009, why.c_str());
    return kLoadFailed;
  }
  const int result = WriteWholeFile(path, text);
  std::fill(text.begin(), text.end(), '\0');
  // After a failed write the flag stays as it was, so the changes still count as unsaved.
  if (result == 0) name_tables[kind].modified = 0;
  return result;
}

int SaveNameFile(NameKind kind) {
  char path[kPathBufferSize];
  if (NameFilePath(kind, path, sizeof path)[0] == '\0') return kLoadFailed;
  return WriteNameFile(kind, path);
}
