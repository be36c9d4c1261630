// The bytes a connection has read and not yet handled. The socket is read straight into it
// (no bounce buffer, no zero-filling), and handled bytes are dropped from the front without
// moving the rest until room is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::desktop {

class InputBuffer {
 public:
  const uint8_t* data() const { return storage_.get() + begin_; }
  size_t size() const { return end_ - begin_; }
  // Room for at least `wanted` more bytes after the data; returns where they go and, in
  // *room, how many fit there.
  uint8_t* Reserve(size_t wanted, size_t* room);
  // `count` bytes were put at the place Reserve gave.
  void Added(size_t count) { end_ += count; }
  // Drops `count` bytes from the front. Bytes dropped stay where they are until the next
  // Reserve, so a frame just taken may still point into them.
  void Consume(size_t count);
  void Clear();
  // Frames may carry passwords: the bytes of handled frames are wiped once nothing borrows
  // them (and before their room is used again), and no copy is left behind when data moves.
  void WipeHandled();

 private:

  std::unique_ptr<uint8_t[]> storage_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t wiped_ = 0;  // the bytes before this offset hold nothing any more
};

}  // namespace platform::desktop
