#include "transport/protocol_rules.h"

#include <vector>

#include "platform/desktop/wire.h"
#include "transport/protocol.h"

using platform::desktop::BlockUse;
using platform::desktop::BlockWhen;
using platform::desktop::HandleRule;
using platform::desktop::MessageRule;

namespace {

// The data blocks some commands name inside the block; all other fields are plain bytes.
MessageRule CommandRule(WORD command) {
  MessageRule rule{DISPATCHER_MESSAGE, command, command, DISPATCHER_BLOCK_SIZE, 0, {}};
  const auto with = [&rule](HandleRule handle) {
    rule.handle_count = 1;
    rule.handles[0] = handle;
  };
  switch (command) {
    case DCMD_READ:  // more than fits inline comes back in a block of the Dispatcher's
      with({block::kDataHandle, BlockUse::kReturned, BlockWhen::kResultAbove, 0, block::kInlineData});
      break;
    case DCMD_WRITE:  // more than fits inline goes in a block of the client's
      with({block::kDataHandle, BlockUse::kLent, BlockWhen::kCountAbove, block::kCount, block::kInlineData});
      break;
    case DCMD_FIND_ROUTE:  // the route text comes back in a block of the Dispatcher's
      with({block::kRouteHandle, BlockUse::kReturned, BlockWhen::kAlways, 0, 0});
      break;
    default:
      break;
  }
  return rule;
}

std::vector<MessageRule> MakeRules() {
  std::vector<MessageRule> rules;
  for (const DispatcherCommand& command : kDispatcherCommands) {
    if (command.carries_block) rules.push_back(CommandRule(command.command));
  }
  // DNOTE_MAIL_ARRIVED: the block with the two texts becomes the client's.
  MessageRule arrived{DISPATCHER_MESSAGE, DNOTE_MAIL_ARRIVED, DNOTE_MAIL_ARRIVED, 0, 1, {}};
  arrived.handles[0] = {platform::desktop::kPlaceLowWord, BlockUse::kHandedOver, BlockWhen::kAlways, 0, 0};
  rules.push_back(arrived);
  return rules;
}

}  // namespace

const MessageRule* DispatcherMessageRules(size_t* count) {
  static const std::vector<MessageRule> rules = MakeRules();
  *count = rules.size();
  return rules.data();
}

void RegisterDispatcherMessageRules() {
  size_t count = 0;
  const MessageRule* rules = DispatcherMessageRules(&count);
  platform::desktop::RegisterMessageRules(rules, count);
}
