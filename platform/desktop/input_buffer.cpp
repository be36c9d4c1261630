/*
 * Keeps unhandled bytes between begin_ and end_ of one block, with wiped_ trailing begin_ to mark
 * how far handled bytes have been zeroed. Consume only moves begin_; Reserve wipes what was
 * consumed, makes room and returns the place to fill, and Added then counts the new bytes in.
 */
#include "platform/desktop/input_buffer.h"

#include <string.h>

#include <algorithm>
#include <cstring>

namespace platform::desktop {

namespace {
constexpr size_t kKeptRoom = 1024 * 1024;
}  // namespace

void InputBuffer::WipeHandled() {
  if (begin_ > wiped_) explicit_bzero(storage_.get() + wiped_, begin_ - wiped_);
  wiped_ = begin_;
}

void InputBuffer::Clear() {
  if (end_ > 0) explicit_bzero(storage_.get(), end_);
  begin_ = end_ = wiped_ = 0;
}

uint8_t* InputBuffer::Reserve(size_t wanted, size_t* room) {
  WipeHandled();
  if (begin_ == end_) {
    begin_ = end_ = wiped_ = 0;
    // A huge frame once (a large clipboard block) does not keep its room for ever.
    if (capacity_ > kKeptRoom && wanted <= kKeptRoom) {
      storage_.reset();
      capacity_ = 0;
    }
  }
  if (capacity_ - end_ < wanted) {
    const size_t used = size();
    // Moving is enough when the free space at both ends adds up: with capacity 8 and one byte left
    // at offset 5, a request for 7 finds 2 at the end but 8 - 1 = 7 in all.
    if (capacity_ - used >= wanted) {
      std::memmove(storage_.get(), data(), used);
      if (end_ > used) explicit_bzero(storage_.get() + used, end_ - used);  // the old copy
    } else {
      size_t capacity = std::max(capacity_ * 2, used + wanted);
      auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
      if (used > 0) std::memcpy(grown.get(), data(), used);
      if (end_ > 0) explicit_bzero(storage_.get(), end_);
      storage_ = std::move(grown);
      capacity_ = capacity;
    }
    begin_ = wiped_ = 0;
    end_ = used;
  }
  *room = capacity_ - end_;
  return storage_.get() + end_;
}

void InputBuffer::Consume(size_t count) { begin_ += std::min(count, size()); }

}  // namespace platform::desktop
