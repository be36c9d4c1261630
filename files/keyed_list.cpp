/*
 * Stores keyed texts as packed bytes in one global block: a 16-bit total, then entries made of a
 * 16-bit key, the text and its NUL. A look-up walks from offset 2 and steps over each text by
 * finding its NUL, so its cost grows with the list. The functions that take a list lock the block,
 * get the total through TotalOf and unlock before resizing, since resizing may move the bytes.
 */
#include "files/keyed_list.h"

#include <cstring>

#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"

namespace {

// The size of the list as its first word says, bounded by the block, so a damaged word
// cannot send a walk past the end.
DWORD TotalOf(const uint8_t* bytes, DWORD block_size) {
  DWORD total = bytes::GetU16(bytes);
  // A total below 2 would not even cover the word itself, so it is read as an empty list.
  if (total < 2) total = 2;
  return total > block_size ? block_size : total;
}

// Offset of the first entry with `key`, or 0 when there is none. `entry_size` receives the
// entry's size: key, text and NUL.
DWORD FindEntry(const uint8_t* bytes, DWORD total, WORD key, DWORD* entry_size) {
  DWORD at = 2;
  // There must be room for the key and at least one more byte, so the length given to memchr is
  // never 0.
  while (at + 2 < total) {
    const void* nul = std::memchr(bytes + at + 2, 0, total - at - 2);
    if (nul == nullptr) return 0;  // unterminated last text: treat as the end
    DWORD size = static_cast<DWORD>(static_cast<const uint8_t*>(nul) - (bytes + at)) + 1;
    if (bytes::GetU16(bytes + at) == key) {
      *entry_size = size;
      return at;
    }
    at += size;
  }
  // 0 can mean "none" because the total occupies offsets 0 and 1, so no entry starts there.
  return 0;
}

}  // namespace

HGLOBAL CreateTextList() {
  HGLOBAL list = GlobalAlloc(GHND, 2);
  if (list == 0) return 0;
  auto* bytes = static_cast<uint8_t*>(GlobalLock(list));
  bytes::PutU16(bytes, 2);
  GlobalUnlock(list);
  return list;
}

HGLOBAL AppendText(HGLOBAL list, WORD key, const char* text) {
  if (list == 0) return 0;
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  auto* bytes = static_cast<uint8_t*>(GlobalLock(list));
  if (bytes == nullptr) return 0;
  const DWORD total = TotalOf(bytes, GlobalSize(list));
  GlobalUnlock(list);
  // Two key bytes, the text and the NUL: 8 letters added to a total of 5 give 5 + 8 + 3 = 16.
  const DWORD grown = total + length + 3;
  // A larger total would not fit the 16-bit word at the front.
  if (grown > kTextListLimit) return 0;
  if (GlobalReAlloc(list, grown, GMEM_MOVEABLE) == 0) return 0;
  bytes = static_cast<uint8_t*>(GlobalLock(list));
  bytes::PutU16(bytes + total, key);
  std::memcpy(bytes + total + 2, text, length + 1);
  // The new total is what makes the entry visible to a walk. The refusals above return before it
  // is written, so the old list stands.
  bytes::PutU16(bytes, static_cast<WORD>(grown));
  GlobalUnlock(list);
  return list;
}

HGLOBAL RemoveText(HGLOBAL list, WORD key) {
  auto* bytes = static_cast<uint8_t*>(GlobalLock(list));
  if (bytes == nullptr) return list;
  const DWORD total = TotalOf(bytes, GlobalSize(list));
  DWORD size = 0;
  const DWORD at = FindEntry(bytes, total, key, &size);
  if (at == 0) {
    GlobalUnlock(list);
    return list;
  }
  // The ranges can overlap, hence memmove. With entries of 8, 8 and 9 bytes the total is 27;
  // removing the first moves 17 bytes from offset 10 to 2 and leaves 19.
  std::memmove(bytes + at, bytes + at + size, total - at - size);
  bytes::PutU16(bytes, static_cast<WORD>(total - size));
  GlobalUnlock(list);
  GlobalReAlloc(list, total - size, GMEM_MOVEABLE);  // shrinking cannot fail for want of memory
  return list;
}

void GetText(HGLOBAL list, WORD key, char* output, size_t output_size) {
  if (list == 0 || output == nullptr || output_size == 0) return;
  output[0] = '\0';
  auto* bytes = static_cast<const uint8_t*>(GlobalLock(list));
  if (bytes == nullptr) return;
  const DWORD total = TotalOf(bytes, GlobalSize(list));
  DWORD size = 0;
  const DWORD at = FindEntry(bytes, total, key, &size);
  if (at != 0) {
    size_t length = size - 3;
    if (length > output_size - 1) length = output_size - 1;
    std::memcpy(output, bytes + at + 2, length);
    output[length] = '\0';
  }
  GlobalUnlock(list);
}

DWORD ReadTextAt(HGLOBAL list, DWORD offset, WORD* key, char* output, size_t output_size) {
  if (output != nullptr && output_size > 0) output[0] = '\0';
  auto* bytes = static_cast<const uint8_t*>(GlobalLock(list));
  if (bytes == nullptr) return 0;
  const DWORD total = TotalOf(bytes, GlobalSize(list));
  DWORD next = 0;
  // Offsets 0 and 1 lie in the total. Otherwise `offset` must be 2 or a value returned earlier, or
  // the read starts inside an entry.
  if (offset >= 2 && offset + 2 < total) {
    const void* nul = std::memchr(bytes + offset + 2, 0, total - offset - 2);
    if (nul != nullptr) {
      const DWORD length = static_cast<DWORD>(static_cast<const uint8_t*>(nul) - (bytes + offset + 2));
      if (key != nullptr) *key = bytes::GetU16(bytes + offset);
      if (output != nullptr && output_size > 0) {
        const size_t kept = length < output_size - 1 ? length : output_size - 1;
        std::memcpy(output, bytes + offset + 2, kept);
        output[kept] = '\0';
      }
      // Counts the full length, not the part kept, so a cut text does not upset the walk. After
      // the last entry this equals the total, and the next call returns 0.
      next = offset + length + 3;
    }
  }
  GlobalUnlock(list);
  return next;
}
