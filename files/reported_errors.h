// For tests: installs a file-error handler that records every report with the name the
// registry gives for its key, and removes it again at the end of the test.
#pragma once

#include <string>
#include <vector>

#include "files/file_errors.h"

struct FileErrorReport {
  int code;
  std::string name;
  bool operator==(const FileErrorReport&) const = default;
};

class ReportedErrors {
 public:
  ReportedErrors() {
    reports().clear();
    PrepareFileErrorHandlers(2);
    InstallFileErrorHandler(&Record);
  }
  ~ReportedErrors() {
    RemoveFileErrorHandler();
    PrepareFileErrorHandlers(0);
  }
  ReportedErrors(const ReportedErrors&) = delete;
  ReportedErrors& operator=(const ReportedErrors&) = delete;

  static std::vector<FileErrorReport>& reports() {
    static std::vector<FileErrorReport> all;
    return all;
  }

 private:
  static int Record(int code, WORD key) {
    char name[256];
    LookUpFileName(key, name, sizeof name);
    reports().push_back({code, name});
    return code;
  }
};
