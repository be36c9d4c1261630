// File primitives of the post office: open-file-description locks, which conflict between
// two opens in one process as well as between processes and hold over NFS, and whole-file
// replacement that a reader never sees half done.
#pragma once

#include <string>
#include <vector>

namespace transport {

// An open file descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_ = -1;
};

enum class LockKind { kShared, kExclusive };

// Takes a lock on the whole file behind `fd`: waiting for it, or failing at once when
// `wait` is false and another open holds a conflicting lock. Returns false on failure.
bool LockFile(int fd, LockKind kind, bool wait);
// True when some open description other than those of `fd` holds a lock on the file.
bool IsLockedElsewhere(int fd);
// True when `path` (not followed if a link) still names the file open as `fd`: after a lock
// was taken, whether the file was removed or replaced before it.
bool IsStillNamed(const std::string& path, int fd);

// A lock on a lock file (created when missing) held for the life of the object.
class DirectoryLock {
 public:
  // Returns false when the lock file cannot be opened or locked.
  bool Acquire(const std::string& lock_path, LockKind kind);
  bool held() const { return fd_.valid(); }

 private:
  Fd fd_;
};

// Writes `content` to a temporary file beside `path`, flushes it to the disk and renames it
// over `path`. Returns false (leaving `path` as it was) on any failure.
bool ReplaceFile(const std::string& path, const std::string& content);
// Reads a whole file; returns false when it cannot be read. A missing file reads as empty
// when `missing_ok`.
bool ReadWholeFile(const std::string& path, std::string* content, bool missing_ok);
// Flushes a directory's entries (after a rename or unlink in it) to the disk.
bool SyncDirectory(const std::string& dir);
// Creates a directory if missing (the parent must exist).
bool MakeDirectory(const std::string& dir);
// The names in a directory, "." and ".." left out, in no particular order.
bool ListDirectory(const std::string& dir, std::vector<std::string>* names);
bool IsDirectory(const std::string& path);

}  // namespace transport
