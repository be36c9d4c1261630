// talvo-admin mailbox owners FOLDER [--json]: the mailboxes under a mailbox folder with the
// owners their headers name, as the client's open-mailbox dialog finds them.
#include <cstdio>
#include <string>

#include "files/dos_directories.h"
#include "files/paths.h"
#include "tools/talvo-admin/admin_mailbox.h"
#include "tools/talvo-admin/admin_verbs.h"

int RunMailboxOwners(const AdminArguments& arguments) {
  const bool json = arguments.size() == 2 && arguments[1] == "--json";
  if (arguments.empty() || arguments.size() > 2 || (arguments.size() == 2 && !json)) {
    std::fputs("usage: talvo-admin mailbox owners FOLDER [--json]\n", stderr);
    return kExitUsage;
  }
  const std::string folder = MailboxFolder(arguments[0]);
  if (folder.empty()) return kExitUnreadable;
  std::string pattern = folder;
  if (pattern.back() != '\\') pattern += '\\';
  pattern += "*.*";
  DumpNode mailboxes = DumpNode::Array();
  char name[kNameTextSize + 2];
  for (int found = DosFirstSubdirectory(pattern.c_str(), name); found >= 0; found = DosNextSubdirectory(name)) {
    char owner[kMailNameSize];
    // A directory for which the probe gives anything but 1 is passed over without a message, and
    // owner is read only after a 1. A folder without mailboxes thus gives an empty array and a
    // normal exit.
    if (ProbeDirectoryForMailbox(folder.c_str(), name, owner) != 1) continue;
    DumpNode mailbox = DumpNode::Object();
    mailbox.Add("directory", name).Add("owner", owner);
    mailboxes.Append(std::move(mailbox));
  }
  DumpNode report = DumpNode::Object();
  // Shows the folder as the user typed it, not its DOS path.
  report.Add("folder", arguments[0]).Add("mailboxes", std::move(mailboxes));
  PrintReport(report, json);
  return kExitOk;
}
