/*
 * Draws the line once and checks its text, its bold parts and the key found at given columns, so
 * that what is shown and what a click finds stay together.
 */
#include "platform/tui/key_line.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::tui {
namespace {

TEST(KeyLineTest, ShowsTheKeysAndAClickOnOneIsThatKey) {
  TerminalScreen screen(40, 3);
  DrawKeyLine(screen, 2);
  std::string text;
  for (int x = 0; x < screen.columns(); ++x) text += static_cast<char>(screen.At(x, 2).character);
  EXPECT_EQ(text, " F10 Menu  Alt+F4 Quit  F1 Help         ");
  EXPECT_EQ(screen.At(1, 2).attributes & kAttrBold, kAttrBold);  // the key's name
  EXPECT_EQ(screen.At(5, 2).attributes & kAttrBold, 0);          // its label

  const KeyEvent f10{vk::kF10, 0}, alt_f4{vk::kF1 + 3, 0, false, false, true}, f1{vk::kF1, 0};
  struct Case {
    int column;
    std::optional<KeyEvent> key;
  };
  // These are the edges of each item: 1 to 8, 11 to 21 and 24 to 30, with gaps that give no key.
  const Case cases[] = {
      {0, std::nullopt}, {1, f10},     {8, f10},     {9, std::nullopt}, {11, alt_f4},
      {21, alt_f4},      {22, std::nullopt}, {24, f1}, {30, f1},         {31, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyLineKeyAt(c.column), c.key) << "column " << c.column;
}

}  // namespace
}  // namespace platform::tui
