#include "mailbox/mailbox_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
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

// Renames without replacing an existing entry; a file system without that rename gets a hard
// link and an unlink, which fail the same way when the name is taken.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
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

int RestrictNewDirectory(const char* dos_directory) {
  std::string path;
  mode_t mode = 0;
  if (!MailboxHostPath(dos_directory, &path)) return FERR_PATH_NOT_FOUND;
  if (!ModeBeside(path, true, &mode)) return CodeOfErrno(errno);
  host::UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid() || fchmod(folder.get(), mode) != 0) return CodeOfErrno(errno);
  return 0;
}

int CreateMessageFile(const char* dos_path) {
  std::string path;
  mode_t mode = 0;
  if (!MailboxHostPath(dos_path, &path)) return FERR_PATH_NOT_FOUND;
  if (!ModeBeside(path, false, &mode)) return CodeOfErrno(errno);
  {
    host::UniqueFd made = host::CreateExclusive(path, mode);
    if (!made.valid()) return CodeOfErrno(errno);
    // The umask must not narrow the group's bits of a shared mailbox.
    if (fchmod(made.get(), mode) != 0) {
      const int code = CodeOfErrno(errno);
      unlink(path.c_str());
      return code;
    }
  }
  platform::dos::NoteEntryCreated(path);
  const int handle = DosOpen(dos_path, kOpenReadWriteDenyWriters);
  if (handle < 0) unlink(path.c_str());
  return handle;
}

int PutIndexFile(const char* dos_path, const std::string& contents, bool replace, bool* placed) {
  *placed = false;
  std::string path;
  mode_t mode = 0;
  if (!MailboxHostPath(dos_path, &path)) return FERR_PATH_NOT_FOUND;
  if (!ModeBeside(path, false, &mode)) return CodeOfErrno(errno);
  std::string temporary;
  host::UniqueFd fd = host::CreateTemporaryBeside(path, mode, &temporary);
  if (!fd.valid()) return CodeOfErrno(errno);
  bool written = fchmod(fd.get(), mode) == 0;
  if (written && replace) KeepOwner(fd.get(), path);
  written = written && host::WriteAll(fd.get(), contents.data(), contents.size()) && fsync(fd.get()) == 0;
  int error = errno;
  fd.Reset();
  if (written && (replace ? rename(temporary.c_str(), path.c_str()) == 0 : RenameNoReplace(temporary, path))) {
    *placed = true;
    return host::SyncParentDirectory(path) ? 0 : CodeOfErrno(errno);
  }
  if (written) error = errno;
  unlink(temporary.c_str());
  // Another client made the index first: theirs stands.
  if (written && !replace && error == EEXIST) return 0;
  return CodeOfErrno(error);
}

void RemoveStaleTemporaries(const char* dos_path) {
  std::string path;
  if (!MailboxHostPath(dos_path, &path)) return;
  const std::string folder = host::ParentFolder(path);
  const std::string prefix = ".tmp-" + path.substr(folder.size() + 1) + ".";
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) return;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (host::IsTemporaryName(name) && name.rfind(prefix, 0) == 0) unlinkat(dirfd(listing.get()), name.c_str(), 0);
  }
}
