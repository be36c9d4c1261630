#include "tools/talvo-admin/host_files.h"

#include <stdlib.h>

#include <filesystem>

#include "platform/dos/drives.h"

namespace {

std::string MapAndConvert(const std::filesystem::path& folder, const std::filesystem::path& target) {
  std::string dos;
  if (platform::dos::HostPathToDos(target.string(), &dos)) return dos;
  setenv("TALVO_DRIVE_Y", folder.string().c_str(), 1);
  platform::dos::ReloadDriveSettings();
  return platform::dos::HostPathToDos(target.string(), &dos) ? dos : std::string();
}

}  // namespace

std::string DosPathOfHostFile(const std::string& host_path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(host_path, error);
  if (error) return std::string();
  return MapAndConvert(absolute.parent_path(), absolute);
}

std::string DosPathOfHostFolder(const std::string& host_path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(host_path, error), error);
  if (error) return std::string();
  return MapAndConvert(absolute, absolute);
}
