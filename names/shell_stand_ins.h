// For tests: what the names operations reported through ReportError.
#pragma once

#include <string>
#include <vector>

struct ShownReport {
  int code;
  std::string extra;    // the text appended to the message (a file's path)
  std::string message;  // the composed message of -10106
  bool operator==(const ShownReport&) const = default;
};

extern std::vector<ShownReport> shown_reports;
