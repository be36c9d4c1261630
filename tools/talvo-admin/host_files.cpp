/*
 * Gives host folders drive letters of their own and turns host paths into DOS paths on those
 * drives. The folder map is kept for the whole process and entries are not removed, so a folder
 * keeps its letter across calls. A folder has to be mapped before a path in it is translated, and
 * MapHostFiles maps the folders of the whole list before it translates the first path.
 */
#include "tools/talvo-admin/host_files.h"

#include <stdlib.h>

#include <filesystem>
#include <map>

#include "platform/dos/drives.h"

namespace {

constexpr size_t kDosPathLimit = 71;

// Folders mapped so far in this run, with their drive letters.
std::map<std::string, char>& MappedFolders() {
  static std::map<std::string, char> folders;
  return folders;
}

// Maps the host folder onto the next free drive letter (once); false when none is left.
bool MapFolder(const std::string& folder) {
  // The letter follows from the number of folders mapped: the first gets C, the third E, and with
  // 24 mapped the next would pass Z. Erasing an entry would hand out a letter twice.
  auto& folders = MappedFolders();
  if (folders.count(folder) != 0) return true;
  const char letter = static_cast<char>('C' + folders.size());
  if (letter > 'Z') return false;
  folders[folder] = letter;
  // The variable has to be set before the reload; the 1 overwrites a value inherited from the
  // environment.
  setenv((std::string("TALVO_DRIVE_") + letter).c_str(), folder.c_str(), 1);
  platform::dos::ReloadDriveSettings();
  return true;
}

std::string DosPathOf(const std::string& host_path) {
  std::string dos_path;
  // A path that is too long gives the same empty string as one that cannot be translated.
  if (!platform::dos::HostPathToDos(host_path, &dos_path) || dos_path.size() > kDosPathLimit) return std::string();
  return dos_path;
}

}  // namespace

bool MapHostFiles(const std::vector<std::string>& host_paths, std::vector<std::string>* dos_paths, std::string* why) {
  std::vector<std::string> absolute;
  for (const std::string& path : host_paths) {
    std::error_code error;
    // Resolves symbolic links, so two spellings of one folder share a drive.
    const std::filesystem::path full = std::filesystem::canonical(path, error);
    if (error || !std::filesystem::is_regular_file(full)) {
      *why = "cannot open " + path;
      return false;
    }
    absolute.push_back(full.string());
    if (!MapFolder(full.parent_path().string())) {
      *why = "too many folders";
      return false;
    }
  }
  dos_paths->clear();
  for (size_t i = 0; i < absolute.size(); ++i) {
    std::string dos_path = DosPathOf(absolute[i]);
    if (dos_path.empty()) {
      *why = "no DOS path of at most 71 characters for " + host_paths[i];
      return false;
    }
    dos_paths->push_back(dos_path);
  }
  return true;
}

std::string DosPathOfHostFile(const std::string& host_path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(host_path, error);
  if (error || !MapFolder(absolute.parent_path().string())) return std::string();
  return DosPathOf(absolute.string());
}

std::string DosPathOfHostFolder(const std::string& host_path) {
  std::error_code error;
  // The folder itself is mapped here, not its parent.
  const std::filesystem::path absolute =
      std::filesystem::weakly_canonical(std::filesystem::absolute(host_path, error), error);
  if (error || !MapFolder(absolute.string())) return std::string();
  return DosPathOf(absolute.string());
}
