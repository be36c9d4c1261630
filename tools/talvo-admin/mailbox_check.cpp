// talvo-admin mailbox check FOLDER OWNER [--json]: checks MAILBOX.IDX and the message files
// of one mailbox: the header, every entry, message files missing for live entries and files
// no live entry names. Only reads; exit status 4 when something is wrong.
#include <cstdio>
#include <string>

#include "tools/talvo-admin/admin_mailbox.h"
#include "tools/talvo-admin/admin_verbs.h"
#include "tools/talvo-admin/mailbox_examine.h"

namespace {

// Lists the findings in words. An empty array is what makes the verb report ok, so a line added
// here also changes the exit status. Deleted entries and uncounted bytes are not findings by
// themselves.
DumpNode Problems(const IndexExamination& examination) {
  DumpNode problems = DumpNode::Array();
  auto add = [&](const std::string& text) { problems.Append(DumpNode::Text(text)); };
  const IndexHeader& header = examination.header;
  if (!examination.header_whole) add("the header is cut short");
  if (header.format_mark != kIndexFormatMark) add("the format mark of MAILBOX.IDX is not 1");
  // A header that is cut short leaves held at 0, so a nonzero count read from it is reported here
  // as well.
  if (header.count > examination.held) {
    add("the header counts " + std::to_string(header.count) + " entries, the file holds " +
        std::to_string(examination.held));
  }
  // The order is compared only when the header's name is well formed. Names of eight capitals sort
  // as text: a file AAAAAAAC is beyond a last name of AAAAAAAB.
  if (!IsMessageFileName(header.last_name)) {
    add(std::string("bad last file name \"") + header.last_name + "\"");
  } else if (examination.last_name > header.last_name) {
    add("file " + examination.last_name + " is beyond the last name issued");
  }
  for (const DroppedEntry& dropped : examination.dropped) add("entry " + std::to_string(dropped.index) + ": " + dropped.reason);
  if (examination.recovered > 0) {
    add(std::to_string(examination.recovered) + " whole entries after the counted ones are not counted");
  }
  for (const std::string& file : examination.unindexed) add("file " + file + " belongs to no live entry");
  return problems;
}

}  // namespace

int RunMailboxCheck(const AdminArguments& arguments) {
  // The switch is accepted only as the third argument; anything else in that place gives the usage
  // text.
  const bool json = arguments.size() == 3 && arguments[2] == "--json";
  if (arguments.size() < 2 || arguments.size() > 3 || (arguments.size() == 3 && !json)) {
    std::fputs("usage: talvo-admin mailbox check FOLDER OWNER [--json]\n", stderr);
    return kExitUsage;
  }
  MailboxSlot* slot = OpenAdminMailboxDirectory(arguments[0], arguments[1]);
  if (slot == nullptr) return kExitUnreadable;
  IndexExamination examination;
  const int read = ExamineIndex(slot, &examination);
  // The examination holds copies of what it read, so the slot can be closed before the report is
  // built.
  MailboxClose(slot, false);
  if (read < 0) {
    std::fprintf(stderr, "talvo-admin: MAILBOX.IDX cannot be read (error %d)\n", read);
    return kExitUnreadable;
  }
  DumpNode problems = Problems(examination);
  // Taken before the problems are moved into the report below.
  const bool ok = problems.empty();
  DumpNode report = DumpNode::Object();
  report.Add("owner", examination.header.owner);
  report.Add("entries", static_cast<int64_t>(examination.header.count));
  // Kept entries include recovered ones, so this number can be higher than the header's count.
  report.Add("live", static_cast<int64_t>(examination.kept.size()));
  report.Add("deleted", static_cast<int64_t>(examination.deleted)).Add("last_name", examination.header.last_name);
  report.Add("uncounted_bytes", examination.uncounted_bytes);
  report.AddBool("ok", ok).Add("problems", std::move(problems));
  PrintReport(report, json);
  return ok ? kExitOk : kExitProblems;
}
