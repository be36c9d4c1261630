// The verbs of talvo-admin. Each verb lives in a file of its own and takes the arguments that
// follow its name; it prints its report and returns the process exit status.
#pragma once

#include <string>
#include <vector>

using AdminArguments = std::vector<std::string>;

struct AdminVerb {
  const char* group;  // "message", later "mailbox", "names", "routes"
  const char* name;   // "dump"
  const char* usage;  // the arguments after the verb's name
  int (*run)(const AdminArguments& arguments);
};

// Exit statuses shared by the verbs.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitUnreadable = 2;
constexpr int kExitPasswordRefused = 3;
constexpr int kExitInvalid = 4;  // the name file or route text has an error

int RunMessageDump(const AdminArguments& arguments);
int RunNamesCheck(const AdminArguments& arguments);
int RunRoutesExpand(const AdminArguments& arguments);
int RunMailboxOwners(const AdminArguments& arguments);
int RunMailboxList(const AdminArguments& arguments);
int RunMailboxShow(const AdminArguments& arguments);
int RunMailboxCheck(const AdminArguments& arguments);
int RunMailboxCompact(const AdminArguments& arguments);
int RunMailboxRepair(const AdminArguments& arguments);
