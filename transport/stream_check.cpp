/*
 * Parses records incrementally: six header bytes gather in header_, then body_left_ counts down
 * the body, both kept between Feed calls so a record may be split anywhere.
 */
#include "transport/stream_check.h"

#include <algorithm>

#include "platform/kernel/bytes.h"

namespace transport {

void StreamCheck::Feed(const uint8_t* data, size_t size) {
  while (size > 0 && !malformed_) {
    if (ended_) {  // nothing may follow the end record
      malformed_ = true;
      return;
    }
    if (body_left_ > 0) {
      size_t skip = static_cast<size_t>(std::min<uint64_t>(body_left_, size));
      body_left_ -= skip;
      data += skip;
      size -= skip;
      continue;
    }
    header_[header_fill_++] = *data++;
    --size;
    if (header_fill_ < sizeof header_) continue;
    header_fill_ = 0;
    uint8_t tag = header_[0];
    uint32_t length = bytes::GetU32(header_ + 2);
    if (tag < 'A' || tag > 'Z') {
      malformed_ = true;
    } else if (tag == 'E') {
      // An E record with a nonzero length sets both flags, so complete() stays false.
      if (length != 0) malformed_ = true;
      ended_ = true;
    } else {
      body_left_ = length;
    }
  }
}

}  // namespace transport
