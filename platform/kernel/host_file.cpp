/*
 * Wraps the kernel's file calls so that callers see whole transfers, clear refusals and one owner
 * for each descriptor. Reading and writing each run through one loop, in which a negative offset
 * selects the file position. Locking builds on one range record, with a zero start and length
 * standing for the whole file. Replacement ties the pieces together: create a temporary, write,
 * sync, rename, then sync the folder. Failures are reported through the return value, with the
 * reason in errno.
 */
#include "platform/kernel/host_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform::host {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Release empties the other object before Reset stores the number, so two objects never own one
  // descriptor.
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() { return std::exchange(fd_, -1); }

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

// Writes all `size` bytes at the file position (`offset` < 0) or at `offset`, retrying after
// EINTR and partial writes.
bool WriteUntilDone(int fd, const void* data, size_t size, off_t offset) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t wrote = offset < 0 ? ::write(fd, bytes, size) : ::pwrite(fd, bytes, size, offset);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Without this a write that makes no progress would loop forever; the errno gives the caller a
    // reason.
    if (wrote == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes += wrote;
    size -= static_cast<size_t>(wrote);
    // pwrite leaves the file position alone, so the offset must advance by hand after a partial
    // write.
    if (offset >= 0) offset += wrote;
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t size) { return WriteUntilDone(fd, data, size, -1); }

bool PWriteAll(int fd, const void* data, size_t size, off_t offset) {
  // A negative offset must stop here, because the shared loop would take it as a request to use
  // the file position.
  if (offset < 0) {
    errno = EINVAL;
    return false;
  }
  return WriteUntilDone(fd, data, size, offset);
}

namespace {

// Reads until `size` bytes or the end of the file; `offset` < 0 reads at the file position.
ssize_t ReadUntilEnd(int fd, void* data, size_t size, off_t offset) {
  char* bytes = static_cast<char*>(data);
  size_t got = 0;
  while (got < size) {
    ssize_t n = offset < 0 ? ::read(fd, bytes + got, size - got)
                           : ::pread(fd, bytes + got, size - got, offset + static_cast<off_t>(got));
    // An error after some bytes were read still gives -1, and the partial count is lost.
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

ssize_t ReadAll(int fd, void* data, size_t size) { return ReadUntilEnd(fd, data, size, -1); }

ssize_t PReadAll(int fd, void* data, size_t size, off_t offset) {
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  return ReadUntilEnd(fd, data, size, offset);
}

namespace {

struct flock Range(short type, off_t start, off_t length) {
  // Zeroing matters beyond tidiness: open-file-description locks require l_pid to be 0.
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return lock;
}

}  // namespace

bool LockRange(int fd, LockKind kind, off_t start, off_t length, bool wait) {
  struct flock lock = Range(kind == LockKind::kShared ? F_RDLCK : F_WRLCK, start, length);
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool IsRangeLockedElsewhere(int fd, off_t start, off_t length) {
  // Probes with a write lock because it conflicts with shared and exclusive locks alike. The
  // kernel sets l_type to F_UNLCK when nothing stands in the way; locks held through this same
  // open description do not count.
  struct flock lock = Range(F_WRLCK, start, length);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;  // unknown: assume it is
  return lock.l_type != F_UNLCK;
}

bool LockWhole(int fd, LockKind kind, bool wait) { return LockRange(fd, kind, 0, 0, wait); }

bool UnlockWhole(int fd) {
  struct flock lock = Range(F_UNLCK, 0, 0);
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool IsLockedElsewhere(int fd) { return IsRangeLockedElsewhere(fd, 0, 0); }

UniqueFd OpenRegular(const std::string& path, int flags) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO. The type is checked afterwards on the
  // descriptor, so a change of the path in between cannot matter.
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return fd;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return UniqueFd();
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  // The flag was needed only for the open; it is cleared while other status flags, such as
  // O_APPEND, are kept.
  int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return UniqueFd();
  return fd;
}

UniqueFd CreateExclusive(const std::string& path, mode_t mode, int flags) {
  // Only the access mode is taken from the flags; other bits are dropped, and O_RDONLY becomes
  // O_RDWR.
  int access = (flags & O_ACCMODE) == O_WRONLY ? O_WRONLY : O_RDWR;
  return UniqueFd(::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

namespace {

constexpr std::string_view kTemporaryPrefix = ".tmp-";

// Eight bytes become 16 hex digits, high half first: 0xA7 gives "a7".
std::string RandomSuffix() {
  unsigned char random[8];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Unpredictability only guards against a guessed name; O_EXCL keeps the create safe.
    for (unsigned char& byte : random) byte = static_cast<unsigned char>(::rand());
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : random) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

}  // namespace

// For "a/b.txt" the candidate is "a/.tmp-b.txt." plus the suffix. Sharing the folder lets a later
// rename replace the file in one step.
UniqueFd CreateTemporaryBeside(const std::string& path, mode_t mode, std::string* temporary) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string candidate = folder + std::string(kTemporaryPrefix) + name + "." + RandomSuffix();
    UniqueFd fd = CreateExclusive(candidate, mode, O_WRONLY);
    // Only a name collision earns another try, up to eight in all; another error returns at once
    // with its errno. The name is handed out only on success.
    if (fd.valid() || errno != EEXIST) {
      if (fd.valid()) *temporary = candidate;
      return fd;
    }
  }
  return UniqueFd();
}

// substr shortens itself to fit, so a name shorter than the prefix simply compares unequal.
bool IsTemporaryName(std::string_view name) { return name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix; }

std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/x" the part before the slash is empty, so the root needs its own case.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SyncDirectory(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // Some network file systems refuse fsync on a folder; their renames are synchronous.
  return ::fsync(fd.get()) == 0 || errno == EINVAL || errno == EROFS;
}

bool SyncParentDirectory(const std::string& path) { return SyncDirectory(ParentFolder(path)); }

bool ReplaceFileAtomically(const std::string& path, std::string_view contents, mode_t mode, bool exact_mode) {
  std::string temporary;
  UniqueFd fd = CreateTemporaryBeside(path, mode, &temporary);
  if (!fd.valid()) return false;
  // The steps stop at the first failure. The mode is set and the data synced before the rename, so
  // the final name never shows a partial file.
  bool written = (!exact_mode || ::fchmod(fd.get(), mode) == 0) &&
                 WriteAll(fd.get(), contents.data(), contents.size()) && ::fsync(fd.get()) == 0;
  // Closing and unlinking may change errno, so the cause is kept and put back.
  int saved = errno;
  fd.Reset();
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // The write steps succeeded, so the failure is the rename's and its errno replaces the saved
    // one.
    if (written) saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    return false;
  }
  return SyncParentDirectory(path);
}

}  // namespace platform::host
