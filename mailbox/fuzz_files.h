// For the fuzz targets: files on a drive M: of their own, reached through the file services.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/dos_files.h"
#include "platform/dos/drives.h"

namespace fuzz_files {

// Writes `data` to M:\<name> and opens it (shared, read and write); the handle or the code.
inline int OpenWith(const char* name, const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-fuzz-XXXXXX").string();
    std::string made = mkdtemp(pattern.data());
    setenv("TALVO_DRIVE_M", made.c_str(), 1);
    platform::dos::ReloadDriveSettings();
    return made;
  }();
  std::ofstream(folder + "/" + name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return DosOpen((std::string("M:\\") + name).c_str(), kOpenShared);
}

}  // namespace fuzz_files
