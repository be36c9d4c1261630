// talvo-admin mailbox check FOLDER OWNER [--json]: checks MAILBOX.IDX and the message files
// of one mailbox: the header, every entry, message files missing for live entries and files
// no live entry names. Only reads; exit status 4 when something is wrong.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "files/dos_directories.h"
#include "files/dos_files.h"
#include "files/paths.h"
#include "shell/errors.h"
#include "tools/talvo-admin/admin_mailbox.h"
#include "tools/talvo-admin/admin_verbs.h"

namespace {

bool IsMessageFileName(const char* name) {
  if (std::strlen(name) != 8) return false;
  for (int i = 0; i < 8; ++i) {
    if (name[i] < 'A' || name[i] > 'Z') return false;
  }
  return true;
}

class Problems {
 public:
  void Add(const std::string& text) { list_.Append(DumpNode::Text(text)); ++count_; }
  int count() const { return count_; }
  DumpNode Take() { return std::move(list_); }

 private:
  DumpNode list_ = DumpNode::Array();
  int count_ = 0;
};

// The entries in the file: those the header counts, as far as the file holds them.
void CheckEntries(MailboxSlot* slot, DWORD entries, Problems* problems, std::set<std::string>* live, int* deleted) {
  for (DWORD n = 0; n < entries; ++n) {
    IndexEntry entry{};
    if (ReadIndexEntry(slot, n, &entry) < 0) {
      problems->Add("entry " + std::to_string(n) + " cannot be read");
      return;
    }
    const std::string where = "entry " + std::to_string(n) + ": ";
    if (entry.deleted == 1) {
      ++*deleted;
      continue;
    }
    if (entry.deleted != 0) problems->Add(where + "deleted mark " + std::to_string(entry.deleted));
    if (!IsMessageFileName(entry.file_name)) {
      problems->Add(where + "bad file name \"" + entry.file_name + "\"");
      continue;
    }
    if (entry.record.record_mark != 1) problems->Add(where + "its index record was never written");
    if (!live->insert(entry.file_name).second) problems->Add(where + "file " + entry.file_name + " is named twice");
    const int file = DosOpen((std::string(slot->directory) + entry.file_name).c_str(), 32);
    if (file < 0) problems->Add(where + "message file " + entry.file_name + " is missing");
    else DosClose(file);
  }
}

void CheckExtraFiles(const MailboxSlot& slot, const std::set<std::string>& live, Problems* problems) {
  const std::string pattern = std::string(slot.directory) + "*.*";
  char name[kNameTextSize + 2];
  for (int found = DosFirstFile(pattern.c_str(), name); found >= 0; found = DosNextFile(name)) {
    if (std::strcmp(name, "MAILBOX.IDX") == 0 || live.count(name) != 0) continue;
    problems->Add(std::string("file ") + name + " belongs to no live entry");
  }
}

}  // namespace

int RunMailboxCheck(const AdminArguments& arguments) {
  const bool json = arguments.size() == 3 && arguments[2] == "--json";
  if (arguments.size() < 2 || arguments.size() > 3 || (arguments.size() == 3 && !json)) {
    std::fputs("usage: talvo-admin mailbox check FOLDER OWNER [--json]\n", stderr);
    return kExitUsage;
  }
  DumpNode report = DumpNode::Object();
  report.Add("owner", arguments[1]);
  Problems problems;
  MailboxSlot* slot = OpenAdminMailbox(arguments[0], arguments[1]);
  if (slot == nullptr) {
    if (mailbox_last_error != MERR_FORMAT) return kExitUnreadable;
    problems.Add("the format mark of MAILBOX.IDX is not 1");
    report.AddBool("ok", false).Add("problems", problems.Take());
    PrintReport(report, json);
    return kExitProblems;
  }
  IndexHeader header{};
  const int read = ReadIndexHeader(slot, &header);
  const LONG length = FileSize(slot->index_handle);
  const DWORD held = length >= static_cast<LONG>(kIndexHeaderSize)
                         ? static_cast<DWORD>((length - static_cast<LONG>(kIndexHeaderSize)) / kIndexEntrySize)
                         : 0;
  if (read == MERR_FORMAT) {
    problems.Add("the header counts " + std::to_string(header.count) + " entries, the file holds " +
                 std::to_string(held));
  } else if (read < 0) {
    problems.Add("the header cannot be read (error " + std::to_string(read) + ")");
  }
  // Bytes after the counted entries are harmless (an add cut short leaves its entry
  // uncounted); they are shown, not counted as a problem.
  const int64_t trailing = read == 0 ? length - static_cast<int64_t>(IndexEntryOffset(header.count)) : 0;
  if (!IsMessageFileName(header.last_name)) problems.Add(std::string("bad last file name \"") + header.last_name + "\"");
  std::set<std::string> live;
  int deleted = 0;
  CheckEntries(slot, header.count < held ? header.count : held, &problems, &live, &deleted);
  for (const std::string& name : live) {
    if (name > header.last_name) problems.Add("file " + name + " is beyond the last name issued");
  }
  CheckExtraFiles(*slot, live, &problems);
  MailboxClose(slot, false);

  report.Add("entries", static_cast<int64_t>(header.count)).Add("live", static_cast<int64_t>(live.size()));
  report.Add("deleted", static_cast<int64_t>(deleted)).Add("last_name", header.last_name);
  report.Add("uncounted_bytes", trailing);
  report.AddBool("ok", problems.count() == 0).Add("problems", problems.Take());
  PrintReport(report, json);
  return problems.count() == 0 ? kExitOk : kExitProblems;
}
