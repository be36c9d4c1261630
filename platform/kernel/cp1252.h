// Windows-1252, the character set of the program's 8-bit text, against Unicode: the screen and
// the printer show its bytes as Unicode characters, and typed UTF-8 comes back as its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode character of a Windows-1252 byte, or 0 for the five bytes the set leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
char32_t Cp1252ToUnicode(uint8_t byte);

// The Windows-1252 byte of a Unicode character, or -1 when the set has none.
int UnicodeToCp1252(char32_t code_point);

// The text in UTF-8, for cairo, CUPS and terminals: bytes below 0x80 as they are, the others as
// their Windows-1252 characters, the five undefined bytes as U+FFFD.
std::string Windows1252ToUtf8(std::string_view text);
// UTF-8 text (a command-line argument) as Windows-1252 bytes; false when it holds a character
// that Windows-1252 lacks. Text that is not UTF-8 is taken as the 8-bit bytes it already is.
bool Windows1252FromUtf8(const std::string& text, std::string* out);

}  // namespace platform
