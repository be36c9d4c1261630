// How the Dispatcher's core reaches the data blocks that commands name by handle. The window
// glue copies blocks between processes; in one process (and in tests) the global memory of
// the kernel layer serves directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/types.h"

class BlockIo {
 public:
  virtual ~BlockIo() = default;
  // The bytes of the block named by `block`, where they lie, valid until the block is freed or
  // reallocated; nullptr for an unknown handle or a block smaller than `size`.
  virtual const uint8_t* ViewBlock(HGLOBAL block, size_t size) = 0;
  // A new block holding `size` bytes of `data` that the receiver owns; 0 when none can be had.
  virtual HGLOBAL CreateBlock(const uint8_t* data, size_t size) = 0;
};

// Blocks of this process's global memory.
class GlobalBlockIo : public BlockIo {
 public:
  const uint8_t* ViewBlock(HGLOBAL block, size_t size) override;
  HGLOBAL CreateBlock(const uint8_t* data, size_t size) override;
};
