// The client's 8-bit text is Windows-1252; cairo, CUPS and terminals want UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform::print {

// Bytes 0x00-0x7F stay as they are, 0x80-0xFF become their Windows-1252 characters; the five
// bytes that code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD.
std::string Windows1252ToUtf8(std::string_view text);

}  // namespace platform::print
