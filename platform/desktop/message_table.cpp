/*
 * Finds the rule that says how a message's memory travels, and decides whether a handle field in
 * it counts. The built-in DDE rules are searched first, then the registered tables in order of
 * registration, and the first match wins.
 */
#include "platform/desktop/message_table.h"

#include <iterator>
#include <vector>

#include "platform/desktop/wire.h"
#include "platform/kernel/bytes.h"

namespace platform::desktop {

namespace {

constexpr MessageRule kRules[] = {
    // The command block of an execute stays with the server until it acknowledges it.
    {WM_DDE_EXECUTE, 0, 0xFFFF, 0, 1, {{kPlaceHighWord, BlockUse::kConversation, BlockWhen::kAlways}}},
    {WM_DDE_ACK, 0, 0xFFFF, 0, 1, {{kPlaceHighWord, BlockUse::kAcknowledged, BlockWhen::kAlways}}},
    // WM_DDE_INITIATE carries two atoms, which are the same in every task: plain values.
    {WM_DDE_INITIATE, 0, 0xFFFF, 0, 0, {}},
};

struct RegisteredRules {
  const MessageRule* rules;
  size_t count;
};

// A static inside the function exists from its first use, so a table can be registered even during
// static initialisation.
std::vector<RegisteredRules>& Registered() {
  static std::vector<RegisteredRules> registered;
  return registered;
}

const MessageRule* FindIn(const MessageRule* rules, size_t count, UINT message, WPARAM wparam) {
  for (size_t i = 0; i < count; ++i) {
    const MessageRule& rule = rules[i];
    if (rule.message == message && wparam >= rule.first_wparam && wparam <= rule.last_wparam) return &rule;
  }
  return nullptr;
}

}  // namespace

void RegisterMessageRules(const MessageRule* rules, size_t count) {
  for (const RegisteredRules& known : Registered()) {
    // Tables are told apart by address, not by contents.
    if (known.rules == rules) return;
  }
  Registered().push_back({rules, count});
}

const MessageRule* FindMessageRule(UINT message, WPARAM wparam) {
  if (const MessageRule* rule = FindIn(kRules, std::size(kRules), message, wparam)) return rule;
  for (const RegisteredRules& known : Registered()) {
    if (const MessageRule* rule = FindIn(known.rules, known.count, message, wparam)) return rule;
  }
  return nullptr;
}

bool HandleFieldCounts(const HandleRule& rule, const uint8_t* pointee, size_t pointee_size, int32_t result) {
  switch (rule.when) {
    case BlockWhen::kAlways:
      return true;
    case BlockWhen::kCountAbove:
      // Both bytes of the count must lie inside the pointee: a count_place of 4 needs at least 6
      // bytes. A shorter or absent pointee means the field does not count.
      return pointee != nullptr && pointee_size >= size_t{rule.count_place} + 2 &&
             bytes::GetU16(pointee + rule.count_place) > rule.limit;
    case BlockWhen::kResultAbove:
      // The low 16 bits are taken as signed, so with limit 0 a result of 0xFFFF is -1 and does not
      // count, while 1 does.
      return static_cast<int16_t>(result & 0xFFFF) > rule.limit;
  }
  return false;
}

}  // namespace platform::desktop
