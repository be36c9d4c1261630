// Feeds arbitrary files to `talvo-admin message dump`, the record walker and the client's
// reader behind it, as a damaged or hostile message file would be. The first byte chooses
// text or JSON and whether a password is given. Nothing may crash or read past the file.
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/kernel/host_file.h"
#include "tools/talvo-admin/admin_verbs.h"
#include "tools/talvo-admin/console_shell.h"

namespace {

char fuzz_root[] = "/tmp/talvo-dump-fuzz-XXXXXX";

const std::string& MessageFile() {
  static const std::string path = [] {
    InstallConsoleShell();
    // The dump's report is of no interest here; only what the walk does.
    if (freopen("/dev/null", "w", stdout) == nullptr) abort();
    std::string folder = ::mkdtemp(fuzz_root);
    std::atexit([] { std::filesystem::remove_all(fuzz_root); });
    return folder + "/MESSAGE.MSG";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& path = MessageFile();
  std::string_view contents(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!platform::host::ReplaceFileAtomically(path, contents, 0600)) abort();
  AdminArguments arguments{path};
  if (data[0] & 1) arguments.push_back("--json");
  if (data[0] & 2) arguments.insert(arguments.end(), {"--password", "SECRET"});
  RunMessageDump(arguments);
  ClearReportedErrors();
  return 0;
}
