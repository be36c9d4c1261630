/*
 * Converts clipboard format headers and bitmap descriptions between structs and fixed byte
 * layouts, field by field at fixed offsets, so the stored form does not depend on how the compiler
 * pads the structs. Each encoder clears its whole buffer before filling it, and its decoder reads
 * the same offsets back, so a change to one must be made in the other.
 */
#include "mailbox/object_data.h"

#include <cstring>

#include "platform/kernel/bytes.h"

void EncodeFormatHeader(const FormatHeader& header, BYTE out[kFormatHeaderSize]) {
  std::memset(out, 0, kFormatHeaderSize);
  bytes::PutU16(out, header.format);
  // The name fills bytes 2 to 25, which is why the size starts at 26 and ends at byte 29.
  bytes::PutText(out + 2, kFormatNameSize, header.name);
  bytes::PutU32(out + 26, header.size);
}

FormatHeader DecodeFormatHeader(const BYTE in[kFormatHeaderSize]) {
  FormatHeader header;
  header.format = bytes::GetU16(in);
  bytes::GetText(in + 2, kFormatNameSize, header.name, sizeof header.name);
  header.size = bytes::GetU32(in + 26);
  return header;
}

void EncodeBitmapDescription(const BitmapDescription& description, BYTE out[kBitmapDescriptionSize]) {
  // No field is written to bytes 10 to 13, so this clearing is what makes them zero.
  std::memset(out, 0, kBitmapDescriptionSize);
  bytes::PutU16(out, static_cast<uint16_t>(description.type));
  bytes::PutU16(out + 2, static_cast<uint16_t>(description.width));
  bytes::PutU16(out + 4, static_cast<uint16_t>(description.height));
  bytes::PutU16(out + 6, static_cast<uint16_t>(description.width_bytes));
  out[8] = description.planes;
  out[9] = description.bits_per_pixel;
}

BitmapDescription DecodeBitmapDescription(const BYTE in[kBitmapDescriptionSize]) {
  BitmapDescription description;
  description.type = bytes::GetI16(in);
  description.width = bytes::GetI16(in + 2);
  description.height = bytes::GetI16(in + 4);
  description.width_bytes = bytes::GetI16(in + 6);
  description.planes = in[8];
  description.bits_per_pixel = in[9];
  return description;
}

int64_t BitmapBitsSize(const BitmapDescription& description) {
  // planes is an unsigned byte and needs no check. A zero field passes and gives a size of 0.
  if (description.width < 0 || description.height < 0 || description.width_bytes < 0) return -1;
  // The product is widened first because 32767 x 255 x 32767 does not fit in 32 bits. With 4 bytes
  // per line, 1 plane and 10 lines the result is 40.
  return int64_t{description.width_bytes} * description.planes * description.height;
}
