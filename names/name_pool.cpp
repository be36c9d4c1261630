/*
 * Packs NUL-terminated strings into one memory block, where a string is known by its offset. The
 * block opens with a word counting the bytes in use, itself included, so the first string sits at
 * offset 2. Appending adds at the end and returns the offset; reading and erasing ignore offsets
 * outside the counted bytes.
 */
#include "names/name_pool.h"

#include <cstring>

#include "platform/kernel/bytes.h"
#include "shell/block_memory.h"

namespace {

// The pool's block grows ahead of its count so that loading n names does not copy the pool n
// times; the count word alone says what is in use.
DWORD GrownCapacity(DWORD capacity, DWORD needed) {
  // Capacity 256 with 300 needed gives 512; with 700 needed it gives 700.
  DWORD grown = capacity < 256 ? 256 : capacity * 2;
  if (grown < needed) grown = needed;
  return grown > kPoolLimit ? kPoolLimit : grown;
}

}  // namespace

WORD PoolUsed(HGLOBAL pool) {
  if (pool == 0) return 0;
  auto* bytes = static_cast<const uint8_t*>(LockBlock(pool));
  if (bytes == nullptr) return 0;
  WORD used = bytes::GetU16(bytes);
  UnlockBlock(pool);
  return used;
}

// Each string costs one terminator: texts of 5 and 3 characters without a pool need 2 + 8 + 2 = 12
// bytes.
bool PoolHasRoom(HGLOBAL pool, DWORD text_bytes, int strings) {
  DWORD used = pool == 0 ? 2 : PoolUsed(pool);
  return used + text_bytes + static_cast<DWORD>(strings) <= kPoolLimit;
}

int PoolAppend(HGLOBAL* pool, const char* text) {
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  bool created = false;
  if (*pool == 0) {
    *pool = AllocBlock(256);
    if (*pool == 0) return -500;
    auto* bytes = static_cast<uint8_t*>(LockBlock(*pool));
    bytes::PutU16(bytes, 2);
    UnlockBlock(*pool);
    created = true;
  }
  const DWORD used = PoolUsed(*pool);
  // "ABC" in an empty pool needs 2 + 3 + 1 = 6 and gets offset 2; the next string gets 6.
  const DWORD needed = used + length + 1;
  if (needed > kPoolLimit) return -500;
  const DWORD capacity = GlobalSize(*pool);
  if (needed > capacity && ReAllocBlock(pool, GrownCapacity(capacity, needed)) < 0) {
    if (created) FreeBlock(pool);
    return -500;
  }
  auto* bytes = static_cast<uint8_t*>(LockBlock(*pool));
  std::memcpy(bytes + used, text, length + 1);
  bytes::PutU16(bytes, static_cast<WORD>(needed));
  UnlockBlock(*pool);
  return static_cast<int>(used);
}

void PoolRead(HGLOBAL pool, WORD offset, char* output, size_t size) {
  if (size == 0) return;
  output[0] = '\0';
  auto* bytes = static_cast<const uint8_t*>(LockBlock(pool));
  if (bytes == nullptr) return;
  const WORD used = bytes::GetU16(bytes);
  if (offset >= 2 && offset < used) bytes::GetText(bytes + offset, used - offset, output, size);
  UnlockBlock(pool);
}

// The caller keeps the pool locked and passes a valid offset, as neither is checked. Bytes compare
// signed, so 0xE9 (-23) sorts before 'A' (65).
int PoolCompare(const uint8_t* pool_bytes, WORD offset, const char* name) {
  const auto* stored = reinterpret_cast<const int8_t*>(pool_bytes + offset);
  const auto* wanted = reinterpret_cast<const int8_t*>(name);
  while (*wanted == *stored && *wanted != 0) {
    ++wanted;
    ++stored;
  }
  return static_cast<int>(*wanted) - static_cast<int>(*stored);
}

void PoolErase(HGLOBAL pool, WORD offset) {
  auto* bytes = static_cast<uint8_t*>(LockBlock(pool));
  if (bytes == nullptr) return;
  const WORD used = bytes::GetU16(bytes);
  if (offset >= 2 && offset < used) {
    // Only the text is zeroed; the count stays, so other offsets remain valid and no room is
    // regained.
    for (WORD at = offset; at < used && bytes[at] != 0; ++at) bytes[at] = 0;
  }
  UnlockBlock(pool);
}
