// Clipboard formats as talvo-clip names them: a number, a standard format's name ("Text",
// "Bitmap" ...) or a registered format's name.
#pragma once

#include <string>

#include "platform/kernel/types.h"

namespace clip {

// The name of a format: the standard name, the registered name, or "" for neither.
std::string FormatName(UINT format);
// The format a command-line word names. A number is taken as it is (one from 0xC000 on only
// when a name is registered for it); a standard name (any
// letter case) is its number; any other name is registered when `register_new`, else looked
// up among the registered formats on the clipboard. 0 when it names none.
UINT ParseFormat(const std::string& word, bool register_new);
// Formats whose data is a bitmap, written and read as the 14-byte description and the bits.
bool IsBitmap(UINT format);

}  // namespace clip
