#include "platform/desktop/private_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/desktop/desktop_errors.h"

namespace platform::desktop {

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
  if (lstat(path.c_str(), &info) != 0) return DESKTOP_E_IO;
  if (!S_ISDIR(info.st_mode)) return DESKTOP_E_UNSAFE_DIRECTORY;
  if (info.st_uid != geteuid()) return DESKTOP_E_UNSAFE_DIRECTORY;
  if ((info.st_mode & 077) != 0) return DESKTOP_E_UNSAFE_DIRECTORY;
  return DESKTOP_OK;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

int UniqueFd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

UniqueFd OpenDesktopFile(const std::string& directory, const std::string& name) {
  std::string path = directory + "/" + name;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  return UniqueFd(fd);
}

namespace {

bool SetLock(int fd, short type, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however it grows
  int command = wait ? F_OFD_SETLKW : F_OFD_SETLK;
  while (fcntl(fd, command, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

FileLock::FileLock(int fd, bool exclusive) : fd_(fd) { held_ = SetLock(fd, exclusive ? F_WRLCK : F_RDLCK, true); }

FileLock::~FileLock() {
  if (held_) SetLock(fd_, F_UNLCK, false);
}

bool TryLockWhole(int fd) { return SetLock(fd, F_WRLCK, false); }

bool ReadDesktopFile(const std::string& directory, const std::string& name, std::string* contents) {
  contents->clear();
  std::string path = directory + "/" + name;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT;
  char buffer[16384];
  while (true) {
    ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    contents->append(buffer, static_cast<size_t>(got));
  }
}

bool ReplaceDesktopFile(const std::string& directory, const std::string& name, const std::string& contents) {
  std::string path = directory + "/" + name;
  std::string fresh = path + ".new" + std::to_string(getpid());
  UniqueFd fd(open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t put = write(fd.get(), contents.data() + done, contents.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      unlink(fresh.c_str());
      return false;
    }
    done += static_cast<size_t>(put);
  }
  if (rename(fresh.c_str(), path.c_str()) != 0) {
    unlink(fresh.c_str());
    return false;
  }
  return true;
}

}  // namespace platform::desktop
