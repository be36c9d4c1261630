/*
 * Works on global memory directly: a view is the block's own bytes, not a copy, and a new block is
 * allocated, locked, filled and unlocked before its handle is returned.
 */
#include "transport/block_io.h"

#include <cstring>

#include "platform/kernel/memory.h"

const uint8_t* GlobalBlockIo::ViewBlock(HGLOBAL block, size_t size) {
  if (block == 0 || GlobalSize(block) < size) return nullptr;
  // Blocks move only when reallocated; the lock is not held past this call.
  void* bytes = GlobalLock(block);
  if (bytes != nullptr) GlobalUnlock(block);
  return static_cast<const uint8_t*>(bytes);
}

HGLOBAL GlobalBlockIo::CreateBlock(const uint8_t* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GHND | GMEM_DDESHARE, static_cast<DWORD>(size));
  if (block == 0) return 0;
  void* bytes = GlobalLock(block);
  if (bytes == nullptr) {
    // The caller gets only 0, so nobody else could free it.
    GlobalFree(block);
    return 0;
  }
  if (size > 0) std::memcpy(bytes, data, size);
  GlobalUnlock(block);
  return block;
}
