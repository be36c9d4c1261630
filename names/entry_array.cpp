/*
 * Stores name entries as packed eight-byte records in a memory block that is locked only within a
 * call, so callers hold a handle and an index, not a pointer. SearchEntries() finds the slot that
 * InsertEntry() then takes. InsertEntry(), WriteEntry() and MoveEntry() do not check the order of
 * the names, so keeping them sorted is up to the caller, as is passing an index within the count.
 */
#include "names/entry_array.h"

#include <cstring>

#include "names/name_pool.h"
#include "platform/kernel/bytes.h"
#include "shell/block_memory.h"

namespace {

constexpr int kGrowthStep = 8;

NameEntry DecodeEntry(const uint8_t* at) {
  // The fourth word is read as signed, so a mark of -1, stored as 65535, comes back as -1.
  return NameEntry{bytes::GetU16(at), bytes::GetU16(at + 2), bytes::GetU16(at + 4), bytes::GetI16(at + 6)};
}

void EncodeEntry(uint8_t* at, const NameEntry& entry) {
  bytes::PutU16(at, entry.name_offset);
  bytes::PutU16(at + 2, entry.value);
  bytes::PutU16(at + 4, entry.member_count);
  bytes::PutU16(at + 6, static_cast<WORD>(entry.visit_mark));
}

}  // namespace

NameEntry ReadEntry(HGLOBAL block, int index) {
  auto* bytes = static_cast<const uint8_t*>(LockBlock(block));
  if (bytes == nullptr) return NameEntry{};
  NameEntry entry = DecodeEntry(bytes + index * kNameEntryBytes);
  UnlockBlock(block);
  return entry;
}

void WriteEntry(HGLOBAL block, int index, const NameEntry& entry) {
  auto* bytes = static_cast<uint8_t*>(LockBlock(block));
  if (bytes == nullptr) return;
  EncodeEntry(bytes + index * kNameEntryBytes, entry);
  UnlockBlock(block);
}

int SearchEntries(HGLOBAL block, int count, HGLOBAL pool, const char* name, int* insert_at) {
  if (insert_at != nullptr) *insert_at = 0;
  if (count <= 0 || block == 0 || pool == 0) return -1;
  auto* entries = static_cast<const uint8_t*>(LockBlock(block));
  auto* strings = static_cast<const uint8_t*>(LockBlock(pool));
  int found = -1;
  int low = 0;
  int high = count - 1;
  // A result above zero means that the pooled name sorts before `name`.
  if (entries != nullptr && strings != nullptr && insert_at != nullptr &&
      PoolCompare(strings, bytes::GetU16(entries + high * kNameEntryBytes), name) > 0) {
    // An insertion past the last name (a name file is read in sorted order) needs no search.
    low = count;
    high = -1;
  }
  if (entries != nullptr && strings != nullptr) {
    while (low <= high) {
      const int probe = static_cast<int>((static_cast<unsigned>(low) + static_cast<unsigned>(high)) / 2);
      const int order = PoolCompare(strings, bytes::GetU16(entries + probe * kNameEntryBytes), name);
      if (order == 0) {
        found = probe;
        break;
      }
      if (order > 0) {
        low = probe + 1;
      } else {
        // The loop ends with `low` at the first name sorting after the wanted one. For D among A,
        // C, E: probe 1 (C) sets low to 2, probe 2 (E) sets high to 1, and the slot is 2.
        high = probe - 1;
      }
    }
  }
  if (strings != nullptr) UnlockBlock(pool);
  if (entries != nullptr) UnlockBlock(block);
  // Only meaningful as a slot when nothing was found; after a match it is just where the search
  // stood.
  if (insert_at != nullptr) *insert_at = low;
  return found;
}

int InsertEntry(HGLOBAL* block, int* count, int slot, const NameEntry& entry) {
  if (*count >= kMaxNameEntries) return -500;
  // A full block grows to twice its room (eight entries at first, at most the 64 KB of
  // kMaxNameEntries), so that filling a table copies it a few times, not once per eight names.
  const int room = *block == 0 ? 0 : static_cast<int>(GlobalSize(*block) / kNameEntryBytes);
  if (*count >= room) {
    int grown = room < kGrowthStep ? kGrowthStep : room * 2;
    // Doubling a room of 4096 entries gives 8192, which is cut to 8184.
    if (grown > kMaxNameEntries) grown = kMaxNameEntries;
    if (grown < *count + 1) grown = *count + 1;
    if (ReAllocBlock(block, static_cast<DWORD>(grown) * kNameEntryBytes) < 0) return -500;
  }
  auto* bytes = static_cast<uint8_t*>(LockBlock(*block));
  if (bytes == nullptr) return -500;
  // The ranges overlap, hence memmove; a slot equal to the count moves nothing and the entry is
  // appended.
  std::memmove(bytes + (slot + 1) * kNameEntryBytes, bytes + slot * kNameEntryBytes,
               static_cast<size_t>(*count - slot) * kNameEntryBytes);
  EncodeEntry(bytes + slot * kNameEntryBytes, entry);
  UnlockBlock(*block);
  ++*count;
  return 0;
}

void RemoveEntry(HGLOBAL* block, int* count, int slot) {
  auto* bytes = static_cast<uint8_t*>(LockBlock(*block));
  if (bytes == nullptr) return;
  // `slot` must be below the count, or the length would turn negative and wrap to a huge size.
  std::memmove(bytes + slot * kNameEntryBytes, bytes + (slot + 1) * kNameEntryBytes,
               static_cast<size_t>(*count - slot - 1) * kNameEntryBytes);
  UnlockBlock(*block);
  --*count;
  if (*count == 0) {
    FreeBlock(block);
  } else if (*count % kGrowthStep == 0) {
    ReAllocBlock(block, static_cast<DWORD>(*count) * kNameEntryBytes);  // shrinking cannot fail
  }
}

void MoveEntry(HGLOBAL block, int from, int to) {
  if (from == to) return;
  auto* bytes = static_cast<uint8_t*>(LockBlock(block));
  if (bytes == nullptr) return;
  // The shift overwrites the slot at `from`, so its entry is kept aside. From 1 to 3, entries 2
  // and 3 move down to 1 and 2 and the copy lands in 3.
  uint8_t moved[kNameEntryBytes];
  std::memcpy(moved, bytes + from * kNameEntryBytes, kNameEntryBytes);
  if (from < to) {
    std::memmove(bytes + from * kNameEntryBytes, bytes + (from + 1) * kNameEntryBytes,
                 static_cast<size_t>(to - from) * kNameEntryBytes);
  } else {
    std::memmove(bytes + (to + 1) * kNameEntryBytes, bytes + to * kNameEntryBytes,
                 static_cast<size_t>(from - to) * kNameEntryBytes);
  }
  std::memcpy(bytes + to * kNameEntryBytes, moved, kNameEntryBytes);
  UnlockBlock(block);
}
