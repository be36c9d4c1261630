// The help compiler: turns the readable help source (docs/help-source.md) into the help file
// the help viewer reads.
//
// The help file is a set of nodes addressed by 16-bit byte offsets, little-endian, the root
// menu at offset 0. A node starts with a kind byte ('M' menu, 'T' text), an unused byte and a
// 16-bit count: for a menu the number of topics n, followed by n node offsets and n titles of
// 25 bytes (NUL-terminated); for a text its length, followed by the text with CR LF line ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace helpc {

constexpr size_t kMaxHelpFileBytes = 65536;  // every offset must fit 16 bits
constexpr int kMaxMenuLevels = 4;            // the root menu and three levels below it
constexpr size_t kTitleFieldBytes = 25;
constexpr size_t kMaxTitleLength = kTitleFieldBytes - 1;

// Compiles `source` into `*file`. Returns 0, or -1 with `*error` set to
// "file_name:line: message" for the first fault of the source.
int CompileHelpSource(std::string_view source, const std::string& file_name, std::vector<uint8_t>* file,
                      std::string* error);

}  // namespace helpc
