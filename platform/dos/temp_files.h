// Temporary files: a new, empty file of a unique name in the temporary folder.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

// The drive argument's bit that makes GetTempFileName use the root of that drive letter
// instead of the temporary folder.
constexpr BYTE TF_FORCEDRIVE = 0x80;

// Names a temporary file "~", up to three characters of the prefix, four hexadecimal digits,
// ".TMP", in the temporary folder (drives.h; by default C:\TEMP, private to the user), and
// writes its DOS path to `buffer` (at least 144 bytes, as the original's). With `unique` 0 the
// number is chosen and the file is created, exclusively, mode 0600; otherwise `unique` gives
// the number and nothing is created. Returns the number, 0 on failure (the buffer is then
// empty).
UINT GetTempFileName(BYTE drive, const char* prefix, UINT unique, char* buffer);

namespace platform::dos {

// GetTempFileName with the failure's code: 0 and the number in *used, or -3 the folder is
// missing or not private, -5 a symbolic link or other non-file entry where the file would go
// (never followed), -80 every number is taken, -8 the text does not fit.
int CreateTempFile(BYTE drive, const char* prefix, UINT unique, char* text, size_t size, UINT* used);

}  // namespace platform::dos
