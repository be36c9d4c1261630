// The names tests run without the shell's boxes: this ReportError records what would have
// been shown, with the composed message text, and turns route errors into -10204 as the
// shell does.
#include "names/shell_stand_ins.h"

#include "shell/errors.h"

std::vector<ShownReport> shown_reports;

int ReportError(HWND /*owner*/, int code, const char* extra) {
  shown_reports.push_back({code, extra != nullptr ? extra : "", code == -10106 ? message_buffer : ""});
  return code <= -10200 && code >= -10205 ? -10204 : code;
}
