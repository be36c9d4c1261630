// The one table of message types whose parameters carry memory across tasks. The DDE messages
// are the platform's own; a program adds the rules of its private protocols at start-up
// (RegisterMessageRules), so the platform knows their shapes, not their numbers. A message not
// in the table carries wParam and the low 32 bits of lParam as plain values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/task_messages.h"
#include "platform/kernel/types.h"


namespace platform::desktop {

// How a block named by a handle in the message travels.
enum class BlockUse : uint8_t {
  // In: the receiver works on a copy for the length of the call; the sender's handle is put
  // back before the bytes return.
  kLent,
  // Out: the receiver puts its own block there; with the reply it becomes a block of the
  // sender's (copied, and freed in the receiver). The field is cleared on the way in.
  kReturned,
  // In: the block becomes the receiver's; the sender's is freed once copied.
  kHandedOver,
  // In: the receiver's copy lives until the receiver names it in a WM_DDE_ACK to the same
  // task (or the connection ends).
  kConversation,
  // Out of a WM_DDE_ACK: a handle of a conversation copy is turned back into the handle of
  // the task that sent the block, and the copy is freed.
  kAcknowledged,
};

// When a handle field counts; otherwise it travels as a plain value (cleared when out).
enum class BlockWhen : uint8_t {
  kAlways,
  kCountAbove,   // the 16-bit count at `count_place` of the pointee is above `limit`
  kResultAbove,  // the reply's result is above `limit`
};

struct HandleRule {
  uint16_t place = 0;  // offset into the pointee, or kPlaceLowWord / kPlaceHighWord
  BlockUse use = BlockUse::kLent;
  BlockWhen when = BlockWhen::kAlways;
  uint16_t count_place = 0;
  uint16_t limit = 0;
};

struct MessageRule {
  UINT message = 0;
  WORD first_wparam = 0;
  WORD last_wparam = 0xFFFF;
  // lParam points at this many bytes, copied in with the message and back with the reply;
  // 0 when lParam is a value.
  uint16_t pointee_size = 0;
  uint8_t handle_count = 0;
  HandleRule handles[1];
};

// Adds `count` rules, which must outlive every task's use of the desktop (a static table).
// Registering the same table again changes nothing.
void RegisterMessageRules(const MessageRule* rules, size_t count);

// The rule for a message, or nullptr when it carries plain values.
const MessageRule* FindMessageRule(UINT message, WPARAM wparam);

// Whether a handle field counts for the given pointee and result.
bool HandleFieldCounts(const HandleRule& rule, const uint8_t* pointee, size_t pointee_size, int32_t result);

}  // namespace platform::desktop
