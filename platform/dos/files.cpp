#include "platform/dos/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>
#include <utility>

#include "platform/dos/clock.h"
#include "platform/dos/errors.h"
#include "platform/dos/names.h"
#include "platform/dos/read_ahead.h"
#include "platform/dos/resolve.h"
#include "platform/dos/sharing.h"
#include "platform/kernel/host_file.h"

namespace platform::dos {

namespace {

using host::UniqueFd;

struct OpenFile {
  UniqueFd fd;
  Access access = Access::kRead;
  bool others_may_write = true;  // without them the read-ahead block stays true to the file
  uint64_t position = 0;         // the handle's own; reads and writes name their offset
  ReadAhead ahead;
};

constexpr int kHandleCount = kLastFileHandle - kFirstFileHandle + 1;
// Made before any code runs, so looking a handle up costs no check of a first use.
constinit std::array<std::optional<OpenFile>, kHandleCount> handle_table;

std::array<std::optional<OpenFile>, kHandleCount>& Handles() { return handle_table; }

int FreeSlot() {
  auto& handles = Handles();
  for (int i = 0; i < kHandleCount; ++i)
    if (!handles[i]) return i;
  return -1;
}

OpenFile* Lookup(int handle) {
  int slot = handle - kFirstFileHandle;
  if (slot < 0 || slot >= kHandleCount) return nullptr;
  auto& entry = Handles()[slot];
  return entry ? &*entry : nullptr;
}

int Adopt(UniqueFd fd, Access access, Sharing sharing) {
  int slot = FreeSlot();
  if (slot < 0) return -DOSERR_TOO_MANY_OPEN_FILES;
  Handles()[slot].emplace();
  OpenFile& file = *Handles()[slot];
  file.fd = std::move(fd);
  file.access = access;
  file.others_may_write = !sharing.deny_write;
  return kFirstFileHandle + slot;
}

// Opens an existing host file for the access (a writer also gets reading on the host, which
// the sharing locks need, and this layer refuses its reads). A symbolic link, a FIFO, a device
// or anything else that is not a plain file is refused as access denied: opening it could
// block, or reach a file outside the drive.
int OpenExisting(const std::string& host_path, Access access, UniqueFd* fd) {
  *fd = host::OpenRegular(host_path, access == Access::kRead ? O_RDONLY : O_RDWR);
  if (fd->valid()) return 0;
  if (errno == ELOOP || errno == EINVAL || errno == ENXIO) return -DOSERR_ACCESS_DENIED;
  return ErrorFromErrno(errno);
}

bool ParseMode(BYTE mode, Access* access, Sharing* sharing) {
  switch (mode & 0x07) {
    case OPEN_READ: *access = Access::kRead; break;
    case OPEN_WRITE: *access = Access::kWrite; break;
    case OPEN_READ_WRITE: *access = Access::kReadWrite; break;
    default: return false;
  }
  switch (mode & 0x70) {
    case SHARE_COMPATIBILITY:
    case SHARE_DENY_WRITE: *sharing = {false, true}; break;
    case SHARE_DENY_ALL: *sharing = {true, true}; break;
    case SHARE_DENY_READ: *sharing = {true, false}; break;
    case SHARE_DENY_NONE: *sharing = {false, false}; break;
    default: return false;
  }
  return true;
}

int HostFailure() { return ErrorFromErrno(errno); }

}  // namespace

int Open(const char* path, BYTE mode) {
  Access access;
  Sharing sharing;
  if (!ParseMode(mode, &access, &sharing)) return -DOSERR_INVALID_ACCESS;
  if (FreeSlot() < 0) return -DOSERR_TOO_MANY_OPEN_FILES;
  ResolvedPath resolved;
  if (int result = ResolvePath(path, &resolved); result < 0) return result;
  if (!resolved.exists) return -DOSERR_FILE_NOT_FOUND;
  if (resolved.is_directory) return -DOSERR_ACCESS_DENIED;
  UniqueFd fd;
  if (int result = OpenExisting(resolved.host, access, &fd); result < 0) return result;
  if (int result = TakeSharingLocks(fd.get(), access, sharing); result < 0) return result;
  return Adopt(std::move(fd), access, sharing);
}

int Create(const char* path, WORD attributes) {
  if (FreeSlot() < 0) return -DOSERR_TOO_MANY_OPEN_FILES;
  ResolvedPath resolved;
  if (int result = ResolvePath(path, &resolved); result < 0) return result;
  if (resolved.is_directory) return -DOSERR_ACCESS_DENIED;
  if (!resolved.exists && !IsValidNewName(resolved.last_given)) return -DOSERR_PATH_NOT_FOUND;
  const mode_t permissions = (attributes & ATTR_READ_ONLY) ? 0444 : 0666;
  UniqueFd fd;
  if (!resolved.exists) {
    // Never through an entry that appeared meanwhile, a planted link least of all: a name
    // taken since the look-up is opened as an existing file below.
    fd = host::CreateExclusive(resolved.host, permissions);
    if (fd.valid()) {
      NoteEntryCreated(resolved.host);
    } else if (errno != EEXIST) {
      return HostFailure();
    }
  }
  if (!fd.valid()) {
    if (int result = OpenExisting(resolved.host, Access::kReadWrite, &fd); result < 0) return result;
  }
  const Sharing sharing{false, true};
  if (int result = TakeSharingLocks(fd.get(), Access::kReadWrite, sharing); result < 0) return result;
  if (ftruncate(fd.get(), 0) != 0) return HostFailure();
  return Adopt(std::move(fd), Access::kReadWrite, sharing);
}

int Close(int handle) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return -DOSERR_INVALID_HANDLE;
  int result = close(file->fd.Release()) == 0 ? 0 : HostFailure();
  Handles()[handle - kFirstFileHandle].reset();
  return result;
}

