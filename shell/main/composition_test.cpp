// The kept copy's line in the mailbox list, on the list's own fixture.
#include "shell/main/composition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mailbox/index_file.h"
#include "mailboxui/list_fixture_test.h"

namespace {

using KeptCopyLine = MailboxListFixture;

IndexRecord KeptCopy(const char* subject) {
  IndexRecord record{};
  record.record_mark = 1;
  std::strcpy(record.from_name, "SMITH");
  std::strcpy(record.subject, subject);
  record.date = MakeMailDate(2026, 12, 25);
  record.time = MakeMailTime(9, 30);
  record.flags = 1;
  return record;
}

TEST_F(KeptCopyLine, GoesToTheTopOfTheShownListWhateverTheSearch) {
  WriteMailbox("SMITH", {{"ANN", "Older"}});
  Open("SMITH");
  const size_t before = Lines().size();
  ListKeptCopy(1, KeptCopy("Mine"));
  ASSERT_EQ(Lines().size(), before + 1);
  EXPECT_EQ(Lines()[0].rfind("2----    SMITH              Mine", 0), 0u) << Lines()[0];

  // A search in force leaves the line in, as it does for arriving mail.
  list_criteria.new_only = 1;
  ListKeptCopy(2, KeptCopy("Read already"));
  ASSERT_EQ(Lines().size(), before + 2);
  EXPECT_NE(Lines()[0].find("Read already"), std::string::npos);
  list_criteria = AllMessages();

  CloseCurrentMailbox();  // no list shown: nothing to add to
  ListKeptCopy(3, KeptCopy("Nowhere"));
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
