// talvo-postoffice: the admin command line of a Dispatcher post office (see admin.h).
#include <cstdio>
#include <string>
#include <vector>

#include "transport/admin.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunPostOfficeCommand(args, stdin, stdout, stderr);
}
