// Parses a resource script into a Script. A malformed script gives one message of the form
// "file:line: message" and no script.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/rc/rc_script.h"

namespace rc {

// Reads a whole file; false when it cannot be read. Tests pass an in-memory reader.
using FileReader = std::function<bool(const std::string& path, std::string* text)>;

struct ParseOptions {
  FileReader read_file;                   // when empty, files are read from the disk
  std::vector<std::string> include_dirs;  // searched after the including file's own folder
};

bool ParseScript(const std::string& path, const ParseOptions& options, Script* script,
                 std::string* error);

}  // namespace rc
