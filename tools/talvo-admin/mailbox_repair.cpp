// talvo-admin mailbox repair FOLDER OWNER [--dry-run] [--json]: rebuilds a consistent
// MAILBOX.IDX from a damaged one and the message files present, holding the index exclusively
// as every client does. Entries whose message files are missing (or that name another entry's
// file, or were never finished) are dropped and listed; files that no entry names are listed;
// no file is deleted. The new index replaces the old one whole.
#include <cstdio>
#include <string>
#include <vector>


#include "tools/talvo-admin/admin_mailbox.h"
#include "tools/talvo-admin/admin_verbs.h"
#include "tools/talvo-admin/mailbox_examine.h"

namespace {

constexpr char kUsage[] = "usage: talvo-admin mailbox repair FOLDER OWNER [--dry-run] [--json]\n";

}  // namespace

int RunMailboxRepair(const AdminArguments& arguments) {
  bool json = false;
  bool dry_run = false;
  std::vector<std::string> positional;
  for (const std::string& argument : arguments) {
    if (argument == "--json") json = true;
    else if (argument == "--dry-run") dry_run = true;
    else positional.push_back(argument);
  }
  if (positional.size() != 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  MailboxSlot* slot = OpenAdminMailboxDirectory(positional[0], positional[1]);
  if (slot == nullptr) return kExitUnreadable;
  IndexExamination examination;
  int result = ExamineIndex(slot, &examination);
  const std::string rebuilt = result == 0 ? RebuiltIndex(examination) : std::string();
  std::string current;
  if (result == 0) result = ReadWholeIndex(slot, &current);
  const bool changes = result == 0 && rebuilt != current;
  if (result == 0 && changes && !dry_run) result = ReplaceIndexFile(slot, rebuilt);
  MailboxClose(slot, false);
  if (result < 0) {
    std::fprintf(stderr, "talvo-admin: the mailbox was not repaired (error %d); MAILBOX.IDX is as it was\n", result);
    return kExitUnreadable;
  }

  DumpNode report = DumpNode::Object();
  report.Add("owner", examination.header.owner).AddBool("dry_run", dry_run);
  report.Add("entries_before", static_cast<int64_t>(examination.header.count));
  report.Add("entries_in_file", static_cast<int64_t>(examination.held));
  report.Add("entries_after", static_cast<int64_t>(examination.kept.size()));
  report.Add("deleted_dropped", static_cast<int64_t>(examination.deleted));
  report.Add("recovered", static_cast<int64_t>(examination.recovered));
  DumpNode dropped = DumpNode::Array();
  for (const DroppedEntry& entry : examination.dropped) {
    DumpNode node = DumpNode::Object();
    node.Add("index", static_cast<int64_t>(entry.index)).Add("file", entry.file).Add("reason", entry.reason);
    dropped.Append(std::move(node));
  }
  report.Add("dropped", std::move(dropped));
  DumpNode unindexed = DumpNode::Array();
  for (const std::string& file : examination.unindexed) unindexed.Append(DumpNode::Text(file));
  report.Add("unindexed_files", std::move(unindexed));
  report.Add("last_name", examination.last_name);
  report.AddBool("changed", changes && !dry_run).AddBool("needs_repair", changes);
  PrintReport(report, json);
  return dry_run && changes ? kExitProblems : kExitOk;
}
