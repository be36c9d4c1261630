// talvo-admin mailbox compact FOLDER OWNER [--json]: drops the deleted entries from
// MAILBOX.IDX, as the client does when it closes a mailbox after deleting.
#include <cstdio>
#include <string>

#include "tools/talvo-admin/admin_mailbox.h"
#include "tools/talvo-admin/admin_verbs.h"

int RunMailboxCompact(const AdminArguments& arguments) {
  const bool json = arguments.size() == 3 && arguments[2] == "--json";
  if (arguments.size() < 2 || arguments.size() > 3 || (arguments.size() == 3 && !json)) {
    std::fputs("usage: talvo-admin mailbox compact FOLDER OWNER [--json]\n", stderr);
    return kExitUsage;
  }
  MailboxSlot* slot = OpenAdminMailbox(arguments[0], arguments[1]);
  if (slot == nullptr) return kExitUnreadable;
  IndexHeader before{};
  IndexHeader after{};
  int result = ReadIndexHeader(slot, &before);
  if (result == 0) result = CompactMailbox(slot);
  // A client may have opened the new index first; its header is then not read back.
  const bool reread = result == 0 && (slot->slot_flags & SLOT_INDEX_OPEN) != 0;
  if (reread) result = ReadIndexHeader(slot, &after);
  MailboxClose(slot, false);
  if (result < 0) {
    std::fprintf(stderr, "talvo-admin: the mailbox was not compacted (error %d%s)\n", result,
                 result == MERR_FORMAT ? ": the index is damaged; see mailbox check and mailbox repair" : "");
    return kExitUnreadable;
  }
  DumpNode report = DumpNode::Object();
  report.Add("owner", arguments[1]).Add("entries_before", static_cast<int64_t>(before.count));
  if (reread) {
    report.Add("entries_after", static_cast<int64_t>(after.count)).Add("last_name", after.last_name);
  } else {
    report.AddNull("entries_after").Add("last_name", before.last_name);
  }
  PrintReport(report, json);
  return kExitOk;
}
