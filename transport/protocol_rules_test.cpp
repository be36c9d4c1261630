// The desktop's marshalling of the Dispatcher message must agree with the protocol: every
// command that names the block has a rule of the block's size, nothing else has one, and the
// data blocks named inside it sit at the protocol's offsets with its inline limit.
#include "transport/protocol_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/desktop/wire.h"
#include "platform/kernel/bytes.h"
#include "transport/protocol.h"

namespace {

using platform::desktop::BlockUse;
using platform::desktop::FindMessageRule;
using platform::desktop::HandleFieldCounts;
using platform::desktop::MessageRule;

// FindMessageRule looks in the desktop's table, so each test registers the Dispatcher's rules
// before its first lookup.
class ProtocolRules : public ::testing::Test {
 protected:
  void SetUp() override { RegisterDispatcherMessageRules(); }
};

TEST_F(ProtocolRules, EveryCommandThatNamesTheBlockCarriesItAndNoOtherNumberHasARule) {
  // The range takes in the commands 0x1000 to 0x1014 and the notifications 0x1100 to 0x1102, the
  // gaps among them, such as 0x1001, and a margin on both sides.
  for (WORD wparam = 0x0F00; wparam < 0x1200; ++wparam) {
    const DispatcherCommand* command = FindDispatcherCommand(wparam);
    const MessageRule* rule = FindMessageRule(DISPATCHER_MESSAGE, wparam);
    if (command != nullptr) {
      EXPECT_FALSE(command->needs_block && !command->carries_block) << std::hex << wparam;
      // DCMD_UNREGISTER and DCMD_CLOSE_CHANNEL carry a window or a channel in lParam, not a block,
      // so they must have no rule.
      ASSERT_EQ(rule != nullptr, command->carries_block) << std::hex << wparam;
      if (rule != nullptr) {
        EXPECT_EQ(rule->pointee_size, DISPATCHER_BLOCK_SIZE) << std::hex << wparam;
      }
    } else if (wparam == DNOTE_MAIL_ARRIVED) {
      // The low word of lParam holds the handle, and the block changes owner. DNOTE_READY and
      // DNOTE_LOGIN_CHANGED fall to the branch below and must have no rule.
      ASSERT_NE(rule, nullptr);
      EXPECT_EQ(rule->pointee_size, 0) << "the arrival block is named by lParam itself";
      ASSERT_EQ(rule->handle_count, 1);
      EXPECT_EQ(rule->handles[0].place, platform::desktop::kPlaceLowWord);
      EXPECT_EQ(rule->handles[0].use, BlockUse::kHandedOver);
    } else {
      EXPECT_EQ(rule, nullptr) << std::hex << wparam << " is no command of the protocol";
    }
  }
}

TEST_F(ProtocolRules, DataBlocksSitAtTheProtocolsOffsetsAndLimits) {
  struct Case {
    WORD command;
    size_t place;
    BlockUse use;
  };
  const Case cases[] = {
      {DCMD_READ, block::kDataHandle, BlockUse::kReturned},
      {DCMD_WRITE, block::kDataHandle, BlockUse::kLent},
      {DCMD_FIND_ROUTE, block::kRouteHandle, BlockUse::kReturned},
  };
  for (const Case& c : cases) {
    const MessageRule* rule = FindMessageRule(DISPATCHER_MESSAGE, c.command);
    // A missing rule or handle ends the test here, before handles[0] is read.
    ASSERT_NE(rule, nullptr) << std::hex << c.command;
    ASSERT_EQ(rule->handle_count, 1) << std::hex << c.command;
    EXPECT_EQ(rule->handles[0].place, c.place) << std::hex << c.command;
    EXPECT_EQ(rule->handles[0].use, c.use) << std::hex << c.command;
  }

  // For DCMD_WRITE the count inside the block decides, so the result passed last stays 0: a count
  // of 128 travels inline, 129 needs the client's data block.
  std::vector<uint8_t> command_block(DISPATCHER_BLOCK_SIZE, 0);
  const auto& write = FindMessageRule(DISPATCHER_MESSAGE, DCMD_WRITE)->handles[0];
  bytes::PutU16(command_block.data() + block::kCount, block::kInlineData);
  EXPECT_FALSE(HandleFieldCounts(write, command_block.data(), command_block.size(), 0)) << "fits inline";
  bytes::PutU16(command_block.data() + block::kCount, block::kInlineData + 1);
  EXPECT_TRUE(HandleFieldCounts(write, command_block.data(), command_block.size(), 0));

  // For DCMD_READ the result decides. The block still holds the count of 129 from above, so the
  // false at a result of 128 also shows that this count has no say.
  const auto& read = FindMessageRule(DISPATCHER_MESSAGE, DCMD_READ)->handles[0];
  EXPECT_FALSE(HandleFieldCounts(read, command_block.data(), command_block.size(), block::kInlineData));
  EXPECT_TRUE(HandleFieldCounts(read, command_block.data(), command_block.size(), block::kInlineData + 1));
}

}  // namespace
