/*
 * Checks screen comparison by the exact runs it returns for pairs of screens, order included, and
 * drawing by the cells left after calls that reach past the screen's edges.
 */
#include "platform/tui/terminal_screen.h"

#include <gtest/gtest.h>

namespace platform::tui {
namespace {

std::vector<CellRun> Diff(const TerminalScreen& a, const TerminalScreen& b) {
  std::vector<CellRun> runs;
  DiffScreens(a, b, runs);
  return runs;
}

TEST(TerminalScreenTest, UnchangedFrameYieldsNoRuns) {
  TerminalScreen a(80, 25);
  a.Text(3, 4, "Inbox", kBlack, kWhite);
  TerminalScreen b = a;
  EXPECT_TRUE(Diff(a, b).empty());
}

TEST(TerminalScreenTest, RunsOfChangedCells) {
  struct Case {
    const char* name;
    std::vector<int> changed_columns;  // on row 2
    std::vector<CellRun> expected;
  };
  // Columns 5 and 9 have three unchanged cells between them, which are absorbed into one run of 9
  // - 5 + 1 = 5 cells; columns 5 and 11 have five between them, and the runs stay apart.
  const std::vector<Case> cases = {
      {"one cell", {10}, {{2, 10, 1}}},
      {"first and last cells", {0, 79}, {{2, 0, 1}, {2, 79, 1}}},
      {"neighbours", {5, 6, 7}, {{2, 5, 3}}},
      {"a short gap is rewritten", {5, 9}, {{2, 5, 5}}},
      {"a long gap is skipped", {5, 11}, {{2, 5, 1}, {2, 11, 1}}},
  };
  for (const Case& c : cases) {
    TerminalScreen a(80, 25), b(80, 25);
    for (int x : c.changed_columns) b.At(x, 2).character = 'x';
    EXPECT_EQ(Diff(a, b), c.expected) << c.name;
  }
  // A colour or attribute change is a change as well.
  TerminalScreen a(80, 25), b(80, 25);
  b.At(1, 1).background = kBlue;
  b.At(1, 3).attributes = kAttrBold;
  // At takes the column first but CellRun the row first, so the cell At(1, 3) is expected as {3,
  // 1, 1}.
  EXPECT_EQ(Diff(a, b), (std::vector<CellRun>{{1, 1, 1}, {3, 1, 1}}));
}

TEST(TerminalScreenTest, NewSizeRepaintsEveryRow) {
  TerminalScreen a(80, 25), b(40, 3);
  EXPECT_EQ(Diff(a, b), (std::vector<CellRun>{{0, 0, 40}, {1, 0, 40}, {2, 0, 40}}));
  // A default-made screen has no rows, so even a change of size leaves nothing to repaint.
  TerminalScreen empty;
  EXPECT_TRUE(Diff(a, empty).empty());
}

TEST(TerminalScreenTest, DrawingClipsToTheScreen) {
  TerminalScreen s(10, 4);
  s.Text(7, 0, "abcdef", kBlack, kWhite);
  // From column -2, x and y fall off the left edge and z lands in column 0.
  s.Text(-2, 1, "xyz", kBlack, kWhite);
  s.Fill(8, 2, 10, 10, Cell{'#'});
  s.Frame(-1, -1, 4, 4, kBlack, kWhite);
  EXPECT_EQ(s.At(9, 0).character, 'c');
  EXPECT_EQ(s.At(0, 1).character, 'z');
  EXPECT_EQ(s.At(9, 3).character, '#');
  EXPECT_EQ(s.At(7, 2).character, ' ');
  EXPECT_EQ(s.At(2, 2).character, kGlyphBottomRight);
  EXPECT_EQ(s.At(2, 2).attributes, kAttrGlyph);
}

}  // namespace
}  // namespace platform::tui
