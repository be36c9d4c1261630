// The frames tasks of one desktop exchange over their sockets. Every frame is a 32-bit
// little-endian length of the body, then the body; every field is little-endian. See
// docs/desktop.md for the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/desktop/task_identity.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/types.h"

namespace platform::desktop {

using Bytes = std::vector<uint8_t>;

enum class FrameKind : uint8_t {
  kHello = 1,  // the first frame on a connection, in both directions: who the task is
  kSend = 2,   // a message that waits for a reply
  kPost = 3,   // a message that does not
  kReply = 4,  // the answer to a send
};

// Where a carried block's handle goes in the receiver: an offset into the bytes lParam points
// at, or a word of lParam itself.
constexpr uint16_t kPlaceLowWord = 0xFFFE;
constexpr uint16_t kPlaceHighWord = 0xFFFF;

struct CarriedBlock {
  uint16_t place = 0;
  HGLOBAL origin = 0;  // the sender's handle
  Bytes bytes;
};

struct Frame {
  FrameKind kind = FrameKind::kHello;
  TaskId task;              // kHello
  uint32_t id = 0;          // kSend, kReply: matches a reply to its send
  HWND window = 0;          // kSend, kPost: the receiving window, or 0xFFFF for all top-level
  UINT message = 0;         // kSend, kPost
  WPARAM wparam = 0;        // kSend, kPost
  uint32_t lparam = 0;      // kSend, kPost: the low 32 bits of lParam
  int16_t status = 0;       // kReply: DESKTOP_OK or why the message was not delivered
  int32_t result = 0;       // kReply: what the window procedure returned
  bool has_pointee = false; // lParam pointed at the bytes in `pointee`
  Bytes pointee;
  std::vector<CarriedBlock> blocks;
};

// Limits that every frame read from a peer is checked against.
constexpr size_t kLongestPointee = 4096;
constexpr size_t kMostBlocks = 4;
constexpr size_t kLongestBody = platform::memory::kLargestBlock + 64 * 1024;

// The whole frame, length prefix included; empty when the frame breaks a limit.
Bytes EncodeFrame(const Frame& frame);
// Decodes one body (what follows the length prefix); false when it is malformed.
bool DecodeFrame(const uint8_t* body, size_t size, Frame* frame);

}  // namespace platform::desktop
