/*
 * Creates, locks, reads and replaces the post office's files, with modes derived from the folder
 * each one sits in. FolderBits supplies those modes, FileModeIn and FolderModeIn adapt them, and
 * the functions that create something apply them. A failed system call comes back as false;
 * ReadWholeFile and DirectoryLock::Acquire judge errno straight after the open, so no other call
 * may come between.
 */
#include "transport/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace transport {

namespace host = platform::host;

namespace {

// A folder that cannot be examined counts as 0700, so what is made in it stays private. World bits
// are masked out here: a folder of 0755 gives 0750, hence 0640 for a file and 0750 for a
// subfolder.
mode_t FolderBits(const std::string& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return 0700;
  return info.st_mode & (S_IRWXU | S_IRWXG | S_ISGID);
}

}  // namespace

mode_t FileModeIn(const std::string& folder) { return FolderBits(folder) & 0660; }

mode_t FolderModeIn(const std::string& folder) { return FolderBits(folder) | S_IRWXU; }

bool SetMode(int fd, mode_t mode) { return ::fchmod(fd, mode) == 0; }

bool DirectoryLock::Acquire(const std::string& lock_path, LockKind kind) {
  // Two programs may find the lock file missing at once: one creates it, the other opens it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Fd fd = host::OpenRegular(lock_path, O_RDWR);
    if (!fd.valid() && errno == ENOENT) {
      mode_t mode = FileModeIn(host::ParentFolder(lock_path));
      fd = host::CreateExclusive(lock_path, mode);
      // Another program created the file after the open above failed, so go round and open that
      // one.
      if (!fd.valid() && errno == EEXIST) continue;
      if (fd.valid() && !SetMode(fd.get(), mode)) return false;
    }
    if (!fd.valid() || !LockWhole(fd.get(), kind, true)) return false;
    // Kept only once the lock is taken, so held() means locked and not merely open.
    fd_ = std::move(fd);
    return true;
  }
  return false;
}

bool IsStillNamed(const std::string& path, int fd) {
  struct stat held, named;
  // Inode numbers are unique only within one file system, so the device must match too.
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

bool ReplaceFile(const std::string& path, const std::string& content) {
  // The group of a shared post office needs its bits whatever the umask.
  return host::ReplaceFileAtomically(path, content, FileModeIn(host::ParentFolder(path)), true);
}

bool ReadWholeFile(const std::string& path, std::string* content, bool missing_ok) {
  content->clear();
  Fd fd = host::OpenRegular(path, O_RDONLY);
  if (!fd.valid()) return missing_ok && errno == ENOENT;
  char buffer[8192];
  for (;;) {
    ssize_t got = host::ReadAll(fd.get(), buffer, sizeof buffer);
    if (got < 0) return false;
    content->append(buffer, static_cast<size_t>(got));
    // A short read is the end of the file; a file of exactly 8192 bytes takes a second pass that
    // reads 0.
    if (static_cast<size_t>(got) < sizeof buffer) return true;
  }
}

bool MakeDirectory(const std::string& dir) {
  mode_t mode = FolderModeIn(host::ParentFolder(dir));
  if (::mkdir(dir.c_str(), mode) != 0) return errno == EEXIST && IsDirectory(dir);
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // The umask may have narrowed the mode given to mkdir, so it is set again.
  return fd.valid() && SetMode(fd.get(), mode);
}

bool ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return false;
  while (struct dirent* entry = ::readdir(handle)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->emplace_back(entry->d_name);
  }
  ::closedir(handle);
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void RemoveStaleTemporaries(const std::string& dir, int64_t grace_seconds) {
  std::vector<std::string> names;
  if (!ListDirectory(dir, &names)) return;
  const time_t now = ::time(nullptr);
  for (const std::string& name : names) {
    if (!host::IsTemporaryName(name)) continue;
    std::string path = dir + "/" + name;
    struct stat info;
    // A file dated in the future has a negative age and is kept for a positive grace.
    if (::lstat(path.c_str(), &info) != 0 || now - info.st_mtime < grace_seconds) continue;
    ::unlink(path.c_str());
  }
}

}  // namespace transport
