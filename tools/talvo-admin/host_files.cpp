#include "tools/talvo-admin/host_files.h"

#include <stdlib.h>

#include <filesystem>
#include <map>

#include "platform/dos/drives.h"

namespace {
constexpr size_t kDosPathLimit = 71;
}  // namespace

bool MapHostFiles(const std::vector<std::string>& host_paths, std::vector<std::string>* dos_paths, std::string* why) {
  std::map<std::string, char> drives;
  std::vector<std::string> absolute;
  for (const std::string& path : host_paths) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::canonical(path, error);
    if (error || !std::filesystem::is_regular_file(full)) {
      *why = "cannot open " + path;
      return false;
    }
    absolute.push_back(full.string());
    const std::string folder = full.parent_path().string();
    if (drives.count(folder) != 0) continue;
    const char letter = static_cast<char>('C' + drives.size());
    if (letter > 'Z') {
      *why = "too many folders";
      return false;
    }
    drives[folder] = letter;
    setenv((std::string("TALVO_DRIVE_") + letter).c_str(), folder.c_str(), 1);
  }
  platform::dos::ReloadDriveSettings();
  dos_paths->clear();
  for (size_t i = 0; i < absolute.size(); ++i) {
    std::string dos_path;
    if (!platform::dos::HostPathToDos(absolute[i], &dos_path) || dos_path.size() > kDosPathLimit) {
      *why = "no DOS path of at most 71 characters for " + host_paths[i];
      return false;
    }
    dos_paths->push_back(dos_path);
  }
  return true;
}
