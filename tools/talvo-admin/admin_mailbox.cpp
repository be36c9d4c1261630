/*
 * Finds the mailbox of an owner under a host folder and opens it, or tells on stderr why it
 * cannot. The host folder is mapped to a DOS path and the owner converted to Windows-1252, then
 * the index headers of the directories that the owner's name could have are compared with that
 * owner. Both ways of opening start from this search: one goes on with the owner as the header
 * spells it, the other with the directory found. By the time either returns nullptr, the message
 * has been written. The remaining functions put an index record into a report and print the
 * report.
 */
#include "tools/talvo-admin/admin_mailbox.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "files/file_services.h"
#include "mailbox/mail_date.h"
#include "platform/kernel/text.h"
#include "shell/errors.h"
#include "tools/talvo-admin/arguments.h"
#include "tools/talvo-admin/host_files.h"

namespace {

// The last character of a mailbox directory's name, tried in this order, which gives 36 candidates
// for one stem.
constexpr char kSuffixes[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr WORD kOpenDenyWriters = 0x20;

// The parameter is a copy that AnsiUpper changes in place, so the caller's text keeps its case.
std::string Upper(std::string text) {
  AnsiUpper(text.data());
  return text;
}

// The mailbox directory of `owner` under the DOS folder, found as the client finds it but with
// the owner's letter case ignored (the name exactly as given first): its name, and the owner
// as its header names it. 0, FERR_NOT_FOUND when there is none, or the error of a mailbox that
// could not be read (a client holding it) when that one might have been it.
int FindMailboxDirectory(const std::string& folder, const std::string& owner, std::string* directory,
                         std::string* exact_owner) {
  char stem[kMailNameSize] = {};
  std::snprintf(stem, sizeof stem, "%s", owner.c_str());
  SanitiseOwnerName(stem);
  // At most seven characters stay, so that with the suffix the name fits the eight of a DOS
  // directory name.
  stem[7] = '\0';
  // The header is read into kMailNameSize bytes with the last one set to zero, so a longer owner
  // has to be cut to the same length or it could never match.
  const std::string given = owner.substr(0, kMailNameSize - 1);
  const std::string wanted = Upper(given);
  int unread = FERR_NOT_FOUND;
  for (const char* suffix = kSuffixes; *suffix != '\0'; ++suffix) {
    const std::string name = std::string(stem) + *suffix;
    // A root folder already ends in a backslash and must not get a second one. The folder must not
    // be empty, since back() needs a character.
    const std::string index = folder + (folder.back() == '\\' ? "" : "\\") + name + "\\MAILBOX.IDX";
    const int file = DosOpen(index.c_str(), kOpenDenyWriters);
    if (file < 0) {
      // A missing directory or index just means that this suffix is not in use, and the scan goes
      // on past the gap. Another error is remembered, because the mailbox behind it could be the
      // one wanted.
      if (file != FERR_NOT_FOUND && file != FERR_PATH_NOT_FOUND) unread = file;
      continue;
    }
    char header[kMailNameSize] = {};
    const int got = DosRead(file, header, sizeof header);
    DosClose(file);
    header[kMailNameSize - 1] = '\0';
    // Once a directory is chosen, only the exact spelling can replace it. For "Ann" with headers
    // "ANN", "ann" and "Ann" under suffixes 0, 1 and 2, the first is taken, the second skipped,
    // and the third replaces the first and ends the loop.
    if (got <= 0 || Upper(header) != wanted || (!directory->empty() && given != header)) continue;
    // The name as given wins over one that differs in letter case only.
    *directory = name;
    *exact_owner = header;
    if (given == header) break;
  }
  // A match outranks errors met under other suffixes. An empty *directory means no match, so the
  // caller must pass it in empty.
  return directory->empty() ? unread : 0;
}

// The result goes straight behind the error number in a message, so codes without a hint give an
// empty string and not null.
const char* Hint(int code) {
  if (code == FERR_SHARING_VIOLATION) return ": a client is working on it, try again";
  if (code == MERR_FORMAT) return ": the index is damaged; see mailbox check and mailbox repair";
  return "";
}

// The owner in Windows-1252 and the mailbox's directory; false with a message on stderr.
bool LocateMailbox(const std::string& host_folder, const std::string& owner, std::string* folder,
                   std::string* directory, std::string* exact_owner) {
  std::string name;
  // TextArgument and MailboxFolder print their own messages, so their failures return here without
  // another one.
  if (!TextArgument(owner, &name)) return false;
  *folder = MailboxFolder(host_folder);
  if (folder->empty()) return false;
  const int found = FindMailboxDirectory(*folder, name, directory, exact_owner);
  if (found == FERR_NOT_FOUND) {
    std::fprintf(stderr, "talvo-admin: %s holds no mailbox of %s\n", host_folder.c_str(), owner.c_str());
  } else if (found < 0) {
    std::fprintf(stderr, "talvo-admin: cannot open the mailbox of %s in %s (error %d%s)\n", owner.c_str(),
                 host_folder.c_str(), found, Hint(found));
  }
  return found == 0;
}

// Passes the slot through, so an opener can wrap its open call in this one; mailbox_last_error is
// then read straight after the open that set it.
MailboxSlot* Opened(MailboxSlot* slot, const std::string& host_folder, const std::string& owner) {
  if (slot == nullptr) {
    std::fprintf(stderr, "talvo-admin: cannot open the mailbox of %s in %s (error %d%s)\n", owner.c_str(),
                 host_folder.c_str(), mailbox_last_error, Hint(mailbox_last_error));
  }
  return slot;
}

}  // namespace

std::string MailboxFolder(const std::string& host_folder) {
  // With an error_code the check does not throw; a path that cannot be examined counts as no
  // folder.
  std::error_code error;
  if (!std::filesystem::is_directory(host_folder, error)) {
    std::fprintf(stderr, "talvo-admin: there is no folder %s\n", host_folder.c_str());
    return std::string();
  }
  const std::string folder = DosPathOfHostFolder(host_folder);
  if (folder.empty()) std::fprintf(stderr, "talvo-admin: cannot reach the folder %s\n", host_folder.c_str());
  return folder;
}

MailboxSlot* OpenAdminMailbox(const std::string& host_folder, const std::string& owner) {
  std::string folder, directory, exact_owner;
  if (!LocateMailbox(host_folder, owner, &folder, &directory, &exact_owner)) return nullptr;
  // The owner goes in as the header spells it, not as typed, since the search ignored letter case.
  return Opened(OpenMailbox(exact_owner.c_str(), folder.c_str(), false), host_folder, owner);
}

MailboxSlot* OpenAdminMailboxDirectory(const std::string& host_folder, const std::string& owner) {
  std::string folder, directory, exact_owner;
  if (!LocateMailbox(host_folder, owner, &folder, &directory, &exact_owner)) return nullptr;
  const std::string path = folder + (folder.back() == '\\' ? "" : "\\") + directory;
  return Opened(OpenMailboxDirectory(path.c_str()), host_folder, owner);
}

void AddRecordFields(const IndexRecord& record, DumpNode* node) {
  char date[kMailDateTextSize];
  char time[kMailTimeTextSize];
  FormatMailDate(record.date, date);
  FormatMailTime(record.time, time);
  node->Add("from", record.from_name).Add("subject", record.subject);
  node->Add("date", date).Add("time", time).AddBool("new", record.is_new != 0);
  node->Add("flags", static_cast<int64_t>(record.flags)).Add("index_flags", static_cast<int64_t>(record.index_flags));
}

void PrintReport(const DumpNode& report, bool json) {
  const std::string out = json ? report.RenderJson() : report.RenderText();
  // Both renderings end their own lines, so fputs is used, which adds no newline.
  std::fputs(out.c_str(), stdout);
}
