// talvo-admin mailbox list FOLDER OWNER [criteria] [--json]: the entries of one mailbox,
// newest first, through the same criteria as the client's search.
#include <cstdio>
#include <cstring>
#include <string>

#include "mailbox/mail_date.h"
#include "mailbox/mailbox_store.h"
#include "platform/kernel/text.h"
#include "tools/talvo-admin/admin_verbs.h"
#include "tools/talvo-admin/arguments.h"
#include "tools/talvo-admin/dump_tree.h"
#include "tools/talvo-admin/admin_mailbox.h"

namespace {

constexpr char kUsage[] =
    "usage: talvo-admin mailbox list FOLDER OWNER [--new] [--from NAME] [--subject TEXT]\n"
    "                                [--since MM-DD-YY] [--until MM-DD-YY] [--json]\n";

// Reads the options from position `from` on; false makes the caller print the usage text. When an
// option is repeated, the last value wins.
bool ParseCriteria(const AdminArguments& arguments, size_t from, SearchCriteria* criteria, bool* json) {
  for (size_t i = from; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // An option that needs a value but stands last matches no branch with a value and ends in the
    // final else.
    const bool has_value = i + 1 < arguments.size();
    if (option == "--json") *json = true;
    else if (option == "--new") criteria->new_only = 1;
    else if ((option == "--from" || option == "--subject") && has_value) {
      std::string text;
      // The increment consumes the value, so the loop does not read it as an option: --from --new
      // looks for a sender named --new.
      if (!TextArgument(arguments[++i], &text)) return false;
      char* field = option == "--from" ? criteria->sender : criteria->subject;
      // A text longer than the field is cut to fit and still terminated; it is put in capitals
      // only after that.
      std::snprintf(field, option == "--from" ? sizeof criteria->sender : sizeof criteria->subject, "%s", text.c_str());
      AnsiUpper(field);
    } else if ((option == "--since" || option == "--until") && has_value) {
      const MailDate date = ParseDateText(arguments[++i].c_str());
      // The unset date is how the parser's failure shows, so it cannot be given as a limit.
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
  // The report is printed as the entries come, so its memory does not grow with the mailbox.
  DumpNode head = DumpNode::Object();
  head.Add("owner", slot->owner);
  DumpStream report(head, "entries", json, stdout);
  IndexRecord record{};
  // A result of 0 or more is the entry's index; a negative one ends the loop, whether the list is
  // finished or broken.
  int n = FirstMessage(slot, criteria, &record);
  for (; n >= 0; n = NextMessage(slot, criteria, &record)) {
    DumpNode entry = DumpNode::Object();
    entry.Add("index", static_cast<int64_t>(n));
    AddRecordFields(record, &entry);
    report.Append(entry);
  }
  MailboxClose(slot, false);
  // Only MERR_NO_MORE is a normal end. On any other code Finish is not called, so the printed
  // report stays unclosed.
  if (n != MERR_NO_MORE) {
    // Flushed first so that the entries come before the message when both streams go to one
    // terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "talvo-admin: the index is damaged (error %d); the list stops here\n", n);
    return kExitUnreadable;
  }
  report.Finish();
  return kExitOk;
}
