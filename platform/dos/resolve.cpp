#include "platform/dos/resolve.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <unordered_map>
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

// What one directory holds, indexed by the names a DOS program may give: the upper-cased host
// name, and the short alias of a long one. Each key keeps the first matching host name in
// host-name order. A listing stands while the directory's inode and modification time are the
// ones it was read at; creations made here keep it current, so filling a big mailbox does not
// read the whole folder for every new file.
struct Listing {
  ino_t inode = 0;
  timespec modified{};
  std::unordered_map<std::string, std::string> by_key;

  void Add(const std::string& name) {
    for (const std::string& key : {UpperAscii(name), IsShortName(name) ? std::string() : ShortAlias(name)}) {
      if (key.empty()) continue;
      auto [at, inserted] = by_key.emplace(key, name);
      if (!inserted && name < at->second) at->second = name;
    }
  }
};

std::unordered_map<std::string, Listing>& Listings() {
  static auto* listings = new std::unordered_map<std::string, Listing>();
  return *listings;
}

bool SameStamp(const Listing& listing, const struct stat& info) {
  return listing.inode == info.st_ino && listing.modified.tv_sec == info.st_mtim.tv_sec &&
         listing.modified.tv_nsec == info.st_mtim.tv_nsec;
}

const Listing* CurrentListing(const std::string& directory) {
  struct stat info;
  if (stat(directory.c_str(), &info) != 0) return nullptr;
  auto found = Listings().find(directory);
  if (found != Listings().end() && SameStamp(found->second, info)) return &found->second;

  std::unique_ptr<DIR, int (*)(DIR*)> reading(opendir(directory.c_str()), closedir);
  if (!reading) return nullptr;
  Listing listing;
  listing.inode = info.st_ino;
  listing.modified = info.st_mtim;
  while (dirent* entry = readdir(reading.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") listing.Add(name);
  }
  if (Listings().size() > 256) Listings().clear();  // a bound on what is kept
  return &(Listings()[directory] = std::move(listing));
}

bool IsDirectory(const std::string& host_path) {
  struct stat info;
  return stat(host_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Finds the host entry of a directory that a DOS name names: the exact name first, else the
// first entry in host-name order whose name matches in any letter case or whose alias it is.
// Tells whether the entry is a directory (through a link too) when asked.
bool FindEntry(const std::string& directory, const std::string& given, std::string* host_name, bool* is_directory) {
  struct stat info;
  if (IsValidNewName(given) && stat(Join(directory, given).c_str(), &info) == 0) {
    *host_name = given;
    if (is_directory != nullptr) *is_directory = S_ISDIR(info.st_mode);
    return true;
  }
  const Listing* listing = CurrentListing(directory);
  if (listing == nullptr) return false;
  auto found = listing->by_key.find(UpperAscii(given));
  if (found == listing->by_key.end()) return false;
  *host_name = found->second;
  if (is_directory != nullptr) *is_directory = IsDirectory(Join(directory, *host_name));
  return true;
}

}  // namespace

void NoteEntryCreated(const std::string& host_path) {
  const size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return;
  const std::string directory = slash == 0 ? "/" : host_path.substr(0, slash);
  auto found = Listings().find(directory);
  if (found == Listings().end()) return;
  struct stat info;
  // Only a listing that was current before this creation is brought forward; any other change
  // in between makes the next look-up read the folder again.
  if (stat(directory.c_str(), &info) != 0) {
    Listings().erase(found);
    return;
  }
  found->second.Add(host_path.substr(slash + 1));
  found->second.modified = info.st_mtim;
}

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
        if (!FindEntry(host, name, &host_name, nullptr)) return -DOSERR_PATH_NOT_FOUND;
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
    bool is_directory = false;
    if (!FindEntry(host_directory, part, &host_name, &is_directory) || !is_directory) return -DOSERR_PATH_NOT_FOUND;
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
  if (FindEntry(resolved->host_directory, last_given, &host_name, &resolved->is_directory)) {
    resolved->exists = true;
    resolved->host = Join(resolved->host_directory, host_name);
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
    if (part == ".." || !FindEntry(host, part, &host_name, nullptr)) return false;
    host = Join(host, host_name);
  }
  *found = host;
  return true;
}

int HostAttributes(const std::string& host_path) {
  struct stat info;
  if (lstat(host_path.c_str(), &info) != 0) return -DOSERR_FILE_NOT_FOUND;
  // A link to a folder is a folder (paths go through it); a link to a file is not opened, so
  // it shows as a system entry as other kinds do.
  const bool link = S_ISLNK(info.st_mode);
  if (link && stat(host_path.c_str(), &info) != 0) return -DOSERR_FILE_NOT_FOUND;
  int attributes = 0;
  if (S_ISDIR(info.st_mode)) {
    attributes |= ATTR_DIRECTORY;
  } else if (S_ISREG(info.st_mode) && !link) {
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

