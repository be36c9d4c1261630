// talvo-admin mailbox list FOLDER OWNER [criteria] [--json]: the entries of one mailbox,
// newest first, through the same criteria as the client's search.
#include <cstdio>
#include <cstring>
#include <string>

#include "mailbox/mail_date.h"
#include "mailbox/mailbox_store.h"
#include "tools/talvo-admin/admin_verbs.h"
#include "tools/talvo-admin/dump_tree.h"
#include "tools/talvo-admin/admin_mailbox.h"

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
  MailboxSlot* slot = OpenAdminMailbox(arguments[0], arguments[1]);
  if (slot == nullptr) return kExitUnreadable;
  DumpNode entries = DumpNode::Array();
  IndexRecord record{};
  int n = FirstMessage(slot, criteria, &record);
  for (; n >= 0; n = NextMessage(slot, criteria, &record)) {
    DumpNode entry = DumpNode::Object();
    entry.Add("index", static_cast<int64_t>(n));
    AddRecordFields(record, &entry);
    entries.Append(std::move(entry));
  }
  MailboxClose(slot, false);
  if (n != MERR_NO_MORE) {
    std::fprintf(stderr, "talvo-admin: the index is damaged (error %d)\n", n);
    return kExitUnreadable;
  }
  DumpNode dump = DumpNode::Object();
  dump.Add("owner", arguments[1]).Add("entries", std::move(entries));
  PrintReport(dump, json);
  return kExitOk;
}
