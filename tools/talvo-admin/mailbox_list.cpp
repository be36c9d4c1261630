// talvo-admin mailbox list FOLDER OWNER [criteria] [--json]: the entries of one mailbox,
// newest first, through the same criteria as the client's search.
#include <cstdio>
#include <cstring>
#include <string>

#include "mailbox/mail_date.h"
#include "mailbox/mailbox_store.h"
#include "shell/errors.h"
#include "tools/talvo-admin/admin_verbs.h"
#include "tools/talvo-admin/dump_tree.h"
#include "tools/talvo-admin/host_files.h"

namespace {

constexpr char kUsage[] =
    "usage: talvo-admin mailbox list FOLDER OWNER [--new] [--from NAME] [--subject TEXT]\n"
    "                                [--since MM-DD-YY] [--until MM-DD-YY] [--json]\n";

void UpperCase(char* text) {
  for (; *text; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

bool ParseCriteria(const AdminArguments& arguments, size_t from, SearchCriteria* criteria, bool* json) {
  for (size_t i = from; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (option == "--json") *json = true;
    else if (option == "--new") criteria->new_only = 1;
    else if (option == "--from" && has_value) {
      std::snprintf(criteria->sender, sizeof criteria->sender, "%s", arguments[++i].c_str());
      UpperCase(criteria->sender);
    } else if (option == "--subject" && has_value) {
      std::snprintf(criteria->subject, sizeof criteria->subject, "%s", arguments[++i].c_str());
      UpperCase(criteria->subject);
    } else if ((option == "--since" || option == "--until") && has_value) {
      const MailDate date = ParseDateText(arguments[++i].c_str());
      if (date == kMailUnset) return false;
      (option == "--since" ? criteria->start_date : criteria->end_date) = date;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int RunMailboxList(const AdminArguments& arguments) {
  SearchCriteria criteria = AllMessages();
  bool json = false;
  if (arguments.size() < 2 || !ParseCriteria(arguments, 2, &criteria, &json)) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string folder = DosPathOfHostFolder(arguments[0]);
  MailboxSlot* slot = folder.empty() ? nullptr : OpenMailbox(arguments[1].c_str(), folder.c_str(), false);
  if (slot == nullptr) {
    std::fprintf(stderr, "talvo-admin: cannot open the mailbox of %s in %s (error %d)\n", arguments[1].c_str(),
                 arguments[0].c_str(), folder.empty() ? -1270 : mailbox_last_error);
    return kExitUnreadable;
  }
  DumpNode entries = DumpNode::Array();
  IndexRecord record{};
  int n = FirstMessage(slot, criteria, &record);
  for (; n >= 0; n = NextMessage(slot, criteria, &record)) {
    char date[kMailDateTextSize];
    char time[kMailTimeTextSize];
    FormatMailDate(record.date, date);
    FormatMailTime(record.time, time);
    DumpNode entry = DumpNode::Object();
    entry.Add("index", static_cast<int64_t>(n)).Add("from", record.from_name).Add("subject", record.subject);
    entry.Add("date", date).Add("time", time).AddBool("new", record.is_new != 0);
    entry.Add("flags", static_cast<int64_t>(record.flags)).Add("index_flags", static_cast<int64_t>(record.index_flags));
    entries.Append(std::move(entry));
  }
  MailboxClose(slot, false);
  if (n != MERR_NO_MORE) {
    std::fprintf(stderr, "talvo-admin: the index is damaged (error %d)\n", n);
    return kExitUnreadable;
  }
  DumpNode dump = DumpNode::Object();
  dump.Add("owner", arguments[1]).Add("entries", std::move(entries));
  const std::string out = json ? dump.RenderJson() : dump.RenderText();
  std::fputs(out.c_str(), stdout);
  return kExitOk;
}
