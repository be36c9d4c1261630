// Global memory: movable blocks named by 16-bit handles, as the client's records and tables
// keep them. A block is zero-filled when allocated with GMEM_ZEROINIT (and always here, which
// callers may rely on no more than the flag says), locked only inside one operation, and may
// move when it is reallocated while unlocked.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_NOT_BANKED = 0x1000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Returns 0 when the block cannot be had (too large, no handle left, or a test asked for it).
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
// Returns the handle (the same one; blocks move behind their handle) or 0 on failure, when the
// old block is left as it was. New bytes are zero.
HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags);
// Returns the address of the block's bytes, or nullptr for an unknown handle. Lock counts nest.
void* GlobalLock(HGLOBAL block);
// Returns TRUE while the block stays locked by an outer lock.
BOOL GlobalUnlock(HGLOBAL block);
// The size in bytes, or 0 for an unknown handle.
DWORD GlobalSize(HGLOBAL block);
// Returns 0 on success, or the handle itself when it could not be freed (unknown handle).
HGLOBAL GlobalFree(HGLOBAL block);
// The lock count of a block; for tests and leak checks.
UINT GlobalLockCount(HGLOBAL block);

namespace platform::memory {

// The largest block the layer hands out; a request beyond it fails as "not enough memory".
constexpr DWORD kLargestBlock = 64u * 1024u * 1024u;

// Makes the next `count` allocations (GlobalAlloc and growing GlobalReAlloc) fail, so that a
// test can walk every out-of-memory path. 0 turns it off.
void FailNextAllocations(int count);
// Makes allocations succeed `successes` more times and then fail `count` times.
void FailAllocationsAfter(int successes, int count);

// The number of blocks that are allocated now; for tests and leak checks.
size_t LiveBlockCount();

}  // namespace platform::memory
