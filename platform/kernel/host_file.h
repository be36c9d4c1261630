// Host file primitives shared by every writer and reader of the project's own files: one
// owner of a descriptor, whole-count writes, open-file-description locks, opens that never
// follow a symbolic link nor block on a FIFO, and whole-file replacement that a reader never
// sees half done.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::host {

// Owns one file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes all `size` bytes, retrying after EINTR and partial writes. False when the kernel
// reports an error or stops writing; errno is ENOSPC when it wrote less and gave no error.
bool WriteAll(int fd, const void* data, size_t size);
bool PWriteAll(int fd, const void* data, size_t size, off_t offset);
// Reads up to `size` bytes, stopping only at the end of the file. Returns the count, or -1.
ssize_t ReadAll(int fd, void* data, size_t size);
ssize_t PReadAll(int fd, void* data, size_t size, off_t offset);

enum class LockKind { kShared, kExclusive };

// An open-file-description lock on the whole file: it conflicts between two opens in one
// process as well as between processes, and holds over NFS. Waits when `wait`, else fails at
// once (errno EAGAIN) when another open holds a conflicting lock.
bool LockWhole(int fd, LockKind kind, bool wait);
bool UnlockWhole(int fd);
// True when an open description other than `fd`'s holds a lock on the file.
bool IsLockedElsewhere(int fd);
// The same on the bytes from `start` on (`length` 0: to the end of the file and beyond).
bool LockRange(int fd, LockKind kind, off_t start, off_t length, bool wait);
bool IsRangeLockedElsewhere(int fd, off_t start, off_t length);

// Opens an existing file (flags: O_RDONLY, O_WRONLY or O_RDWR, optionally O_APPEND or
// O_TRUNC) without following a symbolic link in the last component and without blocking on a
// FIFO; anything but a regular file is refused with errno ELOOP (a link) or EINVAL (a FIFO,
// device or folder). The descriptor is blocking and close-on-exec.
UniqueFd OpenRegular(const std::string& path, int flags);
// Creates a new file, failing with EEXIST when any entry of that name exists (a dangling
// link included). Opened O_RDWR unless `flags` says O_WRONLY.
UniqueFd CreateExclusive(const std::string& path, mode_t mode, int flags = 0);
// Creates a new file of a unique, unpredictable name ".tmp-<name>.<random>" beside `path`,
// for writing a replacement of `path`; the name goes to `temporary`.
UniqueFd CreateTemporaryBeside(const std::string& path, mode_t mode, std::string* temporary);
// True for the names CreateTemporaryBeside makes, so stale ones can be swept.
bool IsTemporaryName(std::string_view name);

// The folder part of a path ("." for a bare name).
std::string ParentFolder(const std::string& path);
// Flushes a folder's entries (after a rename, link or unlink in it) to the disk.
bool SyncDirectory(const std::string& folder);
bool SyncParentDirectory(const std::string& path);

// Replaces `path` with `contents`: a temporary beside it, every byte written, fsynced,
// renamed over `path`, the folder fsynced. On any failure the old file stays as it was and the
// temporary is removed. The umask narrows `mode`, unless `exact_mode`: then the file has
// exactly `mode` from the moment it appears (a group-shared folder's files need their group
// bits whatever the umask of the program writing them).
bool ReplaceFileAtomically(const std::string& path, std::string_view contents, mode_t mode, bool exact_mode = false);

}  // namespace platform::host
