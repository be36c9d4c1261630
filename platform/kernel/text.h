// Text services of the kernel.
#pragma once

#include "platform/kernel/types.h"

// Upper-cases the NUL-terminated text in place: the letters a to z only, every other byte
// (also 0x80 to 0xFF) unchanged, as the mail names stored on the shared drive expect.
// Returns `text`.
char* AnsiUpper(char* text);
// The same for one character.
char AnsiUpperChar(char c);
