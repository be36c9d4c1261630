#include "platform/dos/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <optional>
#include <utility>

#include "platform/dos/clock.h"
#include "platform/dos/errors.h"
#include "platform/dos/names.h"
#include "platform/dos/resolve.h"
#include "platform/dos/sharing.h"

namespace platform::dos {

namespace {

// A host descriptor that closes itself.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and tells whether the host reported a failure.
  int Reset() {
    int result = 0;
    if (fd_ >= 0) result = close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

struct OpenFile {
  UniqueFd fd;
  Access access = Access::kRead;
};

constexpr int kHandleCount = kLastFileHandle - kFirstFileHandle + 1;
std::array<std::optional<OpenFile>, kHandleCount>& Handles() {
  static std::array<std::optional<OpenFile>, kHandleCount> handles;
  return handles;
}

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

int Adopt(UniqueFd fd, Access access) {
  int slot = FreeSlot();
  if (slot < 0) return -DOSERR_TOO_MANY_OPEN_FILES;
  Handles()[slot] = OpenFile{std::move(fd), access};
  return kFirstFileHandle + slot;
}

// Opens the host file for the access; a writer also gets reading on the host, which the
// sharing locks need, and this layer refuses its reads.
UniqueFd OpenHost(const std::string& host, Access access, int extra_flags, mode_t permissions) {
  int flags = (access == Access::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | extra_flags;
  return UniqueFd(open(host.c_str(), flags, permissions));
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
  UniqueFd fd = OpenHost(resolved.host, access, 0, 0);
  if (!fd.valid()) return HostFailure();
  if (int result = TakeSharingLocks(fd.get(), access, sharing); result < 0) return result;
  return Adopt(std::move(fd), access);
}

int Create(const char* path, WORD attributes) {
  if (FreeSlot() < 0) return -DOSERR_TOO_MANY_OPEN_FILES;
  ResolvedPath resolved;
  if (int result = ResolvePath(path, &resolved); result < 0) return result;
  if (resolved.is_directory) return -DOSERR_ACCESS_DENIED;
  if (!resolved.exists && !IsValidNewName(resolved.last_given)) return -DOSERR_PATH_NOT_FOUND;
  const mode_t permissions = (attributes & ATTR_READ_ONLY) ? 0444 : 0666;
  UniqueFd fd = OpenHost(resolved.host, Access::kReadWrite, O_CREAT, permissions);
  if (!fd.valid()) return HostFailure();
  if (!resolved.exists) NoteEntryCreated(resolved.host);
  if (int result = TakeSharingLocks(fd.get(), Access::kReadWrite, Sharing{false, true}); result < 0) return result;
  if (ftruncate(fd.get(), 0) != 0) return HostFailure();
  return Adopt(std::move(fd), Access::kReadWrite);
}

int Close(int handle) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return -DOSERR_INVALID_HANDLE;
  int result = file->fd.Reset() == 0 ? 0 : HostFailure();
  Handles()[handle - kFirstFileHandle].reset();
  return result;
}

int Read(int handle, void* buffer, UINT count) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return -DOSERR_INVALID_HANDLE;
  if (file->access == Access::kWrite) return -DOSERR_ACCESS_DENIED;
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t got = read(file->fd.get(), bytes + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<int>(done) : HostFailure();
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int>(done);
}

int Write(int handle, const void* buffer, UINT count) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return -DOSERR_INVALID_HANDLE;
  if (file->access == Access::kRead) return -DOSERR_ACCESS_DENIED;
  const int fd = file->fd.get();
  if (count == 0) {
    off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(fd, position) != 0) return HostFailure();
    return 0;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t put = write(fd, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT || done > 0) break;  // a full disk writes fewer bytes
      return HostFailure();
    }
    if (put == 0) break;
    done += static_cast<size_t>(put);
  }
  return static_cast<int>(done);
}

int Seek(int handle, LONG offset, int origin, DWORD* position) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return -DOSERR_INVALID_HANDLE;
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return -DOSERR_INVALID_FUNCTION;
  off_t result = lseek(file->fd.get(), offset, kWhence[origin]);
  if (result < 0) return errno == EINVAL ? -DOSERR_SEEK : HostFailure();
  if (result > static_cast<off_t>(0xFFFFFFFFu)) return -DOSERR_SEEK;
  *position = static_cast<DWORD>(result);
  return 0;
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
