// Data shared by every task of the desktop that asks for it by name, as a library's data
// segment was shared by every task that used the library (platform/desktop/shared_area.h).
// A process that has joined no desktop gets an area of its own.
#pragma once

#include "platform/kernel/types.h"

// The area `name` of `size` bytes (zero at first), mapped for the life of the process; the
// same name gives the same memory in every task. nullptr for a bad name or size, or a damaged
// area file (which is left as it is).
BYTE* GetSharedData(const char* name, WORD size);

// 16-bit fields of a shared area are read and written whole (at even offsets).
WORD ReadSharedWord(const void* field);
void WriteSharedWord(void* field, WORD value);
