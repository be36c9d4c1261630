// For benchmarks on drive M:: a scratch folder of their own as the drive, removed at exit, so
// they share no drive with the other benchmarks of the same program.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dos/drives.h"

namespace scratch_drive {

// The folder behind M:, made on the first call (its name starts with `prefix`). It is never
// destroyed, so the removal at exit, which runs after the statics' destructors, still has it.
inline const std::filesystem::path& Root(const char* prefix = "talvo-bench") {
  static const std::filesystem::path& root = *new std::filesystem::path([prefix] {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    std::filesystem::path made = mkdtemp(pattern.data());
    setenv("TALVO_DRIVE_M", made.c_str(), 1);
    platform::dos::ReloadDriveSettings();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Root(), ignored);
    });
    return made;
  }());
  return root;
}

}  // namespace scratch_drive
