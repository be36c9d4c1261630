/*
 * Checks the list both through its functions and through the raw total at the front of the block,
 * so a wrong size shows even when look-ups still work. The expected totals follow from 2 bytes for
 * an empty list and text length plus 3 for an entry. Each test creates its own list and frees it
 * at the end.
 */
#include "files/keyed_list.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"

namespace {

// Reads the stored word as it is, without the bounds the list's own code applies.
WORD TotalOf(HGLOBAL list) {
  auto* bytes = static_cast<uint8_t*>(GlobalLock(list));
  WORD total = bytes::GetU16(bytes);
  GlobalUnlock(list);
  return total;
}

std::string TextOf(HGLOBAL list, WORD key) {
  char text[80];
  GetText(list, key, text, sizeof text);
  return text;
}

// The totals run 2 for the empty list, 2 + 3 = 5 with an empty text, and 5 + 8 + 3 = 16 with the
// path.
TEST(KeyedTextList, NewListIsEmptyAndEntriesCostTextLengthPlusThree) {
  HGLOBAL list = CreateTextList();
  ASSERT_NE(list, 0);
  EXPECT_EQ(TotalOf(list), 2);
  EXPECT_EQ(TextOf(list, 7), "");
  list = AppendText(list, 7, "");
  EXPECT_EQ(TotalOf(list), 5);
  list = AppendText(list, 9, "C:\\X.TXT");
  EXPECT_EQ(TotalOf(list), 16);
  EXPECT_EQ(GlobalSize(list), 16u);
  EXPECT_EQ(TextOf(list, 9), "C:\\X.TXT");
  GlobalFree(list);
}

TEST(KeyedTextList, DuplicateKeysAreRemovedFirstOneFirst) {
  HGLOBAL list = CreateTextList();
  list = AppendText(list, 5, "first");
  list = AppendText(list, 6, "other");
  list = AppendText(list, 5, "second");
  EXPECT_EQ(TextOf(list, 5), "first");
  list = RemoveText(list, 5);
  EXPECT_EQ(TextOf(list, 5), "second");
  EXPECT_EQ(TextOf(list, 6), "other");
  list = RemoveText(list, 5);
  EXPECT_EQ(TextOf(list, 5), "");
  EXPECT_EQ(RemoveText(list, 5), list);
  // What remains is "other": 5 letters and 3 bytes around them.
  EXPECT_EQ(TotalOf(list), 2 + 8);
  GlobalFree(list);
}

TEST(KeyedTextList, RefusesToGrowPastTheLimitAndKeepsTheList) {
  HGLOBAL list = CreateTextList();
  // Each entry takes 999 + 3 = 1002 bytes. 65 entries bring the total to 65132; one more would
  // make 66134, past the limit.
  std::string chunk(999, 'x');
  int appended = 0;
  while (AppendText(list, static_cast<WORD>(appended), chunk.c_str()) != 0) ++appended;
  EXPECT_EQ(appended, (65535 - 2) / 1002);
  EXPECT_LE(TotalOf(list), 65535);
  // TextOf's buffer holds 79 characters and the NUL.
  EXPECT_EQ(TextOf(list, 0), chunk.substr(0, 79));
  GlobalFree(list);
}

TEST(KeyedTextList, MemoryFailureLeavesTheListAsItWas) {
  HGLOBAL list = CreateTextList();
  list = AppendText(list, 1, "kept");
  platform::memory::FailNextAllocations(1);
  // The result is not stored in `list`: a 0 there would lose the handle that the checks below
  // need.
  EXPECT_EQ(AppendText(list, 2, "lost"), 0);
  EXPECT_EQ(TotalOf(list), 2 + 7);
  EXPECT_EQ(TextOf(list, 1), "kept");
  EXPECT_EQ(TextOf(list, 2), "");
  GlobalFree(list);
}

TEST(KeyedTextList, OutputIsBoundedAndNullListDoesNothing) {
  HGLOBAL list = CreateTextList();
  list = AppendText(list, 3, "abcdef");
  char small[4] = "zzz";
  GetText(list, 3, small, sizeof small);
  EXPECT_STREQ(small, "abc");
  char untouched[4] = "zzz";
  GetText(0, 3, untouched, sizeof untouched);
  EXPECT_STREQ(untouched, "zzz");
  GlobalFree(list);
}

TEST(KeyedTextList, ReadTextAtWalksTheEntriesInOrder) {
  HGLOBAL list = CreateTextList();
  list = AppendText(list, 9, "first");
  list = AppendText(list, 4, "");
  list = AppendText(list, 9, "third, a long one");
  std::string walked;
  WORD key = 0;
  char text[8];
  // `at` goes 2, 10, 13, 33 and then 0. The third text is cut to 7 characters by the buffer, yet
  // the step still covers all 20 bytes of its entry.
  for (DWORD at = 2; (at = ReadTextAt(list, at, &key, text, sizeof text)) != 0;) {
    walked += std::to_string(key) + "=" + text + ";";
  }
  EXPECT_EQ(walked, "9=first;4=;9=third, ;");
  EXPECT_EQ(ReadTextAt(list, 1, &key, text, sizeof text), 0u);
  EXPECT_EQ(ReadTextAt(0, 2, &key, text, sizeof text), 0u);
  GlobalFree(list);
}

}  // namespace
