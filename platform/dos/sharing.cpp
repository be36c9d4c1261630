#include "platform/dos/sharing.h"

#include "platform/dos/errors.h"
#include "platform/kernel/host_file.h"

namespace platform::dos {

namespace {

constexpr off_t kMarkerBase = static_cast<off_t>(1) << 62;
constexpr off_t kReading = kMarkerBase;
constexpr off_t kWriting = kMarkerBase + 1;
constexpr off_t kDenyingRead = kMarkerBase + 2;
constexpr off_t kDenyingWrite = kMarkerBase + 3;

bool LockMarker(int fd, off_t at) { return host::LockRange(fd, host::LockKind::kShared, at, 1, false); }

// True when another open of the file holds a lock on the marker.
bool HeldByOther(int fd, off_t at) { return host::IsRangeLockedElsewhere(fd, at, 1); }

}  // namespace

int TakeSharingLocks(int fd, Access access, Sharing sharing) {
  const bool reads = access != Access::kWrite;
  const bool writes = access != Access::kRead;
  const off_t markers[] = {reads ? kReading : -1, writes ? kWriting : -1, sharing.deny_read ? kDenyingRead : -1,
                           sharing.deny_write ? kDenyingWrite : -1};
  for (off_t marker : markers) {
    if (marker >= 0 && !LockMarker(fd, marker)) return -DOSERR_LOCK_VIOLATION;
  }
  // A marker whose state cannot be learnt counts as held.
  const bool conflict = (reads && HeldByOther(fd, kDenyingRead)) || (writes && HeldByOther(fd, kDenyingWrite)) ||
                        (sharing.deny_read && HeldByOther(fd, kReading)) ||
                        (sharing.deny_write && HeldByOther(fd, kWriting));
  if (conflict) return -DOSERR_SHARING_VIOLATION;
  return 0;
}

}  // namespace platform::dos
