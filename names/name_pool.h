// A table's string pool: one movable block whose first word counts the bytes in use (the word
// included), followed by NUL-terminated names and passwords appended one after another. An
// entry refers to its strings by their byte offsets. A removed string is overwritten with NUL
// bytes in place; its room is not reused until the pool is discarded.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

// The most a pool may hold, its count word included.
constexpr DWORD kPoolLimit = 65535;

// True when `*pool` (0 = not created yet) has room for strings of these total lengths, each
// with its NUL.
bool PoolHasRoom(HGLOBAL pool, DWORD text_bytes, int strings);
// Appends `text` and returns its offset, or -500 when the pool cannot be created or grown
// (the pool is then as it was).
int PoolAppend(HGLOBAL* pool, const char* text);
// Copies the string at `offset` into `output` of `size` bytes (cut to size - 1); an offset
// outside the pool gives an empty text.
void PoolRead(HGLOBAL pool, WORD offset, char* output, size_t size);
// Compares `name` with the string at `offset` as signed bytes: <0, 0, >0 as name is smaller.
int PoolCompare(const uint8_t* pool_bytes, WORD offset, const char* name);
// Overwrites the string at `offset` with NUL bytes.
void PoolErase(HGLOBAL pool, WORD offset);
// The number of bytes in use, 0 when the pool has not been created.
WORD PoolUsed(HGLOBAL pool);
