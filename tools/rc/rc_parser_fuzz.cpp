// Fuzz target: any bytes given as a resource script must either compile or give one
// "file:line: message" error; an include names the input itself, so nesting is exercised.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/rc/rc_parser.h"
#include "tools/rc/rc_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  rc::ParseOptions options;
  options.read_file = [&](const std::string& path, std::string* text) {
    if (path != "fuzz.rc" && path != "again.rc") return false;
    *text = input;
    return true;
  };
  rc::Script script;
  std::string error;
  if (rc::ParseScript("fuzz.rc", options, &script, &error)) {
    rc::WriteBundleSource(script, "Fuzzed", "fuzzed.h");
  } else if (error.rfind("fuzz.rc:", 0) != 0 && error.rfind("again.rc:", 0) != 0) {
    __builtin_trap();  // every failure names its file and line
  }
  return 0;
}
