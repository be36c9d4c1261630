// The desktop directory and the files in it: where the directory is, the check that it is
// private to this user, and the open-file-description locks that order the tasks' access to
// the shared files. The host file primitives underneath are platform/kernel/host_file.h.
#pragma once

#include <string>

#include "platform/kernel/host_file.h"

namespace platform::desktop {

using platform::host::UniqueFd;

// The desktop directory for `configured` (empty: the setting TALVO_DESKTOP, else
// $XDG_RUNTIME_DIR/talvo, else /tmp/talvo-<uid>).
std::string ResolveDesktopDirectory(const std::string& configured);

// Creates the directory (mode 0700) when it is missing, then checks that it is a real
// directory (no symbolic link), owned by the effective user and closed to everybody else.
// Returns DESKTOP_OK or DESKTOP_E_UNSAFE_DIRECTORY / DESKTOP_E_IO.
int PreparePrivateDirectory(const std::string& path);

// Opens (creating, mode 0600) a file of the desktop directory, never through a symbolic link.
UniqueFd OpenDesktopFile(const std::string& directory, const std::string& name);

// Holds an open-file-description lock on a whole file for its life; waits for it.
class FileLock {
 public:
  FileLock(int fd, bool exclusive);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Reads a whole file of the desktop directory; a missing file reads as empty. False on a read
// error or when the name is not a regular file. Callers hold the desktop's lock file while
// they read and replace.
bool ReadDesktopFile(const std::string& directory, const std::string& name, std::string* contents);
// Replaces a file of the desktop directory as a whole, so a task killed in the middle leaves
// the old contents. False on a write error.
bool ReplaceDesktopFile(const std::string& directory, const std::string& name, const std::string& contents);

}  // namespace platform::desktop
