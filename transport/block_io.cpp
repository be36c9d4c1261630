#include "transport/block_io.h"

#include <cstring>

#include "platform/kernel/memory.h"

bool GlobalBlockIo::ReadBlock(HGLOBAL block, uint8_t* out, size_t size) {
  if (block == 0 || GlobalSize(block) < size) return false;
  void* bytes = GlobalLock(block);
  if (bytes == nullptr) return false;
  std::memcpy(out, bytes, size);
  GlobalUnlock(block);
  return true;
}

HGLOBAL GlobalBlockIo::CreateBlock(const uint8_t* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GHND | GMEM_DDESHARE, static_cast<DWORD>(size));
  if (block == 0) return 0;
  void* bytes = GlobalLock(block);
  if (bytes == nullptr) {
    GlobalFree(block);
    return 0;
  }
  if (size > 0) std::memcpy(bytes, data, size);
  GlobalUnlock(block);
  return block;
}