int Read(int handle, void* buffer, UINT count) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return -DOSERR_INVALID_HANDLE;
  if (file->access == Access::kWrite) return -DOSERR_ACCESS_DENIED;
  const int fd = file->fd.get();
  const off_t at = static_cast<off_t>(file->position);
  const ssize_t got = file->others_may_write ? host::PReadAll(fd, buffer, count, at)
                                             : file->ahead.Read(fd, file->position, buffer, count);
  if (got < 0) return HostFailure();
  file->position += static_cast<uint64_t>(got);
  return static_cast<int>(got);
}

int Write(int handle, const void* buffer, UINT count) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return -DOSERR_INVALID_HANDLE;
  if (file->access == Access::kRead) return -DOSERR_ACCESS_DENIED;
  const int fd = file->fd.get();
  if (count == 0) {
    file->ahead.Forget();
    if (ftruncate(fd, static_cast<off_t>(file->position)) != 0) return HostFailure();
    return 0;
  }
  // Every byte is written or the write fails: a disk that takes fewer bytes is a write fault,
  // so no caller mistakes a cut copy for a whole one. The position stays where it was then.
  if (!host::PWriteAll(fd, buffer, count, static_cast<off_t>(file->position))) {
    file->ahead.Forget();
    return errno == EIO ? -DOSERR_WRITE_FAULT : HostFailure();
  }
  file->ahead.Wrote(file->position, buffer, count);
  file->position += count;
  return static_cast<int>(count);
}

int Seek(int handle, LONG offset, int origin, DWORD* position) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return -DOSERR_INVALID_HANDLE;
  if (origin < 0 || origin > 2) return -DOSERR_INVALID_FUNCTION;
  int64_t base = 0;
  if (origin == 1) {
    base = static_cast<int64_t>(file->position);
  } else if (origin == 2) {
    struct stat info;
    if (fstat(file->fd.get(), &info) != 0) return HostFailure();
    base = info.st_size;
  }
  const int64_t target = base + offset;
  if (target < 0 || target > static_cast<int64_t>(0xFFFFFFFFu)) return -DOSERR_SEEK;
  file->position = static_cast<uint64_t>(target);
  *position = static_cast<DWORD>(target);
  return 0;
}

int Commit(int handle) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return -DOSERR_INVALID_HANDLE;
  return fsync(file->fd.get()) == 0 ? 0 : HostFailure();
}

int Delete(const char* path) {
  ResolvedPath resolved;
  if (int result = ResolvePath(path, &resolved); result < 0) return result;
  if (!resolved.exists) return -DOSERR_FILE_NOT_FOUND;
  if (resolved.is_directory) return -DOSERR_ACCESS_DENIED;
  if (unlink(resolved.host.c_str()) != 0) return HostFailure();
  return 0;
}

int Rename(const char* old_path, const char* new_path) {
  ResolvedPath from;
  ResolvedPath to;
  if (int result = ResolvePath(old_path, &from); result < 0) return result;
  if (!from.exists || from.last_given.empty()) return -DOSERR_FILE_NOT_FOUND;
  if (int result = ResolvePath(new_path, &to); result < 0) return result;
  if (to.last_given.empty() || !IsValidNewName(to.last_given)) return -DOSERR_PATH_NOT_FOUND;
  if (to.drive != from.drive) return -DOSERR_NOT_SAME_DEVICE;
  std::string target = to.host_directory + (to.host_directory == "/" ? "" : "/") + to.last_given;
  if (to.exists) {
    // Only a change of letter case of the file itself may name an existing entry.
    struct stat old_info;
    struct stat new_info;
    if (stat(from.host.c_str(), &old_info) != 0 || stat(to.host.c_str(), &new_info) != 0 ||
        old_info.st_ino != new_info.st_ino || old_info.st_dev != new_info.st_dev)
      return -DOSERR_ACCESS_DENIED;
    if (rename(from.host.c_str(), target.c_str()) != 0) return HostFailure();
    return 0;
  }
  if (renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) return -DOSERR_ACCESS_DENIED;
  if (errno != EINVAL && errno != ENOSYS) return HostFailure();
  // A file system without the no-replace rename: the existence test above has to do.
  if (rename(from.host.c_str(), target.c_str()) != 0) return HostFailure();
  return 0;
}

int GetFileDateTime(int handle, WORD* date, WORD* time) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return -DOSERR_INVALID_HANDLE;
  struct stat info;
  if (fstat(file->fd.get(), &info) != 0) return HostFailure();
  std::tm local{};
  localtime_r(&info.st_mtime, &local);
  *date = PackDosDate(local);
  *time = PackDosTime(local);
  return 0;
}

int SetFileDateTime(int handle, WORD date, WORD time) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return -DOSERR_INVALID_HANDLE;
  std::tm local = UnpackDosDateTime(date, time);
  time_t stamp = mktime(&local);
  if (stamp == static_cast<time_t>(-1)) return -DOSERR_INVALID_FUNCTION;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = stamp;
  times[1].tv_nsec = 0;
  if (futimens(file->fd.get(), times) != 0) return HostFailure();
  return 0;
}

int GetAttributes(const char* path) {
  ResolvedPath resolved;
  if (int result = ResolvePath(path, &resolved); result < 0) return result;
  if (!resolved.exists) return -DOSERR_FILE_NOT_FOUND;
  return HostAttributes(resolved.host);
}

int OpenFileCount() {
  int count = 0;
  for (const auto& entry : Handles())
    if (entry) ++count;
  return count;
}

}  // namespace platform::dos
