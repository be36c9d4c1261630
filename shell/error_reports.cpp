// ReportError and its installed reporter: the meaning of a report (which code comes back) lives
// here, below the windowing, so that every subsystem and every tool reports the same way; what is
// shown is the reporter's.
#include "shell/error_table.h"
#include "shell/errors.h"

int mailbox_last_error = 0;

namespace {

ErrorReporter installed_reporter = nullptr;

}  // namespace

// -10205 (nested too deeply) joins the four route-syntax codes of the table.
bool IsRouteSyntaxCode(int code) { return code <= -10200 && code >= -10205; }

ErrorReporter InstallErrorReporter(ErrorReporter reporter) {
  const ErrorReporter previous = installed_reporter;
  installed_reporter = reporter;
  return previous;
}

int ReportError(HWND owner, int code, const char* extra) {
  if (code == -12011) code = mailbox_last_error;
  const int answer = installed_reporter != nullptr ? installed_reporter(owner, code, extra) : 0;
  const ErrorEntry* entry = FindErrorEntry(code);
  if (entry == nullptr) return code;
  if (entry->flags & BOXF_YESNO) return answer;
  return IsRouteSyntaxCode(code) ? -10204 : code;
}
