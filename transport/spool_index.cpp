#include "transport/spool_index.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "transport/spool.h"

namespace transport {

namespace {

constexpr time_t kSettledSeconds = 2;  // a change this recent may hide another in its tick
constexpr time_t kTrustSeconds = 30;   // how long an unchanged reading is believed

time_t Now(clockid_t clock) {
  struct timespec now;
  ::clock_gettime(clock, &now);
  return now.tv_sec;
}

}  // namespace

bool SpoolIndex::Refresh(time_t min_age_seconds) {
  struct stat info = {};
  if (::stat(dir_.c_str(), &info) != 0) {
    if (errno != ENOENT) return false;
    ids_.clear();
    read_ = false;
    return true;
  }
  if (read_ && sure_ && Now(CLOCK_MONOTONIC) - read_at_ < kTrustSeconds && info.st_dev == dev_ &&
      info.st_ino == ino_ && info.st_mtim.tv_sec == changed_.tv_sec && info.st_mtim.tv_nsec == changed_.tv_nsec) {
    return true;
  }
  if (read_ && min_age_seconds > 0 && Now(CLOCK_MONOTONIC) - read_at_ < min_age_seconds) return true;
  // The time is taken before the listing, so a change made while it runs is seen next time.
  std::vector<SpoolEntry> entries;
  if (!ListSpool(dir_, &entries, false)) return false;
  ids_.clear();
  for (const SpoolEntry& entry : entries) ids_.insert(ids_.end(), entry.id);
  read_ = true;
  dev_ = info.st_dev;
  ino_ = info.st_ino;
  changed_ = info.st_mtim;
  sure_ = Now(CLOCK_REALTIME) - info.st_mtim.tv_sec >= kSettledSeconds;
  read_at_ = Now(CLOCK_MONOTONIC);
  return true;
}

}  // namespace transport
