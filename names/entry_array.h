// The sorted arrays of NameEntry that hold a table's entries and a list's members: one movable
// block of four-word entries that starts with room for eight, doubles its room when full,
// shrinks back to the count at multiples of eight and is released when empty.
#pragma once

#include "platform/kernel/types.h"

// One 64 KB block holds at most this many entries of eight bytes.
constexpr int kMaxNameEntries = 8184;
constexpr int kNameEntryBytes = 8;

struct NameEntry {
  WORD name_offset = 0;      // the name in the table's pool
  WORD value = 0;            // password offset, route text handle or member table handle
  WORD member_count = 0;     // list kinds: the number of members
  int16_t visit_mark = -1;   // list kinds: the mark of the cycle check
};

NameEntry ReadEntry(HGLOBAL block, int index);
void WriteEntry(HGLOBAL block, int index, const NameEntry& entry);

// Binary search for `name` among `count` entries whose names live in `pool`. Returns the index
// of the match, or -1 with `*insert_at` (when given) set to the sorted place for the name.
int SearchEntries(HGLOBAL block, int count, HGLOBAL pool, const char* name, int* insert_at = nullptr);
// Puts `entry` at `slot`, moving the later entries up. Returns 0, or -500 when the block cannot
// grow or holds kMaxNameEntries already; the array is then unchanged.
int InsertEntry(HGLOBAL* block, int* count, int slot, const NameEntry& entry);
// Removes the entry at `slot`, moving the later ones down, and shrinks or releases the block.
void RemoveEntry(HGLOBAL* block, int* count, int slot);
// Moves the entry at `from` to `to`, shifting the entries between by one slot toward `from`.
void MoveEntry(HGLOBAL block, int from, int to);
