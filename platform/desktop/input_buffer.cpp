#include "platform/desktop/input_buffer.h"

#include <algorithm>
#include <cstring>

namespace platform::desktop {

namespace {
constexpr size_t kKeptRoom = 1024 * 1024;
}  // namespace

uint8_t* InputBuffer::Reserve(size_t wanted, size_t* room) {
  if (begin_ == end_) {
    begin_ = end_ = 0;
    // A huge frame once (a large clipboard block) does not keep its room for ever.
    if (capacity_ > kKeptRoom && wanted <= kKeptRoom) {
      storage_.reset();
      capacity_ = 0;
    }
  }
  if (capacity_ - end_ < wanted) {
    const size_t used = size();
    if (capacity_ - used >= wanted) {
      std::memmove(storage_.get(), data(), used);
    } else {
      size_t capacity = std::max(capacity_ * 2, used + wanted);
      auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
      if (used > 0) std::memcpy(grown.get(), data(), used);
      storage_ = std::move(grown);
      capacity_ = capacity;
    }
    begin_ = 0;
    end_ = used;
  }
  *room = capacity_ - end_;
  return storage_.get() + end_;
}

void InputBuffer::Consume(size_t count) { begin_ += std::min(count, size()); }

}  // namespace platform::desktop
