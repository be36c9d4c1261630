// A keyed text list: texts tagged with 16-bit keys, kept one after another in one movable
// global block whose first word is the block's total size (2 when empty). Keys need not be
// unique; look-ups find the first entry with the key. The delivery log and the file-name
// registry keep their texts in one.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

// The largest total a list may reach; an append beyond it is refused like a memory failure.
constexpr DWORD kTextListLimit = 65535;

// A new empty list, or 0 when no block can be had.
HGLOBAL CreateTextList();
// Appends an entry; returns the list's handle (the block may have moved behind it), or 0 when
// the list cannot grow, in which case the list is left as it was.
HGLOBAL AppendText(HGLOBAL list, WORD key, const char* text);
// Removes the first entry with the key; the handle is returned unchanged when the key is absent.
HGLOBAL RemoveText(HGLOBAL list, WORD key);
// Copies the text of the first entry with the key into `output` (at most output_size - 1 bytes
// and a NUL), or an empty text when there is none. A list handle of 0 does nothing.
void GetText(HGLOBAL list, WORD key, char* output, size_t output_size);
// Reads the entry at byte `offset` of the list (2 for the first entry): its key and its text
// (cut like GetText). Returns the offset of the entry after it, or 0 when `offset` is at or past
// the end, so a whole list is read in one pass.
DWORD ReadTextAt(HGLOBAL list, DWORD offset, WORD* key, char* output, size_t output_size);
