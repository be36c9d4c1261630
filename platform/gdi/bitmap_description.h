// The bitmap description in its 14-byte stored form, as a clipboard object or a file keeps it
// in front of the bits: type, width, height, bytes per line (16-bit each), planes, bits per
// pixel (a byte each), 4 bytes where the bits pointer was (written 0, ignored on reading).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/gdi.h"

namespace platform::gdi {

constexpr size_t kBitmapDescriptionSize = 14;

void PutBitmapDescription(const BITMAP& description, uint8_t* out);
BITMAP GetBitmapDescription(const uint8_t* in);
// The bytes of bits the description promises: bytes per line x height x planes.
size_t BitmapBitsSize(const BITMAP& description);

}  // namespace platform::gdi
