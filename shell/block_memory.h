// The client's memory helpers over global blocks. They keep the code of their last failure,
// for callers that ask: -500 not enough memory, -501 a block could not be freed, -503 a block
// could not be allocated. They show no box; the caller reports what it decides to report.
#pragma once

#include "platform/kernel/memory.h"

// A zero-filled movable block of `bytes`, or 0 (last failure -503).
HGLOBAL AllocBlock(DWORD bytes);
// Resizes the block behind `*block` (allocating it when it is 0). Returns 0, or -500 with the
// block unchanged.
int ReAllocBlock(HGLOBAL* block, DWORD bytes);
// The block's bytes, or nullptr (last failure -500) for a handle that names no block.
void* LockBlock(HGLOBAL block);
void UnlockBlock(HGLOBAL block);
// Frees the block behind `*block` and sets it to 0; a 0 handle is nothing to do. Returns 0, or
// -501 when the block could not be freed.
int FreeBlock(HGLOBAL* block);
// The code of the last failure of these helpers, 0 when none has failed yet.
int LastMemoryError();
