/*
 * Packs a Descriptor into 128 fixed bytes and unpacks it again. Both directions use the same
 * offsets, each the end of the field before: 4 + 24 = 28, 28 + 24 = 52, 52 + 40 = 92.
 */
#include "transport/descriptor.h"

#include <cstring>

#include "platform/kernel/bytes.h"

namespace transport {

namespace {

constexpr size_t kName = 4;
constexpr size_t kPostOffice = 28;
constexpr size_t kMessageId = 52;
constexpr size_t kMessageIdField = 40;
constexpr size_t kSize = 92;

std::string FieldText(const uint8_t* field, size_t size) {
  // Must stay larger than the widest field, the 40 bytes of the message id.
  char text[64];
  bytes::GetText(field, size, text, sizeof text);
  return text;
}

}  // namespace

void EncodeDescriptor(const Descriptor& descriptor, uint8_t out[128]) {
  // Clears whatever the caller's buffer held, so the bytes from 96 on go out as zero.
  std::memset(out, 0, 128);
  out[0] = 'T';
  out[1] = 'D';
  out[2] = kDescriptorVersion;
  out[3] = static_cast<uint8_t>(descriptor.kind);
  bytes::PutText(out + kName, 24, descriptor.name.c_str());
  bytes::PutText(out + kPostOffice, 24, descriptor.post_office.c_str());
  bytes::PutText(out + kMessageId, kMessageIdField, descriptor.message_id.c_str());
  bytes::PutU32(out + kSize, descriptor.size);
}

bool DecodeDescriptor(const uint8_t in[128], Descriptor* descriptor) {
  if (in[0] != 'T' || in[1] != 'D' || in[2] != kDescriptorVersion) return false;
  // Accepts 1 to 4; kNone is refused, so an encoded default Descriptor does not decode. Both
  // checks come before the first write, leaving `descriptor` untouched on failure.
  if (in[3] < static_cast<uint8_t>(DestinationKind::kLocalUser) ||
      in[3] > static_cast<uint8_t>(DestinationKind::kWaiting)) {
    return false;
  }
  descriptor->kind = static_cast<DestinationKind>(in[3]);
  descriptor->name = FieldText(in + kName, 24);
  descriptor->post_office = FieldText(in + kPostOffice, 24);
  descriptor->message_id = FieldText(in + kMessageId, kMessageIdField);
  descriptor->size = bytes::GetU32(in + kSize);
  return true;
}

}  // namespace transport
