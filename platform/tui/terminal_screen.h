// A screen of character cells: what the terminal should show, with the cursor.
#pragma once

#include <string_view>
#include <vector>

#include "platform/tui/terminal_types.h"

namespace platform::tui {

class TerminalScreen {
 public:
  TerminalScreen() = default;
  TerminalScreen(int columns, int rows);

  // Changes the size; every cell becomes blank.
  void Resize(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < columns_ && y < rows_; }

  const Cell& At(int x, int y) const { return cells_[Index(x, y)]; }
  Cell& At(int x, int y) { return cells_[Index(x, y)]; }
  // The cells of one row, left to right.
  const Cell* Row(int y) const { return &cells_[Index(0, y)]; }

  // These clip to the screen, so callers may draw partly outside it.
  void Put(int x, int y, const Cell& cell);
  void Fill(int x, int y, int width, int height, const Cell& cell);
  // Writes 8-bit text in one colour from (x, y) rightwards.
  void Text(int x, int y, std::string_view text, uint8_t foreground, uint8_t background,
            uint8_t attributes = 0);
  // A single-line frame around the rectangle, drawn with line glyphs.
  void Frame(int x, int y, int width, int height, uint8_t foreground, uint8_t background);

  int cursor_x = 0;
  int cursor_y = 0;
  bool cursor_visible = false;

 private:
  size_t Index(int x, int y) const { return static_cast<size_t>(y) * columns_ + x; }

  int columns_ = 0;
  int rows_ = 0;
  std::vector<Cell> cells_;
};

// A row's stretch of cells that changed: the renderer rewrites exactly these.
struct CellRun {
  int row = 0;
  int column = 0;
  int length = 0;

  friend bool operator==(const CellRun&, const CellRun&) = default;
};

// The runs of `next` that differ from `shown`, row by row, left to right. Two runs that only a
// few unchanged cells apart become one, since moving the cursor costs about as much as
// rewriting them. Screens of different sizes differ everywhere.
void DiffScreens(const TerminalScreen& shown, const TerminalScreen& next,
                 std::vector<CellRun>& runs);

}  // namespace platform::tui
