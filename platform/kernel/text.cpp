/*
 * Upper-cases the program's 8-bit text in place and turns it into UTF-8 for display, either plain
 * or as a JSON literal. ShownText and JsonText both convert first and then walk the UTF-8 bytes
 * one by one; the bytes of a multi-byte character are all 0x80 or above, so the escaping never
 * splits one.
 */
#include "platform/kernel/text.h"

#include <cstdio>

#include "platform/kernel/cp1252.h"

char AnsiUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

char* AnsiUpper(char* text) {
  if (text == nullptr) return text;
  for (char* p = text; *p != '\0'; ++p) *p = AnsiUpperChar(*p);
  return text;
}

namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

std::string ShownText(std::string_view text, bool keep_lines) {
  const std::string utf8 = platform::Windows1252ToUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    // Drops only the '\r' of a "\r\n" pair; a lone '\r' falls through and shows as \x0D.
    if (keep_lines && c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    if ((keep_lines && c == '\n') || c == '\t' || !IsControl(byte)) {
      out.push_back(c);
    } else {
      out += "\\x" + Hex(byte, 2);
    }
  }
  return out;
}

std::string JsonText(std::string_view text) {
  std::string out = "\"";
  for (char c : platform::Windows1252ToUtf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (IsControl(static_cast<unsigned char>(c))) {
          out += "\\u" + Hex(static_cast<unsigned char>(c), 4);
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}
