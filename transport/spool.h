// Spool and queue directories: one file per waiting message, named so that names sort by
// arrival. A message is written into a temporary file (a name starting with '.'), flushed to
// the disk and renamed into place, so nothing half written is ever seen as mail. A reader
// claims a message with an exclusive lock while it reads, so two Dispatchers sharing the post
// office never hand the same message out twice, and removes it only after the whole of it
// has been read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transport/files.h"

namespace transport {

struct SpoolEntry {
  std::string id;  // the file name in its directory
  uint64_t size = 0;
};

// True for a name that a spool directory can hold as a waiting message.
bool IsMessageId(const std::string& id);

// The waiting messages of a directory, oldest first; temporary files are left out. Sizes
// are filled in only when asked for. A missing directory holds none. Returns false when the
// directory cannot be read.
bool ListSpool(const std::string& dir, std::vector<SpoolEntry>* entries, bool with_sizes = true);

class SpoolWriter {
 public:
  // Starts a message in `dir`; returns nullptr when its temporary file cannot be created.
  static std::unique_ptr<SpoolWriter> Begin(const std::string& dir);
  // An uncommitted message is discarded.
  ~SpoolWriter();
  bool Write(const uint8_t* data, size_t size);
  // Flushes the message, renames it into place and returns its id; empty on failure, when
  // the message is discarded. `before_rename`, when given, runs with the id just before the
  // rename; its false discards the message.
  std::string Commit(const std::function<bool(const std::string& id)>& before_rename = nullptr);
  const std::string& dir() const { return dir_; }
  uint64_t size() const { return size_; }

 private:
  SpoolWriter(std::string dir, std::string temporary, Fd fd);
  void Discard();

  std::string dir_;
  std::string temporary_;  // file name, empty once committed or discarded
  Fd fd_;
  uint64_t size_ = 0;
  uint64_t written_back_ = 0;  // bytes sent on to the disk ahead of the commit's fsync
};

// Removes the temporary files of writers that ended without finishing (a crash, a lost
// machine): files no writer holds locked any more and not changed for `min_age_seconds`
// (0 is safe: a writer holds its lock from the file's first moment to its rename, and begins
// anew when the file went before it could lock it). Returns how many were removed.
size_t RemoveAbandonedFiles(const std::string& dir, int64_t min_age_seconds);

class SpoolClaim {
 public:
  enum class Outcome { kClaimed, kBusy, kGone, kFailed };
  // Claims message `id` of `dir` for reading.
  static Outcome Take(const std::string& dir, const std::string& id, std::unique_ptr<SpoolClaim>* claim);
  enum class State { kFree, kClaimed, kGone };
  // Whether message `id` of `dir` still waits, and whether a reader holds it now.
  static State Probe(const std::string& dir, const std::string& id);

  // Reads from the current position without moving it; returns the bytes read (fewer only
  // at the end), 0 at the end, -1 on failure.
  long Peek(uint8_t* buffer, size_t size);
  // Moves past bytes that have been handed on.
  void Advance(size_t size) { offset_ += size; }
  bool at_end() const { return offset_ >= size_; }
  uint64_t size() const { return size_; }
  // Removes the message from its directory; the claim stays held until the object goes.
  bool Remove();

 private:
  SpoolClaim(std::string dir, std::string id, Fd fd, uint64_t size);

  std::string dir_;
  std::string id_;
  Fd fd_;
  uint64_t size_;
  uint64_t offset_ = 0;
};

}  // namespace transport
