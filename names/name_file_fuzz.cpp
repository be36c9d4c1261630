// Fuzz target for name files: the line parsers on every line of the input, then the whole
// input loaded as a file into the table of the kind its first byte picks. Whatever the
// bytes, the loader must end with a result, keep the table consistent and leak nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "names/name_file_lines.h"
#include "names/name_files.h"
#include "names/password_protection.h"
#include "platform/dos/scratch_drives.h"
#include "shell/errors.h"

namespace {

platform::dos::ScratchDrives* scratch = nullptr;

void ReleaseAll() {
  for (int kind = 0; kind < kNameKindCount; ++kind) FreeNameTable(static_cast<NameKind>(kind));
  ForgetPasswordKey();
  delete scratch;
}

void ParseLines(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start).substr(0, kNameFileLineLimit);
    NameLine parsed;
    if (ParseLoginLine(line.c_str(), &parsed) == 0 && std::memchr(parsed.password, 0, sizeof parsed.password) == nullptr) {
      __builtin_trap();
    }
    if (ParseAddressLine(line.c_str(), &parsed) == 0 && parsed.route.size() > static_cast<size_t>(kRouteTextLimit)) {
      __builtin_trap();
    }
    char name[kNameSize];
    if (ParseListLine(line.c_str(), name) == 0 && std::memchr(name, 0, sizeof name) == nullptr) __builtin_trap();
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (scratch == nullptr) {
    scratch = new platform::dos::ScratchDrives();
    setenv("XDG_DATA_HOME", (scratch->base() / "data").c_str(), 1);
    std::atexit(ReleaseAll);
  }
  if (size == 0) return 0;
  const NameKind kind = static_cast<NameKind>(data[0] % kNameKindCount);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ParseLines(std::string(text.c_str()));
  std::ofstream(scratch->c() / "FUZZ.NM", std::ios::binary | std::ios::trunc) << text;
  int line = 0;
  const int result = LoadNameFileFrom(kind, "C:\\FUZZ.NM", &line);
  if (result != 0 && result != -11005 && result != -500) __builtin_trap();
  if (result == 0) CheckListCycles(IsListKind(kind) ? kind : PersonalLists);
  FreeNameTable(kind);
  return 0;
}
