// talvo-admin: command-line tools for the people who run a post office.
//
//   talvo-admin GROUP VERB [arguments...]
#include <cstdio>
#include <cstring>

#include "tools/talvo-admin/admin_verbs.h"
#include "tools/talvo-admin/console_shell.h"

namespace {

// A row here makes a verb both callable and listed in the usage text, as main and PrintUsage walk
// the same table. Group and name are compared with letter case.
constexpr AdminVerb kVerbs[] = {
    {"message", "dump", "FILE [--password P] [--json]", RunMessageDump},
    {"names", "check", "FILE [--kind logins|book|lists|public-book|public-lists] [--json]", RunNamesCheck},
    {"routes", "expand",
     "[--to T] [--cc T] [--bcc T] [--message FILE] [--book F] [--lists F] [--public-book F] [--public-lists F] "
     "[--compressed|--uncompressed] [--json]",
     RunRoutesExpand},
    {"mailbox", "owners", "FOLDER [--json]", RunMailboxOwners},
    {"mailbox", "list", "FOLDER OWNER [--new] [--from N] [--subject T] [--since D] [--until D] [--json]",
     RunMailboxList},
    {"mailbox", "show", "FOLDER OWNER INDEX [--json]", RunMailboxShow},
    {"mailbox", "check", "FOLDER OWNER [--json]", RunMailboxCheck},
    {"mailbox", "compact", "FOLDER OWNER [--json]", RunMailboxCompact},
    {"mailbox", "repair", "FOLDER OWNER [--dry-run] [--json]", RunMailboxRepair},
};

void PrintUsage(FILE* to) {
  std::fprintf(to, "usage: talvo-admin GROUP VERB [arguments...]\n\n");
  for (const AdminVerb& verb : kVerbs) std::fprintf(to, "  talvo-admin %s %s %s\n", verb.group, verb.name, verb.usage);
}

}  // namespace

int main(int argc, char** argv) {
  // This comes before any verb runs, so that prompts and error reports raised by the client's code
  // reach the console versions.
  InstallConsoleShell();
  // Tested before the argument count, because "--help" alone gives an argc of 2 and would
  // otherwise end as a usage error.
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage(stdout);
    return kExitOk;
  }
  // The program's name, the group and the verb make three; the verb checks its own arguments.
  if (argc < 3) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  for (const AdminVerb& verb : kVerbs) {
    if (std::strcmp(argv[1], verb.group) == 0 && std::strcmp(argv[2], verb.name) == 0) {
      // The verb gets what follows its name: "talvo-admin mailbox check F O" has an argc of 5 and
      // passes F and O. With an argc of 3 the list is empty.
      return verb.run(AdminArguments(argv + 3, argv + argc));
    }
  }
  std::fprintf(stderr, "talvo-admin: unknown verb \"%s %s\"\n\n", argv[1], argv[2]);
  PrintUsage(stderr);
  return kExitUsage;
}
