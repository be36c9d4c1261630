// Little-endian fields of file and wire formats, read and written byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bytes {

inline uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline int16_t GetI16(const uint8_t* at) { return static_cast<int16_t>(GetU16(at)); }
inline uint32_t GetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}
inline int32_t GetI32(const uint8_t* at) { return static_cast<int32_t>(GetU32(at)); }

inline void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Copies a NUL-terminated text into a fixed field of `size` bytes: at most size - 1 bytes,
// then NUL, the rest of the field zero. Returns the number of text bytes kept.
inline size_t PutText(uint8_t* field, size_t size, const char* text) {
  if (size == 0) return 0;
  size_t length = text ? strnlen(text, size - 1) : 0;
  std::memcpy(field, text, length);
  std::memset(field + length, 0, size - length);
  return length;
}

// Reads a text from a fixed field of `size` bytes into `out` (of `out_size` bytes), stopping at
// the field's first NUL or its end, whichever comes first, so an unterminated field is safe.
inline size_t GetText(const uint8_t* field, size_t size, char* out, size_t out_size) {
  if (out_size == 0) return 0;
  size_t length = 0;
  while (length < size && length + 1 < out_size && field[length] != 0) ++length;
  std::memcpy(out, field, length);
  out[length] = '\0';
  return length;
}

}  // namespace bytes
