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
  // The block's bytes: its own copy in `bytes`, or, when `borrowed` is set, bytes that belong
  // to someone else for the frame's short life (a locked block of the sender while the frame
  // is written, the connection's input while a frame just read is handled). Borrowing spares
  // a copy of every data block on both sides.
  Bytes bytes;
  const uint8_t* borrowed = nullptr;
  size_t borrowed_size = 0;

  const uint8_t* data() const { return borrowed != nullptr ? borrowed : bytes.data(); }
  size_t size() const { return borrowed != nullptr ? borrowed_size : bytes.size(); }
  // Copies borrowed bytes into `bytes`, for a frame that is kept beyond the borrowing.
  void Own();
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

// One piece of an encoded frame: a range of the scratch buffer, or a block's bytes as they lie.
struct FramePiece {
  const uint8_t* at = nullptr;  // null: `offset` into the scratch buffer
  size_t offset = 0;
  size_t size = 0;
};

// The whole frame, length prefix included, as pieces to write in order (with writev): the
// fields go into `scratch`, the blocks' bytes are not copied. False when the frame breaks a
// limit. The pieces are valid while `scratch` and the blocks are.
bool EncodeFrame(const Frame& frame, Bytes* scratch, std::vector<FramePiece>* pieces);
// The whole frame in one buffer; empty when the frame breaks a limit.
Bytes EncodeFrame(const Frame& frame);
// Decodes one body (what follows the length prefix); false when it is malformed. The blocks
// borrow their bytes from `body`.
bool DecodeFrame(const uint8_t* body, size_t size, Frame* frame);

}  // namespace platform::desktop
