// File primitives of the post office, on the host's own (platform/kernel/host_file.h): one
// descriptor owner, open-file-description locks, and files that are never followed through a
// symbolic link nor opened when they are a FIFO or a device.
//
// What the post office's programs create takes its mode from the folder it is made in: that
// folder's owner and group bits, never world access, whatever the umask. A private post
// office (0700) so stays private, a group-shared one (02770) stays usable by the group.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/host_file.h"

namespace transport {

using Fd = platform::host::UniqueFd;
using platform::host::IsLockedElsewhere;
using platform::host::LockKind;
using platform::host::LockWhole;
using platform::host::SyncDirectory;

// The mode of a new file in `folder`: the folder's owner and group read and write bits.
mode_t FileModeIn(const std::string& folder);
// The mode of a new folder in `folder`: its owner and group bits and its set-group-id bit.
mode_t FolderModeIn(const std::string& folder);
// Gives the file or folder behind `fd` exactly `mode`, which the umask may have narrowed.
bool SetMode(int fd, mode_t mode);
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

// Replaces `path` with `content` (a temporary of an unpredictable name beside it, written,
// flushed and renamed over it), with the mode FileModeIn gives its folder. Returns false,
// leaving `path` as it was, on any failure.
bool ReplaceFile(const std::string& path, const std::string& content);
// Reads a whole regular file; a link, FIFO or device is an error (errno ELOOP or EINVAL).
// A missing file reads as empty when `missing_ok`.
bool ReadWholeFile(const std::string& path, std::string* content, bool missing_ok);
// Creates a folder if missing (the parent must exist), with the mode FolderModeIn gives its
// parent. An existing folder is accepted; a link or any other kind of file is not.
bool MakeDirectory(const std::string& dir);
// The names in a directory, "." and ".." left out, in no particular order.
bool ListDirectory(const std::string& dir, std::vector<std::string>* names);
// True for a folder itself, not for a link to one.
bool IsDirectory(const std::string& path);
// Removes the temporaries of ReplaceFile that an ended program left in `dir`, once they are
// older than `grace_seconds` (a younger one may be being written now).
void RemoveStaleTemporaries(const std::string& dir, int64_t grace_seconds);

}  // namespace transport
