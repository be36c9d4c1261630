// The compose tests run without the shell's message boxes: this stands in for ReportError,
// records what would have been shown and turns route errors into -10204 as the shell does.
// It is weak, so the shell's own ReportError wins wherever it is linked in.
#include "compose/report_fake.h"

#include "shell/errors.h"

std::vector<int> reported_errors;

__attribute__((weak)) int ReportError(HWND /*owner*/, int code, const char* /*extra*/) {
  reported_errors.push_back(code);
  return code <= -10200 && code >= -10205 ? -10204 : code;
}
