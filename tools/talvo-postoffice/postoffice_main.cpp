// talvo-postoffice: the admin command line of a Dispatcher post office (see admin.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/talvo-postoffice/admin.h"
#include "transport/private_memory.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!KeepMemoryPrivate()) {
    std::fputs("talvo-postoffice: cannot keep its memory out of core files.\n", stderr);
    return 1;
  }
  // Standard input carries only passwords: no copy of one stays in a stdio buffer.
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  return RunPostOfficeCommand(args, stdin, stdout, stderr);
}
