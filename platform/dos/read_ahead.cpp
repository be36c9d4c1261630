#include "platform/dos/read_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    // One call: a block shorter than asked (the end of the file) still holds true bytes.
    ssize_t got;
    do {
      got = pread(fd, block_.get(), kBlockSize, static_cast<off_t>(from));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    start_ = from;
    length_ = static_cast<size_t>(got);
  }
  const size_t into = static_cast<size_t>(offset - start_);
  const size_t available = into < length_ ? std::min(count, length_ - into) : 0;
  std::memcpy(out, block_.get() + into, available);
  if (available == count) return static_cast<ssize_t>(count);
  // The block ended first: past it lies the end of the file, or what one host read did not give.
  const ssize_t rest = host::PReadAll(fd, static_cast<char*>(out) + available, count - available,
                                      static_cast<off_t>(offset + available));
  if (rest < 0) return available > 0 ? static_cast<ssize_t>(available) : -1;
  return static_cast<ssize_t>(available) + rest;
}

void ReadAhead::Wrote(uint64_t offset, const void* data, size_t count) {
  if (length_ == 0) return;
  const uint64_t from = std::max(offset, start_);
  const uint64_t to = std::min(offset + count, start_ + length_);
  if (from >= to) return;
  std::memcpy(block_.get() + (from - start_), static_cast<const char*>(data) + (from - offset), to - from);
}

}  // namespace platform::dos
