#include "transport/route_check.h"

#include "compose/route_parser.h"
#include "shell/error_table.h"

namespace {
int last_route_error = 0;
}  // namespace

// The parser reports its errors through the shell, whose boxes this tool has not: it keeps
// the code for CheckRouteText, and route errors come back as -10204 as the shell's do.
int ReportError(HWND, int code, const char*) {
  last_route_error = code;
  return code <= -10200 && code >= -10205 && code != -10204 ? -10204 : code;
}

bool CheckRouteText(const std::string& text, std::string* problem) {
  last_route_error = 0;
  if (ValidateRouteText(text.c_str()) == 0) return true;
  const ErrorEntry* entry = FindErrorEntry(last_route_error);
  *problem = entry != nullptr && entry->message != nullptr ? entry->message : "The client refuses it.";
  return false;
}
