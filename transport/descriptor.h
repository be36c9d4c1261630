// The 128-byte destination descriptor that the Dispatcher hands the client for a destination
// (DCMD_LOOKUP) or for a waiting message (DCMD_GET_INCOMING) and gets back unchanged with
// DCMD_OPEN_CHANNEL. The client never looks into it.
//
//   offset  width  content
//   0       2      "TD"
//   2       1      format version (1)
//   3       1      kind (DestinationKind)
//   4       24     name: the destination, or the user a waiting message is for
//   28      24     post office: this post office for a user, the destination's for a route
//   52      40     message id in the user's spool (kind kWaiting only)
//   92      4      message size in bytes (kind kWaiting only)
//   96      32     zero
#pragma once

#include <cstdint>
#include <string>

namespace transport {

enum class DestinationKind : uint8_t {
  kNone = 0,
  kLocalUser = 1,
  kPostOffice = 2,
  kGateway = 3,
  kWaiting = 4,
};

struct Descriptor {
  DestinationKind kind = DestinationKind::kNone;
  std::string name;
  std::string post_office;
  std::string message_id;
  uint32_t size = 0;
};

constexpr uint8_t kDescriptorVersion = 1;

void EncodeDescriptor(const Descriptor& descriptor, uint8_t out[128]);
// Returns false for bytes that are not a descriptor of this format and version.
bool DecodeDescriptor(const uint8_t in[128], Descriptor* descriptor);

}  // namespace transport
