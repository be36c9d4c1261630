#include "platform/dos/read_ahead.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/host_file.h"

namespace platform::dos {

ssize_t ReadAhead::Read(int fd, uint64_t offset, void* out, size_t count) {
  if (count == 0) return 0;
  const bool held = Holds(offset, count);
  if (!held && count >= kDirectRead) return host::PReadAll(fd, out, count, static_cast<off_t>(offset));
  if (!held) {
    if (!block_) block_ = std::make_unique<char[]>(kBlockSize);
    // A reader going backwards gets the block that ends with this read, any other the block
    // that starts with it.
    const uint64_t end = offset + count;
    const bool backwards = length_ > 0 && offset < start_;
    const uint64_t from = backwards ? (end > kBlockSize ? end - kBlockSize : 0) : offset;
    length_ = 0;
    const ssize_t got = host::PReadAll(fd, block_.get(), kBlockSize, static_cast<off_t>(from));
    if (got < 0) return -1;
    start_ = from;
    length_ = static_cast<size_t>(got);
  }
  if (offset - start_ >= length_) return 0;  // at or past the end of the file
  const size_t available = std::min(count, length_ - static_cast<size_t>(offset - start_));
  std::memcpy(out, block_.get() + (offset - start_), available);
  return static_cast<ssize_t>(available);
}

void ReadAhead::Wrote(uint64_t offset, const void* data, size_t count) {
  if (length_ == 0) return;
  const uint64_t from = std::max(offset, start_);
  const uint64_t to = std::min(offset + count, start_ + length_);
  if (from >= to) return;
  std::memcpy(block_.get() + (from - start_), static_cast<const char*>(data) + (from - offset), to - from);
}

}  // namespace platform::dos
