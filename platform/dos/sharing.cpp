#include "platform/dos/sharing.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/dos/errors.h"

namespace platform::dos {

namespace {

constexpr off_t kMarkerBase = static_cast<off_t>(1) << 62;
constexpr off_t kReading = kMarkerBase;
constexpr off_t kWriting = kMarkerBase + 1;
constexpr off_t kDenyingRead = kMarkerBase + 2;
constexpr off_t kDenyingWrite = kMarkerBase + 3;

// A read lock on one marker byte.
int LockMarker(int fd, off_t at) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  lock.l_pid = 0;
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

// True when another open of the file holds a lock on the marker.
bool HeldByOther(int fd, off_t at, bool* failed) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  lock.l_pid = 0;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) {
    *failed = true;
    return false;
  }
  return lock.l_type != F_UNLCK;
}

}  // namespace

int TakeSharingLocks(int fd, Access access, Sharing sharing) {
  const bool reads = access != Access::kWrite;
  const bool writes = access != Access::kRead;
  const off_t markers[] = {reads ? kReading : -1, writes ? kWriting : -1, sharing.deny_read ? kDenyingRead : -1,
                           sharing.deny_write ? kDenyingWrite : -1};
  for (off_t marker : markers) {
    if (marker >= 0 && LockMarker(fd, marker) != 0) return -DOSERR_LOCK_VIOLATION;
  }
  bool failed = false;
  bool conflict = (reads && HeldByOther(fd, kDenyingRead, &failed)) ||
                  (writes && HeldByOther(fd, kDenyingWrite, &failed)) ||
                  (sharing.deny_read && HeldByOther(fd, kReading, &failed)) ||
                  (sharing.deny_write && HeldByOther(fd, kWriting, &failed));
  if (failed) return -DOSERR_LOCK_VIOLATION;
  if (conflict) return -DOSERR_SHARING_VIOLATION;
  return 0;
}

}  // namespace platform::dos
