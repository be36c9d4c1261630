#include "platform/kernel/memory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Block {
  uint8_t* bytes = nullptr;
  DWORD size = 0;
  UINT locks = 0;
  bool live = false;
};

// Slot i holds handle i; slot 0 is never used, so that 0 stays "no block". The tables live
// as long as the process: blocks that are still allocated at exit (the program's long-lived
// records) stay reachable through them instead of being cut loose by a destructor.
std::vector<Block>& Blocks() {
  static auto* blocks = new std::vector<Block>(1);
  return *blocks;
}
std::vector<HGLOBAL>& FreeHandles() {
  static auto* handles = new std::vector<HGLOBAL>();
  return *handles;
}
size_t live_count = 0;
int successes_before_failure = -1;  // -1: no failure planned
int failures_planned = 0;

bool AllocationMayProceed() {
  if (failures_planned <= 0) return true;
  if (successes_before_failure > 0) {
    --successes_before_failure;
    return true;
  }
  --failures_planned;
  return false;
}

Block* Find(HGLOBAL handle) {
  auto& blocks = Blocks();
  if (handle == 0 || handle >= blocks.size() || !blocks[handle].live) return nullptr;
  return &blocks[handle];
}

// Room for `bytes`, never a null pointer, so that a zero-sized block still locks.
uint8_t* AllocateBytes(DWORD bytes) {
  return static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
}

}  // namespace

HGLOBAL GlobalAlloc(UINT /*flags*/, DWORD bytes) {
  if (bytes > platform::memory::kLargestBlock || !AllocationMayProceed()) return 0;
  auto& blocks = Blocks();
  HGLOBAL handle = 0;
  if (!FreeHandles().empty()) {
    handle = FreeHandles().back();
  } else if (blocks.size() < 0xFFFF) {
    handle = static_cast<HGLOBAL>(blocks.size());
  } else {
    return 0;
  }
  uint8_t* storage = AllocateBytes(bytes);
  if (storage == nullptr) return 0;
  if (handle == blocks.size()) {
    blocks.push_back({});
  } else {
    FreeHandles().pop_back();
  }
  blocks[handle] = Block{storage, bytes, 0, true};
  ++live_count;
  return handle;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, DWORD bytes, UINT /*flags*/) {
  Block* block = Find(handle);
  if (block == nullptr || bytes > platform::memory::kLargestBlock) return 0;
  if (bytes > block->size && !AllocationMayProceed()) return 0;
  uint8_t* storage = AllocateBytes(bytes);
  if (storage == nullptr) return 0;
  std::memcpy(storage, block->bytes, bytes < block->size ? bytes : block->size);
  std::free(block->bytes);
  block->bytes = storage;
  block->size = bytes;
  return handle;
}

void* GlobalLock(HGLOBAL handle) {
  Block* block = Find(handle);
  if (block == nullptr) return nullptr;
  ++block->locks;
  return block->bytes;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  Block* block = Find(handle);
  if (block == nullptr || block->locks == 0) return FALSE;
  --block->locks;
  return block->locks > 0 ? TRUE : FALSE;
}

DWORD GlobalSize(HGLOBAL handle) {
  Block* block = Find(handle);
  return block == nullptr ? 0 : block->size;
}

UINT GlobalLockCount(HGLOBAL handle) {
  Block* block = Find(handle);
  return block == nullptr ? 0 : block->locks;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  Block* block = Find(handle);
  if (block == nullptr) return handle;
  std::free(block->bytes);
  *block = Block{};
  FreeHandles().push_back(handle);
  --live_count;
  return 0;
}

namespace platform::memory {

void FailNextAllocations(int count) { FailAllocationsAfter(0, count); }

void FailAllocationsAfter(int successes, int count) {
  successes_before_failure = successes;
  failures_planned = count;
}

size_t LiveBlockCount() { return live_count; }

}  // namespace platform::memory
