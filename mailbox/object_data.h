// The data of a clipboard object as it travels behind an O record's descriptor: one entry per
// clipboard format, each a 30-byte header (format number, format name, data size) followed by
// the data. The bitmap formats carry a 14-byte bitmap description before their bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/types.h"

constexpr size_t kFormatHeaderSize = 30;
constexpr size_t kFormatNameSize = 24;  // 23 characters and the NUL
constexpr size_t kBitmapDescriptionSize = 14;
// The clipboard's own bookkeeping format, never captured.
constexpr WORD kOwnerDisplayFormat = 128;
// Format numbers up to this one are the system's; above it they are registered by name.
constexpr WORD kLastSystemFormat = 131;
// Bitmap bits are written in pieces of at most this many bytes.
constexpr DWORD kBitmapPieceSize = 32768;

struct FormatHeader {
  WORD format = 0;
  char name[kFormatNameSize] = {};
  DWORD size = 0;
};

void EncodeFormatHeader(const FormatHeader& header, BYTE out[kFormatHeaderSize]);
FormatHeader DecodeFormatHeader(const BYTE in[kFormatHeaderSize]);

// The system's bitmap structure in its stored form: type, width, height, bytes per line (16-bit
// each), planes, bits per pixel (a byte each), and 4 bytes where the bits pointer stood (zero).
struct BitmapDescription {
  int16_t type = 0;
  int16_t width = 0;
  int16_t height = 0;
  int16_t width_bytes = 0;
  BYTE planes = 1;
  BYTE bits_per_pixel = 1;
};

void EncodeBitmapDescription(const BitmapDescription& description, BYTE out[kBitmapDescriptionSize]);
BitmapDescription DecodeBitmapDescription(const BYTE in[kBitmapDescriptionSize]);
// The bytes of bits the description calls for: bytes per line x planes x height; -1 when a
// field is negative.
int64_t BitmapBitsSize(const BitmapDescription& description);

inline bool IsBitmapObjectFormat(UINT format) { return format == 2 || format == 130; }
