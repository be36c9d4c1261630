/*
 * Chooses and checks the desktop directory, and opens, locks, reads and replaces the files in it.
 * Reading and replacing take no lock themselves, so a caller that does both must hold a FileLock
 * around the pair.
 */
#include "platform/desktop/private_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/desktop/desktop_errors.h"

namespace platform::desktop {

namespace host = platform::host;

std::string ResolveDesktopDirectory(const std::string& configured) {
  if (!configured.empty()) return configured;
  const char* setting = std::getenv("TALVO_DESKTOP");
  if (setting != nullptr && setting[0] != '\0') return setting;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') return std::string(runtime) + "/talvo";
  return "/tmp/talvo-" + std::to_string(geteuid());
}

int PreparePrivateDirectory(const std::string& path) {
  if (path.empty()) return DESKTOP_E_IO;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return DESKTOP_E_IO;
  struct stat info;
  // lstat looks at a symbolic link itself, not its target, so a link fails the directory test
  // below. This matters because EEXIST was accepted whatever the existing entry is.
  if (lstat(path.c_str(), &info) != 0) return DESKTOP_E_IO;
  if (!S_ISDIR(info.st_mode)) return DESKTOP_E_UNSAFE_DIRECTORY;
  if (info.st_uid != geteuid()) return DESKTOP_E_UNSAFE_DIRECTORY;
  // Any permission for group or others refuses the directory: 0750 leaves 050 under the mask, 0700
  // leaves 0.
  if ((info.st_mode & 077) != 0) return DESKTOP_E_UNSAFE_DIRECTORY;
  return DESKTOP_OK;
}

UniqueFd OpenDesktopFile(const std::string& directory, const std::string& name) {
  std::string path = directory + "/" + name;
  return UniqueFd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// The descriptor is borrowed, so it must stay open until the lock object is gone.
FileLock::FileLock(int fd, bool exclusive) : fd_(fd) {
  held_ = host::LockWhole(fd, exclusive ? host::LockKind::kExclusive : host::LockKind::kShared, true);
}

FileLock::~FileLock() {
  if (held_) host::UnlockWhole(fd_);
}

bool ReadDesktopFile(const std::string& directory, const std::string& name, std::string* contents) {
  contents->clear();
  UniqueFd fd = host::OpenRegular(directory + "/" + name, O_RDONLY);
  if (!fd.valid()) return errno == ENOENT;
  char buffer[16384];
  while (true) {
    ssize_t got = host::ReadAll(fd.get(), buffer, sizeof buffer);
    if (got < 0) return false;
    contents->append(buffer, static_cast<size_t>(got));
    // A short read marks the end: 20000 bytes arrive as 16384 and 3616, while exactly 16384 take a
    // second read that gets 0.
    if (static_cast<size_t>(got) < sizeof buffer) return true;
  }
}

bool ReplaceDesktopFile(const std::string& directory, const std::string& name, const std::string& contents) {
  return host::ReplaceFileAtomically(directory + "/" + name, contents, 0600);
}

}  // namespace platform::desktop
