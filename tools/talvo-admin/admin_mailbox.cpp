#include "tools/talvo-admin/admin_mailbox.h"

#include <cstdio>

#include "mailbox/mail_date.h"
#include "shell/errors.h"
#include "tools/talvo-admin/host_files.h"

std::string MailboxFolder(const std::string& host_folder) {
  const std::string folder = DosPathOfHostFolder(host_folder);
  if (folder.empty()) std::fprintf(stderr, "talvo-admin: cannot reach the folder %s\n", host_folder.c_str());
  return folder;
}

MailboxSlot* OpenAdminMailbox(const std::string& host_folder, const std::string& owner) {
  const std::string folder = MailboxFolder(host_folder);
  if (folder.empty()) return nullptr;
  MailboxSlot* slot = OpenMailbox(owner.c_str(), folder.c_str(), false);
  if (slot == nullptr) {
    std::fprintf(stderr, "talvo-admin: cannot open the mailbox of %s in %s (error %d%s)\n", owner.c_str(),
                 host_folder.c_str(), mailbox_last_error,
                 mailbox_last_error == -1260 ? ": a client is working on it, try again" : "");
  }
  return slot;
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
  std::fputs(out.c_str(), stdout);
}
