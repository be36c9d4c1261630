#include "tools/talvo-postoffice/route_check.h"

#include "compose/route_parser.h"
#include "shell/error_table.h"
#include "shell/errors.h"

namespace {

int last_route_error = 0;

// The parser reports its errors through the shell, whose boxes this tool has not: the code is
// kept for CheckRouteText instead.
int KeepRouteError(HWND, int code, const char*) {
  last_route_error = code;
  return 0;
}

}  // namespace

bool CheckRouteText(const std::string& text, std::string* problem) {
  last_route_error = 0;
  const ErrorReporter previous = InstallErrorReporter(KeepRouteError);
  const bool accepted = ValidateRouteText(text.c_str()) == 0;
  InstallErrorReporter(previous);
  if (accepted) return true;
  const ErrorEntry* entry = FindErrorEntry(last_route_error);
  *problem = entry != nullptr && entry->message != nullptr ? entry->message : "The client refuses it.";
  return false;
}
