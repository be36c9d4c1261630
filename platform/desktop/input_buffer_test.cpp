#include "platform/desktop/input_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform::desktop {
namespace {

void Put(InputBuffer* input, const std::string& text, size_t wanted) {
  size_t room = 0;
  uint8_t* at = input->Reserve(wanted, &room);
  ASSERT_GE(room, wanted);
  ASSERT_GE(room, text.size());
  std::memcpy(at, text.data(), text.size());
  input->Added(text.size());
}

std::string Text(const InputBuffer& input) {
  return std::string(reinterpret_cast<const char*>(input.data()), input.size());
}

TEST(DesktopInput, BytesSurviveGrowthAndCompaction) {
  InputBuffer input;
  Put(&input, "abcdef", 8);
  input.Consume(2);
  EXPECT_EQ(Text(input), "cdef");
  // A frame just taken may still be read until the next Reserve.
  const uint8_t* taken = input.data();
  input.Consume(3);
  EXPECT_EQ(std::memcmp(taken, "cde", 3), 0);
  EXPECT_EQ(Text(input), "f");
  // Room at the end is made by moving the rest to the front, then by growing.
  Put(&input, std::string(6, 'x'), 7);
  EXPECT_EQ(Text(input), "f" + std::string(6, 'x'));
  Put(&input, std::string(100, 'y'), 100);
  EXPECT_EQ(Text(input), "f" + std::string(6, 'x') + std::string(100, 'y'));
  input.Consume(1000);
  EXPECT_EQ(input.size(), 0u);
  // A huge frame's room is given back once it has been handled.
  Put(&input, "z", 4u << 20);
  input.Consume(1);
  Put(&input, "small", 16);
  EXPECT_EQ(Text(input), "small");
}

}  // namespace
}  // namespace platform::desktop
