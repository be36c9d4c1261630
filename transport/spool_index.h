// The waiting messages of one spool directory, kept in memory in arrival order, so that
// finding the next message and noticing that one left cost the same whatever the spool
// holds. The directory stays the truth: the index is read again whenever the directory
// changed since it was read last (as another Dispatcher sharing the post office adds or
// receives mail), and a message it names that has gone is dropped when it is met. A
// directory's change time is coarse (and late over NFS), so a reading made soon after a
// change, or long ago, is not trusted: the next Refresh reads the directory again.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <set>
#include <string>

namespace transport {

class SpoolIndex {
 public:
  explicit SpoolIndex(std::string dir) : dir_(std::move(dir)) {}

  // Reads the directory again when it changed since the last reading, but not when the last
  // reading is younger than `min_age_seconds`. Returns false when it cannot be read (the
  // index then stays as it was); a missing directory holds nothing.
  bool Refresh(time_t min_age_seconds = 0);
  // A message this Dispatcher stored there, or one it saw leave.
  void Added(const std::string& id) { ids_.insert(id); }
  void Removed(const std::string& id) { ids_.erase(id); }

  const std::string& dir() const { return dir_; }
  // Oldest first.
  const std::set<std::string>& ids() const { return ids_; }
  bool empty() const { return ids_.empty(); }

 private:
  std::string dir_;
  std::set<std::string> ids_;
  bool read_ = false;
  // The directory as it was when it was read last.
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  struct timespec changed_ = {};
  bool sure_ = false;      // the change time was old enough when the directory was read
  time_t read_at_ = 0;     // monotonic seconds of the last reading
};

}  // namespace transport
