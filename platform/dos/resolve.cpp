#include "platform/dos/resolve.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/names.h"

namespace platform::dos {

namespace {

struct Step {
  std::string host_name;
  std::string dos_name;
};

std::string Join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string HostPathOf(const std::string& root, const std::vector<Step>& steps) {
  std::string host = root;
  for (const Step& step : steps) host = Join(host, step.host_name);
  return host;
}

std::string DosDirectoryOf(const std::vector<Step>& steps) {
  std::string dos;
  for (const Step& step : steps) {
    if (!dos.empty()) dos += '\\';
    dos += step.dos_name;
  }
  return dos;
}

std::vector<std::string> Components(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '\\' || c == '/') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return parts;
}

// Finds the host entry of a directory that a DOS name names: the exact name first, else the
// first entry in host-name order whose name matches in any letter case or whose alias it is.
bool FindEntry(const std::string& directory, const std::string& given, std::string* host_name) {
  struct stat info;
  if (IsValidNewName(given) && stat(Join(directory, given).c_str(), &info) == 0) {
    *host_name = given;
    return true;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.c_str()), closedir);
  if (!listing) return false;
  bool found = false;
  while (dirent* entry = readdir(listing.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (NameMatches(given, name) && (!found || name < *host_name)) {
      *host_name = name;
      found = true;
    }
  }
  return found;
}

bool IsDirectory(const std::string& host_path) {
  struct stat info;
  return stat(host_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int ResolvePath(const char* path, ResolvedPath* resolved) {
  *resolved = ResolvedPath{};
  std::string text = path == nullptr ? "" : path;
  int drive = CurrentDrive();
  if (text.size() >= 2 && text[1] == ':') {
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return -DOSERR_PATH_NOT_FOUND;
    drive = letter - 'A';
    text = text.substr(2);
  }
  const std::string root = DriveRoot(drive);
  if (root.empty()) return -DOSERR_PATH_NOT_FOUND;

  std::vector<Step> steps;
  const bool absolute = !text.empty() && (text[0] == '\\' || text[0] == '/');
  if (!absolute) {
    std::string current = CurrentDirectoryOf(drive);
    std::string host = root;
    if (!current.empty()) {
      // The current directory holds DOS names; find their host entries again.
      for (const std::string& name : Components(current)) {
        std::string host_name;
        if (!FindEntry(host, name, &host_name)) return -DOSERR_PATH_NOT_FOUND;
        host = Join(host, host_name);
        steps.push_back({host_name, DosNameOf(host_name)});
      }
    }
  }

  std::vector<std::string> parts = Components(absolute ? text.substr(1) : text);
  std::string last_given = parts.back();
  parts.pop_back();
  if (last_given == "." || last_given == "..") {
    parts.push_back(last_given);
    last_given.clear();
  }
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (steps.empty()) return -DOSERR_PATH_NOT_FOUND;
      steps.pop_back();
      continue;
    }
    std::string host_directory = HostPathOf(root, steps);
    std::string host_name;
    if (!FindEntry(host_directory, part, &host_name) || !IsDirectory(Join(host_directory, host_name)))
      return -DOSERR_PATH_NOT_FOUND;
    steps.push_back({host_name, DosNameOf(host_name)});
  }

  resolved->drive = drive;
  resolved->last_given = last_given;
  if (last_given.empty()) {
    // The path names a directory itself.
    resolved->host = HostPathOf(root, steps);
    if (!IsDirectory(resolved->host)) return -DOSERR_PATH_NOT_FOUND;
    resolved->exists = true;
    resolved->is_directory = true;
    if (!steps.empty()) {
      resolved->last = steps.back().dos_name;
      steps.pop_back();
    }
    resolved->host_directory = HostPathOf(root, steps);
    resolved->dos_directory = DosDirectoryOf(steps);
    return 0;
  }
  resolved->host_directory = HostPathOf(root, steps);
  resolved->dos_directory = DosDirectoryOf(steps);
  std::string host_name;
  if (FindEntry(resolved->host_directory, last_given, &host_name)) {
    resolved->exists = true;
    resolved->host = Join(resolved->host_directory, host_name);
    resolved->is_directory = IsDirectory(resolved->host);
    resolved->last = DosNameOf(host_name);
  } else {
    resolved->host = Join(resolved->host_directory, last_given);
    resolved->last = UpperAscii(last_given);
  }
  return 0;
}

bool FindHostPathIgnoringCase(const std::string& host_path, std::string* found) {
  if (host_path.empty() || host_path[0] != '/') return false;
  std::string host = "/";
  for (const std::string& part : Components(host_path.substr(1))) {
    if (part.empty() || part == ".") continue;
    std::string host_name;
    if (part == ".." || !FindEntry(host, part, &host_name)) return false;
    host = Join(host, host_name);
  }
  *found = host;
  return true;
}

int HostAttributes(const std::string& host_path) {
  struct stat info;
  if (stat(host_path.c_str(), &info) != 0) return -DOSERR_FILE_NOT_FOUND;
  int attributes = 0;
  if (S_ISDIR(info.st_mode)) {
    attributes |= ATTR_DIRECTORY;
  } else if (S_ISREG(info.st_mode)) {
    attributes |= ATTR_ARCHIVE;
  } else {
    attributes |= ATTR_SYSTEM;
  }
  if ((info.st_mode & S_IWUSR) == 0) attributes |= ATTR_READ_ONLY;
  size_t slash = host_path.rfind('/');
  if (slash != std::string::npos && slash + 1 < host_path.size() && host_path[slash + 1] == '.') attributes |= ATTR_HIDDEN;
  return attributes;
}

std::string DosPathOf(const ResolvedPath& resolved) {
  std::string dos = std::string(1, static_cast<char>('A' + resolved.drive)) + ":\\" + resolved.dos_directory;
  if (!resolved.last.empty()) {
    if (!resolved.dos_directory.empty()) dos += '\\';
    dos += resolved.last;
  }
  return dos;
}

}  // namespace platform::dos

