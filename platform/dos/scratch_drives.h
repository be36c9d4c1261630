// For tests: a temporary folder whose subfolder C is drive C:, with a WIN.INI of its own, so
// a test works on real files without touching the user's. Removed with everything in it at
// the end of the test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/drives.h"

namespace platform::dos {

class ScratchDrives {
 public:
  ScratchDrives() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-dos-XXXXXX").string();
    base_ = mkdtemp(pattern.data());
    std::filesystem::create_directories(base_ / "C");
    std::ofstream(base_ / "WIN.INI") << "[drives]\n";
    setenv("TALVO_WININI", (base_ / "WIN.INI").c_str(), 1);
    setenv("TALVO_DRIVE_C", (base_ / "C").c_str(), 1);
    unsetenv("TALVO_FLOPPIES");
    unsetenv("TALVO_TEMP");
    ReloadDriveSettings();
  }
  ~ScratchDrives() {
    unsetenv("TALVO_DRIVE_C");
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
    ReloadDriveSettings();
  }
  ScratchDrives(const ScratchDrives&) = delete;
  ScratchDrives& operator=(const ScratchDrives&) = delete;

  const std::filesystem::path& base() const { return base_; }
  // The host folder of drive C:.
  std::filesystem::path c() const { return base_ / "C"; }
  // Makes a host file (and its folders) below drive C: with the given bytes.
  std::filesystem::path MakeFile(const std::string& relative, const std::string& bytes = "") const {
    std::filesystem::path path = c() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

 private:
  std::filesystem::path base_;
};

}  // namespace platform::dos
