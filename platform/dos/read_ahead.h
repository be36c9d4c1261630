// The read-ahead block of one open file: small reads are served from one 64 KiB block read
// in a single call, so a program that walks a file a record at a time, forwards or backwards,
// makes one host read per block instead of one per record. The block is only right while no
// other open can change the file: the file services keep one only for an open whose sharing
// mode bars other writers, and tell it of every write and cut made through that open.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::dos {

class ReadAhead {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;
  // A read this large costs one host read whichever way: it goes straight to the caller
  // unless the block holds it already.
  static constexpr size_t kDirectRead = 8 * 1024;

  // Reads up to `count` bytes at `offset`, fewer only at the end of the file. The count, or
  // -1 with errno set.
  ssize_t Read(int fd, uint64_t offset, void* out, size_t count);
  // The `count` bytes at `offset` were written to the file: the block takes them too.
  void Wrote(uint64_t offset, const void* data, size_t count);
  // The file changed in a way the block cannot follow (a cut, a failed write).
  void Forget() { length_ = 0; }

 private:
  bool Holds(uint64_t offset, size_t count) const {
    return offset >= start_ && offset - start_ <= length_ && count <= length_ - (offset - start_);
  }

  std::unique_ptr<char[]> block_;  // made at the first read
  uint64_t start_ = 0;             // the file offset of the block's first byte
  size_t length_ = 0;              // the bytes of the block that hold the file
};

}  // namespace platform::dos
