/*
 * Exercises the log directly, without a delivery or a dialog: selection by level, the threshold,
 * both ways of filling it up, and a failed allocation. Each test starts with a new log from the
 * fixture, which frees the blocks afterwards. The common check is that a refused entry leaves the
 * earlier ones readable and the count unchanged.
 */
#include "compose/delivery_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/memory.h"
#include "shell/block_memory.h"

namespace {

class DeliveryLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitDeliveryLog(), 0); }
  void TearDown() override {
    // Lifts a failure still pending when a test stopped early, before the blocks are freed.
    platform::memory::FailNextAllocations(0);
    FreeBlock(&delivery_log.texts);
    FreeBlock(&delivery_log.severities);
  }
};

std::vector<std::string> Entries(WORD level) {
  std::vector<std::string> texts;
  // Holds the longest line AddLogEntryAbout makes, 79 characters and the NUL.
  char text[80];
  for (int more = FirstLogEntry(level, text, sizeof text); more == 1; more = NextLogEntry(level, text, sizeof text)) {
    texts.emplace_back(text);
  }
  return texts;
}

TEST_F(DeliveryLogTest, EmptyLogHasNoSeverity) {
  EXPECT_EQ(LowestSeverity(), 11);
  EXPECT_TRUE(Entries(10).empty());
  EXPECT_EQ(delivery_log.threshold, 11);
}

TEST_F(DeliveryLogTest, LevelsSelectEntriesInTheOrderLogged) {
  EXPECT_EQ(AddLogEntry("HUB: Delivery ended.", 8), 1);
  EXPECT_EQ(AddLogEntry("GW: Not found.", 5), 1);
  EXPECT_EQ(AddLogEntry("GW: No routes available.", 3), 1);
  EXPECT_EQ(AddLogEntry("ANN: Delivery ended.", 8), 1);
  EXPECT_EQ(LowestSeverity(), 3);
  EXPECT_EQ(Entries(3), std::vector<std::string>{"GW: No routes available."});
  EXPECT_EQ(Entries(5), (std::vector<std::string>{"GW: Not found.", "GW: No routes available."}));
  EXPECT_EQ(Entries(10).size(), 4u);
  EXPECT_EQ(Entries(2).size(), 0u);
  ASSERT_EQ(ClearDeliveryLog(), 0);
  EXPECT_EQ(LowestSeverity(), 11);
  EXPECT_TRUE(Entries(10).empty());
}

TEST_F(DeliveryLogTest, ThresholdKeepsLessSeriousEntriesOut) {
  // With 5, the notice itself is already refused: severities must be below the threshold, so 3 is
  // recorded while 5 and 8 aren't.
  delivery_log.threshold = 5;
  EXPECT_EQ(AddLogEntry("notice", 5), 0);
  EXPECT_EQ(AddLogEntry("progress", 8), 0);
  EXPECT_EQ(AddLogEntry("failure", 3), 1);
  EXPECT_EQ(delivery_log.count, 1);
  ASSERT_EQ(ClearDeliveryLog(), 0);
  EXPECT_EQ(delivery_log.threshold, 5) << "emptying keeps the threshold";
  delivery_log.threshold = 11;
}

TEST_F(DeliveryLogTest, FullLogRefusesEntriesAndKeepsItsContent) {
  // Each entry costs its text, a NUL and a two-byte key in the text list: after 1,560 entries
  // of 39 characters 13 bytes are left, room for a short entry but not another long one.
  const std::string text(39, 'x');
  int recorded = 0;
  while (AddLogEntry(text.c_str(), 3) == 1) ++recorded;
  // Each entry takes 42 bytes, and 1,560 of them with the list's two leading bytes make 65,522 of
  // 65,535.
  EXPECT_EQ(recorded, 1560);
  EXPECT_EQ(AddLogEntry("", 3), 1) << "a short entry still fits";
  EXPECT_EQ(AddLogEntry(text.c_str(), 3), -500);
  EXPECT_EQ(delivery_log.count, recorded + 1);
  EXPECT_EQ(Entries(3).size(), static_cast<size_t>(recorded + 1));
  EXPECT_LE(GlobalSize(delivery_log.texts), 65535u);
}

TEST_F(DeliveryLogTest, ShortestEntriesStillStopBelow65535Bytes) {
  int recorded = 0;
  while (AddLogEntry("", 3) == 1) ++recorded;
  // That is 21,844 entries, whose severities need only 43,688 bytes, well under their own limit.
  EXPECT_EQ(recorded, 65533 / 3) << "the text list (three bytes an entry) is full first";
  EXPECT_LE(GlobalSize(delivery_log.severities), 65535u);
  EXPECT_EQ(LowestSeverity(), 3);
}

TEST_F(DeliveryLogTest, MemoryFailureLosesOnlyTheNewEntry) {
  ASSERT_EQ(AddLogEntry("kept", 3), 1);
  // The severities block already has room for a second entry, so the allocation that fails is the
  // one for the text.
  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(AddLogEntry("lost", 5), -500);
  platform::memory::FailNextAllocations(0);
  EXPECT_EQ(delivery_log.count, 1);
  // The old text list must still be in use after the failed append.
  EXPECT_EQ(Entries(10), std::vector<std::string>{"kept"});
  EXPECT_EQ(LowestSeverity(), 3);
}

}  // namespace
