/*
 * Checks the mapping on small models built by hand: colours first, then cells with their styles,
 * then the caret and the hourglass. The expected values are written as terminal cells, so they
 * also fix which palette index each named colour has.
 */
#include "platform/tui/screen_mapping.h"

#include <gtest/gtest.h>

#include "platform/user/user.h"

namespace platform::tui {
namespace {

// Most entries are exact palette colours. The last row also has colours in between: RGB(250, 250,
// 240) is only 25 + 25 + 225 = 275 from white.
TEST(ScreenMapping, ColoursGoToTheNearestPaletteEntry) {
  struct Case {
    COLORREF colour;
    uint8_t index;
  };
  const Case cases[] = {
      {RGB(0, 0, 0), kBlack},          {RGB(255, 255, 255), kWhite}, {RGB(192, 192, 192), kLightGrey},
      {RGB(128, 128, 128), kDarkGrey}, {RGB(0, 0, 128), kBlue},      {RGB(0, 0, 255), kLightBlue},
      {RGB(255, 0, 0), kLightRed},     {RGB(128, 0, 0), kRed},       {RGB(255, 255, 0), kYellow},
      {RGB(0, 128, 128), kCyan},       {RGB(250, 250, 240), kWhite}, {RGB(100, 100, 100), kDarkGrey},
  };
  for (const Case& c : cases) EXPECT_EQ(PaletteIndexOf(c.colour), c.index) << std::hex << c.colour;
}

TEST(ScreenMapping, CellsKeepTextStylesAndLineShapes) {
  gdi::Surface model(4, 2);
  *model.At(0, 0) = gdi::Cell{'\xE9', gdi::kCellBold | gdi::kCellUnderline, RGB(0, 0, 0), RGB(255, 255, 255)};
  *model.At(1, 0) = gdi::Cell{'A', gdi::kCellReverse, RGB(255, 255, 255), RGB(0, 0, 128)};
  *model.At(2, 0) = gdi::Cell{static_cast<char>(gdi::kGlyphCheck), gdi::kCellGlyph, 0, RGB(255, 255, 255)};
  // A glyph flag on a number that is no shape shows as the byte it is.
  *model.At(3, 0) = gdi::Cell{'Z', gdi::kCellGlyph, 0, RGB(255, 255, 255)};
  TerminalScreen screen;
  // The screen starts without a size of its own choosing, so this call must also give it the
  // model's 4 by 2.
  MapScreenModel(model, user::DisplayState{}, screen);
  ASSERT_EQ(screen.columns(), 4);
  ASSERT_EQ(screen.rows(), 2);
  EXPECT_EQ(screen.At(0, 0), (Cell{0xE9, kBlack, kWhite, kAttrBold | kAttrUnderline}));
  EXPECT_EQ(screen.At(1, 0), (Cell{'A', kWhite, kBlue, kAttrReverse}));
  EXPECT_EQ(screen.At(2, 0), (Cell{kGlyphCheck, kBlack, kWhite, kAttrGlyph}));
  EXPECT_EQ(screen.At(3, 0), (Cell{'Z', kBlack, kWhite, 0}));
  EXPECT_FALSE(screen.cursor_visible);
}

TEST(ScreenMapping, TheCaretIsTheCursorAndTheHourglassABusyMark) {
  gdi::Surface model(20, 5);
  user::DisplayState state;
  state.caret_shown = true;
  state.caret = POINT{8 * 9 + 5, 16 * 3 + 2};  // inside cell (9, 3)
  TerminalScreen screen;
  MapScreenModel(model, state, screen);
  EXPECT_TRUE(screen.cursor_visible);
  EXPECT_EQ(screen.cursor_x, 9);
  EXPECT_EQ(screen.cursor_y, 3);
  // Without the hourglass the corner keeps the model's blank.
  EXPECT_EQ(screen.At(19, 0).character, ' ');

  // Column 25 of a 20-column screen: caret_shown is still true, yet the cursor must be hidden.
  state.caret = POINT{8 * 25, 0};  // beyond the screen
  state.cursor = user::CursorShape::kHourglass;
  state.cursor_shown = -1;  // no mouse pointer: the busy mark shows all the same
  MapScreenModel(model, state, screen);
  EXPECT_FALSE(screen.cursor_visible);
  std::string top;
  // The mark is six characters long and ends at the right edge, so it starts at 20 - 6 = 14.
  for (int x = 14; x < 20; ++x) top += static_cast<char>(screen.At(x, 0).character);
  EXPECT_EQ(top, kBusyMark);
  EXPECT_EQ(screen.At(15, 0).background, kRed);
}

}  // namespace
}  // namespace platform::tui
