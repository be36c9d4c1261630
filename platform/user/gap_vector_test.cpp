#include "platform/user/gap_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::user::GapVector;

std::vector<std::string> Contents(const GapVector<std::string>& gap) {
  std::vector<std::string> out;
  for (size_t i = 0; i < gap.size(); ++i) out.push_back(gap[i]);
  return out;
}

// Every step is done to a plain vector too; the two must hold the same after each one. The
// steps move the gap both ways, across the growth of the room, and down to nothing.
TEST(GapVector, HoldsWhatAPlainVectorHoldsThroughInsertionsAndDeletionsAnywhere) {
  struct Step {
    bool insert;
    size_t at;
  };
  std::vector<Step> steps;
  for (size_t i = 0; i < 40; ++i) steps.push_back({true, i});          // appended, past a growth
  for (size_t i = 0; i < 10; ++i) steps.push_back({true, 0});          // at the front
  steps.push_back({true, 25});                                         // back into the middle
  for (size_t i = 0; i < 12; ++i) steps.push_back({false, 3 + i});     // every other from 3 on
  steps.push_back({false, 0});                                         // the first
  for (size_t i = 0; i < 5; ++i) steps.push_back({false, 30 - i});     // downwards
  for (size_t i = 0; i < 3; ++i) steps.push_back({true, 20});          // where lines went
  GapVector<std::string> gap;
  std::vector<std::string> plain;
  int made = 0;
  for (const Step& step : steps) {
    if (step.insert) {
      const std::string text = "line " + std::to_string(made++);
      gap.insert(step.at, text);
      plain.insert(plain.begin() + static_cast<long>(step.at), text);
    } else {
      gap.erase(step.at);
      plain.erase(plain.begin() + static_cast<long>(step.at));
    }
    ASSERT_EQ(Contents(gap), plain) << (step.insert ? "insert at " : "erase at ") << step.at;
  }
  while (plain.size() > 0) {
    gap.erase(plain.size() - 1);
    plain.pop_back();
  }
  EXPECT_EQ(gap.size(), 0u);
  gap.insert(0, "again");
  gap[0] += "!";
  EXPECT_EQ(Contents(gap), std::vector<std::string>{"again!"});
  gap.clear();
  EXPECT_EQ(gap.size(), 0u);
}

}  // namespace
