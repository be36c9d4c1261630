#include "transport/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace transport {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

struct flock WholeFile(short type) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;  // required by open-file-description locks
  return lock;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool LockFile(int fd, LockKind kind, bool wait) {
  struct flock lock = WholeFile(kind == LockKind::kShared ? F_RDLCK : F_WRLCK);
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool IsLockedElsewhere(int fd) {
  struct flock lock = WholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;  // unknown: assume it is
  return lock.l_type != F_UNLCK;
}

bool DirectoryLock::Acquire(const std::string& lock_path, LockKind kind) {
  Fd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660));
  if (!fd.valid() || !LockFile(fd.get(), kind, true)) return false;
  fd_ = std::move(fd);
  return true;
}

bool IsStillNamed(const std::string& path, int fd) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

bool ReplaceFile(const std::string& path, const std::string& content) {
  std::string temporary = path + ".new";
  {
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660));
    if (!fd.valid()) return false;
    if (!WriteAll(fd.get(), content.data(), content.size()) || ::fsync(fd.get()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return SyncDirectory(ParentOf(path));
}

bool ReadWholeFile(const std::string& path, std::string* content, bool missing_ok) {
  content->clear();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return missing_ok && errno == ENOENT;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    content->append(buffer, static_cast<size_t>(got));
  }
}

bool SyncDirectory(const std::string& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // Some network file systems refuse fsync on a directory; their renames are synchronous.
  return ::fsync(fd.get()) == 0 || errno == EINVAL || errno == EROFS;
}

bool MakeDirectory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0770) == 0) return true;
  return errno == EEXIST && IsDirectory(dir);
}

bool ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return false;
  while (struct dirent* entry = ::readdir(handle)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->emplace_back(entry->d_name);
  }
  ::closedir(handle);
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace transport
