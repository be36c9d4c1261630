/*
 * Runs a table of raw names through RecipientMailboxName and compares the exact results.
 */
#include "incoming/recipient_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RecipientMailboxName, IsCutAt23AndCannotLeaveTheMailboxFolder) {
  // In ../x both full stops and the slash become '_', hence three before the X; thirty q's stop at
  // index 23, which takes the terminator.
  const struct {
    std::string block;
    const char* name;
  } cases[] = {
      {"john", "JOHN"},
      {"../x", "___X"},
      {"a/b\\c:d", "A_B_C_D"},
      {"..", "__"},
      {"tab\there", "TAB_HERE"},
      {std::string(30, 'q'), "QQQQQQQQQQQQQQQQQQQQQQQ"},
  };
  for (const auto& c : cases) {
    std::string block = c.block;
    block.resize(48, '\0');  // the notice's block: name at byte 0, unused text after
    char name[kRecipientNameSize];
    RecipientMailboxName(block.data(), name);
    EXPECT_STREQ(name, c.name) << c.block;
  }
}

}  // namespace
