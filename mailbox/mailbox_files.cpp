#include "mailbox/mailbox_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "files/dos_files.h"
#include "platform/dos/errors.h"
#include "platform/dos/resolve.h"
#include "platform/kernel/host_file.h"

namespace host = platform::host;

namespace {

constexpr WORD kOpenReadWriteDenyWriters = 0x22;
constexpr char kIndexName[] = "MAILBOX.IDX";

int CodeOfErrno(int error) {
  if (error == ENOSPC || error == EDQUOT) return FERR_DISK_FULL;
  return FileErrorFromDos(platform::dos::ErrorFromErrno(error));
}

// The owner and group bits of the folder that holds `host_path`: rwx for a new folder (and
// the folder's set-group-ID bit, so the group carries on down), rw for a new file.
bool ModeBeside(const std::string& host_path, bool folder, mode_t* mode) {
  struct stat info;
  if (stat(host::ParentFolder(host_path).c_str(), &info) != 0) return false;
  *mode = folder ? info.st_mode & (S_ISGID | 0770) : info.st_mode & 0660;
  return true;
}

// A new file with exactly `mode` (the umask must not narrow a shared mailbox's group bits),
// holding `contents` flushed to the disk when given; false with errno set, nothing left behind.
bool WriteNewFile(const std::string& path, mode_t mode, const std::string* contents) {
  host::UniqueFd fd = host::CreateExclusive(path, mode);
  if (!fd.valid()) return false;
  bool written = fchmod(fd.get(), mode) == 0;
  if (written && contents != nullptr) {
    written = host::WriteAll(fd.get(), contents->data(), contents->size()) && fsync(fd.get()) == 0;
  }
  const int error = errno;
  fd.Reset();
  if (!written) {
    unlink(path.c_str());
    errno = error;
  }
  return written;
}

// The replacement keeps the replaced file's owner and group; a host that refuses (a user
// replacing another member's file) still leaves the group, else the new file is the writer's.
void KeepOwner(int fd, const std::string& replaced) {
  struct stat old_info;
  struct stat new_info;
  if (lstat(replaced.c_str(), &old_info) != 0 || fstat(fd, &new_info) != 0) return;
  if (old_info.st_uid == new_info.st_uid && old_info.st_gid == new_info.st_gid) return;
  if (fchown(fd, old_info.st_uid, old_info.st_gid) == 0) return;
  if (fchown(fd, static_cast<uid_t>(-1), old_info.st_gid) != 0) return;  // the writer's own group, then
}

}  // namespace

bool MailboxHostPath(const char* dos_path, std::string* host_path) {
  platform::dos::ResolvedPath resolved;
  if (platform::dos::ResolvePath(dos_path, &resolved) < 0 || resolved.last_given.empty()) return false;
  *host_path = resolved.host;
  return true;
}

int CreateMailboxDirectory(const char* dos_directory, const std::string& index) {
  std::string path;
  mode_t mode = 0;
  if (!MailboxHostPath(dos_directory, &path)) return FERR_PATH_NOT_FOUND;
  if (!ModeBeside(path, true, &mode)) return CodeOfErrno(errno);
  const std::string folder = host::ParentFolder(path);
  std::string temporary = folder + "/.tmp-" + path.substr(folder.size() + 1) + ".XXXXXX";
  if (mkdtemp(temporary.data()) == nullptr) return CodeOfErrno(errno);
  const std::string index_path = temporary + "/" + kIndexName;
  bool made = false;
  {
    host::UniqueFd directory(open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    made = directory.valid() && fchmod(directory.get(), mode) == 0 && WriteNewFile(index_path, mode & 0660, &index) &&
           host::SyncDirectory(temporary) &&
           renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
  }
  if (!made) {
    const int error = errno;
    unlink(index_path.c_str());
    rmdir(temporary.c_str());
    // ENOENT: a compaction of a mailbox made meanwhile swept this temporary as a leftover.
    return error == EEXIST || error == ENOTEMPTY || error == ENOENT ? FERR_EXISTS : CodeOfErrno(error);
  }
  platform::dos::NoteEntryCreated(path);
  return host::SyncDirectory(folder) ? 0 : CodeOfErrno(errno);
}

int CreateMessageFile(const char* dos_path) {
  std::string path;
  mode_t mode = 0;
  if (!MailboxHostPath(dos_path, &path)) return FERR_PATH_NOT_FOUND;
  if (!ModeBeside(path, false, &mode)) return CodeOfErrno(errno);
  if (!WriteNewFile(path, mode, nullptr)) return CodeOfErrno(errno);
  platform::dos::NoteEntryCreated(path);
  const int handle = DosOpen(dos_path, kOpenReadWriteDenyWriters);
  if (handle < 0) unlink(path.c_str());
  return handle;
}

int SyncMailboxFolder(const char* dos_directory) {
  std::string folder(dos_directory);
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  std::string path;
  if (!MailboxHostPath(folder.c_str(), &path)) return FERR_PATH_NOT_FOUND;
  return host::SyncDirectory(path) ? 0 : CodeOfErrno(errno);
}

int ReplaceIndexContents(const char* dos_path, const std::string& contents, bool* placed) {
  *placed = false;
  std::string path;
  mode_t mode = 0;
  if (!MailboxHostPath(dos_path, &path)) return FERR_PATH_NOT_FOUND;
  if (!ModeBeside(path, false, &mode)) return CodeOfErrno(errno);
  std::string temporary;
  host::UniqueFd fd = host::CreateTemporaryBeside(path, mode, &temporary);
  if (!fd.valid()) return CodeOfErrno(errno);
  bool written = fchmod(fd.get(), mode) == 0;
  if (written) KeepOwner(fd.get(), path);
  written = written && host::WriteAll(fd.get(), contents.data(), contents.size()) && fsync(fd.get()) == 0;
  int error = errno;
  fd.Reset();
  if (written && rename(temporary.c_str(), path.c_str()) == 0) {
    *placed = true;
    return host::SyncParentDirectory(path) ? 0 : CodeOfErrno(errno);
  }
  if (written) error = errno;
  unlink(temporary.c_str());
  return CodeOfErrno(error);
}

namespace {

// Removes the entries of `folder` named `prefix` and more that CreateTemporaryBeside or a
// mailbox's creation made: files, and folders that hold nothing but an index.
void RemoveTemporariesIn(const std::string& folder, const std::string& prefix) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) return;
  const int at = dirfd(listing.get());
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (!host::IsTemporaryName(name) || name.rfind(prefix, 0) != 0) continue;
    if (unlinkat(at, name.c_str(), 0) == 0 || errno != EISDIR) continue;
    host::UniqueFd made(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.valid()) unlinkat(made.get(), kIndexName, 0);
    unlinkat(at, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

void RemoveStaleTemporaries(const char* dos_path) {
  std::string path;
  if (!MailboxHostPath(dos_path, &path)) return;
  // Replacements of the index beside it, and the making of its mailbox beside the mailbox.
  const std::string folder = host::ParentFolder(path);
  RemoveTemporariesIn(folder, ".tmp-" + path.substr(folder.size() + 1) + ".");
  const std::string parent = host::ParentFolder(folder);
  RemoveTemporariesIn(parent, ".tmp-" + folder.substr(parent.size() + (parent == "/" ? 0 : 1)) + ".");
}
