#include "platform/dos/sharing.h"

#include "platform/dos/errors.h"
#include "platform/kernel/host_file.h"

namespace platform::dos {

namespace {

constexpr off_t kMarkerBase = static_cast<off_t>(1) << 62;
// The markers, as bits of a set and as offsets from the base.
constexpr unsigned kReading = 1u << 0;
constexpr unsigned kWriting = 1u << 1;
constexpr unsigned kDenyingRead = 1u << 2;
constexpr unsigned kDenyingWrite = 1u << 3;
constexpr int kMarkerCount = 4;

// Calls `act(start, length)` once for each run of adjacent markers in the set, so an open
// makes as few lock calls as its markers allow. False as soon as one call is.
template <typename Act>
bool ForEachRun(unsigned markers, Act act) {
  for (int first = 0; first < kMarkerCount;) {
    if ((markers & (1u << first)) == 0) {
      ++first;
      continue;
    }
    int end = first;
    while (end < kMarkerCount && (markers & (1u << end)) != 0) ++end;
    if (!act(kMarkerBase + first, static_cast<off_t>(end - first))) return false;
    first = end;
  }
  return true;
}

}  // namespace

int TakeSharingLocks(int fd, Access access, Sharing sharing) {
  const bool reads = access != Access::kWrite;
  const bool writes = access != Access::kRead;
  const unsigned held = (reads ? kReading : 0) | (writes ? kWriting : 0) | (sharing.deny_read ? kDenyingRead : 0) |
                        (sharing.deny_write ? kDenyingWrite : 0);
  // The markers of others that conflict with this open.
  const unsigned conflicting = (reads ? kDenyingRead : 0) | (writes ? kDenyingWrite : 0) |
                               (sharing.deny_read ? kReading : 0) | (sharing.deny_write ? kWriting : 0);
  const bool locked = ForEachRun(held, [fd](off_t start, off_t length) {
    return host::LockRange(fd, host::LockKind::kShared, start, length, false);
  });
  if (!locked) return -DOSERR_LOCK_VIOLATION;
  // A marker whose state cannot be learnt counts as held.
  const bool free = ForEachRun(conflicting, [fd](off_t start, off_t length) {
    return !host::IsRangeLockedElsewhere(fd, start, length);
  });
  if (!free) return -DOSERR_SHARING_VIOLATION;
  return 0;
}

}  // namespace platform::dos
