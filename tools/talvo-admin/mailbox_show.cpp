// talvo-admin mailbox show FOLDER OWNER INDEX [--json]: one entry of MAILBOX.IDX as it lies
// in the file, deleted or not, with its message file's size.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/dos_files.h"
#include "tools/talvo-admin/admin_mailbox.h"
#include "tools/talvo-admin/admin_verbs.h"

int RunMailboxShow(const AdminArguments& arguments) {
  const bool json = arguments.size() == 4 && arguments[3] == "--json";
  char* end = nullptr;
  // With too few arguments the index is -1 and end stays null, so the test below refuses the call
  // without reading a missing argument.
  const long index = arguments.size() >= 3 ? std::strtol(arguments[2].c_str(), &end, 10) : -1;
  if (arguments.size() < 3 || arguments.size() > 4 || (arguments.size() == 4 && !json) || end == nullptr ||
      *end != '\0' || index < 0 || index > 32767) {
    std::fputs("usage: talvo-admin mailbox show FOLDER OWNER INDEX [--json]\n", stderr);
    return kExitUsage;
  }
  MailboxSlot* slot = OpenAdminMailbox(arguments[0], arguments[1]);
  if (slot == nullptr) return kExitUnreadable;
  IndexHeader header{};
  IndexEntry entry{};
  int result = ReadIndexHeader(slot, &header);
  // Indexes start at 0: a count of 5 allows 0 to 4. Bytes that lie after the counted entries are
  // not shown. Each step from here runs only while the result is still 0.
  if (result == 0 && static_cast<DWORD>(index) >= header.count) result = MERR_NO_MORE;
  if (result == 0) result = ReadIndexEntry(slot, static_cast<DWORD>(index), &entry);
  if (result < 0) {
    MailboxClose(slot, false);
    std::fprintf(stderr, "talvo-admin: no entry %ld (error %d)\n", index, result);
    return kExitUnreadable;
  }
  DumpNode report = DumpNode::Object();
  report.Add("index", static_cast<int64_t>(index)).AddBool("deleted", entry.deleted != 0);
  report.Add("file", entry.file_name).Add("record_mark", static_cast<int64_t>(entry.record.record_mark));
  AddRecordFields(entry.record, &report);
  const std::string path = std::string(slot->directory) + entry.file_name;
  // The file of a deleted entry is not looked for. That case and a file that cannot be opened both
  // give a null file_size, so null alone does not mean the file is missing.
  const int file = entry.deleted != 0 ? -1 : DosOpen(path.c_str(), 32);
  if (file >= 0) {
    report.Add("file_size", static_cast<int64_t>(FileSize(file)));
    DosClose(file);
  } else {
    report.AddNull("file_size");
  }
  // Closed only here because the path above is built from the slot's directory.
  MailboxClose(slot, false);
  PrintReport(report, json);
  return kExitOk;
}
