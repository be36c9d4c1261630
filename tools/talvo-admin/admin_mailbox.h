// What the mailbox verbs share: finding and opening a mailbox under a host folder, and the
// report of one index record.
#pragma once

#include <string>

#include "mailbox/mailbox_store.h"
#include "tools/talvo-admin/dump_tree.h"

constexpr int kExitProblems = 4;  // mailbox check found something wrong

// The DOS path of an existing host folder, or empty with a message on stderr.
std::string MailboxFolder(const std::string& host_folder);
// Opens the mailbox of `owner` (never creating it); nullptr with a message on stderr. The
// owner is given in UTF-8 and in any letter case.
MailboxSlot* OpenAdminMailbox(const std::string& host_folder, const std::string& owner);
// The same mailbox with its index opened whatever its header holds, for check and repair.
MailboxSlot* OpenAdminMailboxDirectory(const std::string& host_folder, const std::string& owner);
// The fields of an index record, as the list, show and check verbs print them.
void AddRecordFields(const IndexRecord& record, DumpNode* node);
// Prints the report in the form asked for.
void PrintReport(const DumpNode& report, bool json);
