#include "platform/desktop/message_table.h"

#include <iterator>

#include "platform/desktop/wire.h"
#include "platform/kernel/bytes.h"

namespace platform::desktop {

namespace {

// The Dispatcher's shared block.
constexpr uint16_t kBlock = 178;

constexpr MessageRule kRules[] = {
    // DCMD_REGISTER
    {DISPATCHER_MESSAGE, 0x1000, 0x1000, kBlock, 0, {}},
    // DCMD_LOOKUP, DCMD_OPEN_CHANNEL
    {DISPATCHER_MESSAGE, 0x1004, 0x1005, kBlock, 0, {}},
    // DCMD_READ: more than 128 bytes come back in a block named at offset 2.
    {DISPATCHER_MESSAGE, 0x1006, 0x1006, kBlock, 1, {{2, BlockUse::kReturned, BlockWhen::kResultAbove128}}},
    // DCMD_WRITE: more than 128 bytes go in a block named at offset 2.
    {DISPATCHER_MESSAGE, 0x1007, 0x1007, kBlock, 1, {{2, BlockUse::kLent, BlockWhen::kCountAbove128}}},
    // DCMD_ERROR_TEXT
    {DISPATCHER_MESSAGE, 0x1009, 0x1009, kBlock, 0, {}},
    // DCMD_GET_INCOMING, DCMD_LOGIN, DCMD_LOGOUT
    {DISPATCHER_MESSAGE, 0x100C, 0x100E, kBlock, 0, {}},
    // DCMD_FIND_ROUTE: the route text comes back in a block named at offset 176.
    {DISPATCHER_MESSAGE, 0x1011, 0x1011, kBlock, 1, {{176, BlockUse::kReturned, BlockWhen::kAlways}}},
    // DCMD_FIND_DISPATCHER, DCMD_CHANGE_PASSWORD
    {DISPATCHER_MESSAGE, 0x1012, 0x1012, kBlock, 0, {}},
    {DISPATCHER_MESSAGE, 0x1014, 0x1014, kBlock, 0, {}},
    // DNOTE_MAIL_ARRIVED: the block with the two texts becomes the client's.
    {DISPATCHER_MESSAGE, 0x1101, 0x1101, 0, 1, {{kPlaceLowWord, BlockUse::kHandedOver, BlockWhen::kAlways}}},
    // The command block of an execute stays with the server until it acknowledges it.
    {WM_DDE_EXECUTE, 0, 0xFFFF, 0, 1, {{kPlaceHighWord, BlockUse::kConversation, BlockWhen::kAlways}}},
    {WM_DDE_ACK, 0, 0xFFFF, 0, 1, {{kPlaceHighWord, BlockUse::kAcknowledged, BlockWhen::kAlways}}},
    // WM_DDE_INITIATE carries two atoms, which are the same in every task: plain values.
    {WM_DDE_INITIATE, 0, 0xFFFF, 0, 0, {}},
};

}  // namespace

const MessageRule* FindMessageRule(UINT message, WPARAM wparam) {
  for (const MessageRule& rule : kRules) {
    if (rule.message == message && wparam >= rule.first_wparam && wparam <= rule.last_wparam) return &rule;
  }
  return nullptr;
}

bool HandleFieldCounts(const HandleRule& rule, const uint8_t* pointee, size_t pointee_size, int32_t result) {
  switch (rule.when) {
    case BlockWhen::kAlways:
      return true;
    case BlockWhen::kCountAbove128:
      return pointee != nullptr && pointee_size >= 6 && bytes::GetU16(pointee + 4) > 128;
    case BlockWhen::kResultAbove128:
      return static_cast<int16_t>(result & 0xFFFF) > 128;
  }
  return false;
}

}  // namespace platform::desktop
