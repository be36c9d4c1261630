// The sends stored lately in a spool or queue directory, so that a client that sends the same
// stream again after it lost the answer (the Dispatcher was killed after storing, before
// answering) is told the mail arrived instead of having it stored twice.
//
//   .NAME.sends      beside directory NAME (spool/.BOB.sends for spool/BOB), one line per
//                    event, appended under the file's lock:
//                      S <digest> <id>   the stream of <digest> is about to be renamed to <id>
//                      R <id>            message <id> was received and leaves the spool
//   .NAME.sends.old  the generation before; each holds about kRotateBytes
//
// A stream counts as stored when an S line names it and its message still waits or has an R
// line. Every mistake this record can make is on the safe side: a lost line, or a message
// removed by hand, lets a retried stream be stored twice rather than lose it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace transport {

constexpr size_t kRotateBytes = 512 * 1024;

// A digest of a message stream as its bytes pass, with its sender and destination: a fast
// running hash of every byte, folded with the rest through BLAKE2b.
class StreamDigest {
 public:
  void Feed(const uint8_t* data, size_t size);
  // 32 hex digits.
  std::string Finish(const std::string& sender, const std::string& destination) const;

 private:
  void Mix(const uint8_t* block);
  uint64_t lanes_[4] = {0x9E3779B185EBCA87ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                        0x85EBCA77C2B2AE63ull};
  uint8_t pending_[32] = {};
  size_t pending_size_ = 0;
  uint64_t size_ = 0;
};

// Before the rename that stores the stream of `digest` as message `id` of `dir`.
bool NoteStoring(const std::string& dir, const std::string& digest, const std::string& id);
// Before message `id` of `dir` is removed as received.
bool NoteReceived(const std::string& dir, const std::string& id);
// True when a stream of `digest` was stored in `dir` lately.
bool WasStored(const std::string& dir, const std::string& digest);

}  // namespace transport
