/*
 * Converts text between single bytes and Unicode, using one 32-entry table for 0x80-0x9F and the
 * identity elsewhere. On the way out a byte becomes a code point and then one to three UTF-8
 * bytes. On the way back a strict decoder yields code points, which are searched for in the same
 * table. No state is kept between calls.
 */
#include "platform/kernel/cp1252.h"

namespace platform {
namespace {

// 0x80-0x9F; the rest of the upper half equals Latin-1.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char32_t Cp1252ToUnicode(uint8_t byte) {
  // 0x80 takes entry 0 (U+20AC) and 0x9F entry 31 (U+0178); a hole such as 0x81 gives 0.
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

int UnicodeToCp1252(char32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return static_cast<int>(code_point);
  }
  // U+0080-U+009F also arrive here, match no entry and give -1.
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] != 0 && kHighControls[i] == code_point) return 0x80 + i;
  }
  return -1;
}

namespace {

// Three bytes are enough for the table's values and U+FFFD: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string Windows1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    const char32_t code = Cp1252ToUnicode(static_cast<uint8_t>(c));
    // Code 0 means either a real NUL or a hole in the table; only the source byte tells them
    // apart.
    AppendUtf8(out, code == 0 && c != '\0' ? U'\uFFFD' : code);
  }
  return out;
}

namespace {

// The code point of the UTF-8 sequence at `at` (moved past it); false for a byte that does not
// begin a whole, shortest-form sequence.
bool NextCodePoint(const std::string& text, size_t* at, uint32_t* code) {
  const auto lead = static_cast<uint8_t>(text[*at]);
  const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || *at + static_cast<size_t>(length) > text.size()) return false;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[*at + static_cast<size_t>(i)]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, such as C0 80 for 0, and surrogates.
  if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *at += static_cast<size_t>(length);
  *code = value;
  return true;
}

}  // namespace

bool Windows1252FromUtf8(const std::string& text, std::string* out) {
  std::string converted;
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    // One bad sequence makes the whole input count as 8-bit text, dropping what was converted so
    // far.
    if (!NextCodePoint(text, &at, &code)) {
      *out = text;
      return true;
    }
    const int byte = UnicodeToCp1252(code);
    if (byte < 0) return false;
    converted.push_back(static_cast<char>(byte));
  }
  *out = converted;
  return true;
}

}  // namespace platform
