/*
 * Converts a BITMAP to and from its stored bytes field by field, so the layout does not depend on
 * the structure's padding or pointer size. Callers must supply kBitmapDescriptionSize bytes, as
 * neither direction checks a length.
 */
#include "platform/gdi/bitmap_description.h"

#include <cstring>

#include "platform/kernel/bytes.h"

namespace platform::gdi {

void PutBitmapDescription(const BITMAP& description, uint8_t* out) {
  bytes::PutU16(out, static_cast<uint16_t>(description.bmType));
  bytes::PutU16(out + 2, static_cast<uint16_t>(description.bmWidth));
  bytes::PutU16(out + 4, static_cast<uint16_t>(description.bmHeight));
  bytes::PutU16(out + 6, static_cast<uint16_t>(description.bmWidthBytes));
  out[8] = description.bmPlanes;
  out[9] = description.bmBitsPixel;
  std::memset(out + 10, 0, 4);
}

BITMAP GetBitmapDescription(const uint8_t* in) {
  BITMAP description;
  description.bmType = bytes::GetI16(in);
  description.bmWidth = bytes::GetI16(in + 2);
  description.bmHeight = bytes::GetI16(in + 4);
  description.bmWidthBytes = bytes::GetI16(in + 6);
  description.bmPlanes = in[8];
  description.bmBitsPixel = in[9];
  return description;
}

size_t BitmapBitsSize(const BITMAP& description) {
  // The fields are signed: a stored 0xFFFF reads back as -1 and would become a huge size_t. A
  // valid 4 bytes x 10 lines x 1 plane gives 40.
  if (description.bmWidthBytes <= 0 || description.bmHeight <= 0) return 0;
  return static_cast<size_t>(description.bmWidthBytes) * static_cast<size_t>(description.bmHeight) *
         description.bmPlanes;
}

}  // namespace platform::gdi
