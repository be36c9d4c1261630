/*
 * Builds four sample frames, runs them through EncodeFrame and DecodeFrame, and compares the
 * encoded bytes rather than single fields. The encoded form starts with a four-byte length that
 * does not count itself, while DecodeFrame takes only the body, so the tests skip those four
 * bytes. The refusal test patches one field of a valid body at a time, using offsets that hold
 * only for the sizes chosen in SendWithBlock.
 */
#include "platform/desktop/wire.h"

#include <gtest/gtest.h>

#include "platform/kernel/bytes.h"

namespace platform::desktop {
namespace {

// The 178-byte pointee and the 300-byte block fix the offsets used by the refusal cases below;
// change either size and those offsets must change too.
Frame SendWithBlock() {
  Frame frame;
  frame.kind = FrameKind::kSend;
  frame.id = 77;
  frame.window = 0x1234;
  frame.message = 0xD7E1;
  frame.wparam = 0x1007;
  frame.has_pointee = true;
  frame.pointee.assign(178, 0xAB);
  CarriedBlock block;
  block.place = 2;
  block.origin = 0x55;
  block.bytes.assign(300, 7);
  frame.blocks.push_back(block);
  return frame;
}

// Both results are negative, so their sign has to survive the encoding.
Frame Reply() {
  Frame frame;
  frame.kind = FrameKind::kReply;
  frame.id = 9;
  frame.status = -2;
  frame.result = -123456;
  return frame;
}

// The block hangs on the special place kPlaceHighWord instead of an offset into a pointee, and it
// carries no bytes.
Frame PostWithWordBlock() {
  Frame frame;
  frame.kind = FrameKind::kPost;
  frame.lparam = 0xDEADBEEF;
  CarriedBlock block;
  block.place = kPlaceHighWord;
  frame.blocks.push_back(block);
  return frame;
}

Frame Hello() {
  Frame frame;
  frame.kind = FrameKind::kHello;
  frame.task = TaskId{4242, 0x1122334455667788ull};
  return frame;
}

TEST(DesktopWire, FramesSurviveTheRoundTripAndEveryCutIsRefused) {
  for (const Frame& original : {SendWithBlock(), Reply(), PostWithWordBlock(), Hello()}) {
    Bytes encoded = EncodeFrame(original);
    ASSERT_GE(encoded.size(), 5u);
    EXPECT_EQ(bytes::GetU32(encoded.data()), encoded.size() - 4);
    Frame decoded;
    ASSERT_TRUE(DecodeFrame(encoded.data() + 4, encoded.size() - 4, &decoded));
    EXPECT_EQ(EncodeFrame(decoded), encoded);
    // Stops one short of the whole body, so each proper prefix is tried, the empty one included.
    for (size_t cut = 0; cut < encoded.size() - 4; ++cut) {
      EXPECT_FALSE(DecodeFrame(encoded.data() + 4, cut, &decoded)) << "cut at " << cut;
    }
    Bytes longer(encoded.begin() + 4, encoded.end());
    longer.push_back(0);
    EXPECT_FALSE(DecodeFrame(longer.data(), longer.size(), &decoded)) << "trailing byte";
  }
}

TEST(DesktopWire, HostileFieldsAreRefused) {
  Bytes good = EncodeFrame(SendWithBlock());
  Bytes body(good.begin() + 4, good.end());
  // Offsets in a send body: kind 0, id 1, window 5, message 7, wparam 9, lparam 11,
  // has_pointee 15, pointee size 16, pointee 18, count 196, place 197, origin 199, size 201.
  struct Case {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  // Multi-byte values are little-endian: {0x01, 0x10} is 4097, and {0x2D, 0x01, 0, 0} is 301, one
  // more than the 300 bytes that follow. Place 177 is the last index of the pointee, so its
  // refusal shows that more than one byte must fit there.
  const Case cases[] = {
      {"unknown kind", 0, {9}},
      {"pointee flag not 0 or 1", 15, {2}},
      {"pointee beyond the limit", 16, {0x01, 0x10}},
      {"too many blocks", 196, {5}},
      {"block place outside the pointee", 197, {177, 0}},
      {"block longer than any block", 201, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"block longer than the frame", 201, {0x2D, 0x01, 0, 0}},
  };
  for (const Case& test : cases) {
    Bytes hostile = body;
    // Overwrites in place and keeps the body's length, so a refusal comes from the field's value.
    std::copy(test.bytes.begin(), test.bytes.end(), hostile.begin() + static_cast<long>(test.offset));
    Frame frame;
    EXPECT_FALSE(DecodeFrame(hostile.data(), hostile.size(), &frame)) << test.name;
  }
  Frame oversized = SendWithBlock();
  // One byte over the limit is already stopped on the sending side, where an empty result means
  // failure.
  oversized.pointee.assign(kLongestPointee + 1, 0);
  EXPECT_TRUE(EncodeFrame(oversized).empty());
}

}  // namespace
}  // namespace platform::desktop
