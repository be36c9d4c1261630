// Follows the records of a message stream as its bytes pass, to tell a complete stream (one
// that ends with its E record) from one whose transfer broke off or that is malformed.
// Only record headers are looked at; bodies pass unread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace transport {

class StreamCheck {
 public:
  void Feed(const uint8_t* data, size_t size);
  // True when the bytes so far are whole records ending with the E record.
  bool complete() const { return ended_ && !malformed_; }
  bool malformed() const { return malformed_; }

 private:
  uint8_t header_[6] = {};
  size_t header_fill_ = 0;
  uint64_t body_left_ = 0;
  bool ended_ = false;
  bool malformed_ = false;
};

}  // namespace transport
