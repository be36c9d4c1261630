/*
 * Holds a grid of cells with clipped drawing operations, and finds the cells that differ between
 * two grids. Text and Frame draw through Put, which drops cells outside the grid, while Fill clips
 * its rectangle once and writes whole row spans. DiffScreens turns two screens into the runs the
 * renderer redraws.
 */
#include "platform/tui/terminal_screen.h"

#include <algorithm>
#include <cstddef>

namespace platform::tui {
namespace {

// Unchanged cells between two changed stretches that are cheaper to rewrite than to skip.
constexpr int kMergeGap = 4;

}  // namespace

TerminalScreen::TerminalScreen(int columns, int rows) { Resize(columns, rows); }

// Discards the contents: every cell returns to the default. Negative sizes count as 0, and the
// cursor is pulled inside, so going from 80 to 40 columns moves cursor_x from 79 to 39.
void TerminalScreen::Resize(int columns, int rows) {
  columns_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  cells_.assign(static_cast<size_t>(columns_) * rows_, Cell{});
  cursor_x = std::min(cursor_x, std::max(columns_ - 1, 0));
  cursor_y = std::min(cursor_y, std::max(rows_ - 1, 0));
}

void TerminalScreen::Put(int x, int y, const Cell& cell) {
  if (Contains(x, y)) cells_[Index(x, y)] = cell;
}

void TerminalScreen::Fill(int x, int y, int width, int height, const Cell& cell) {
  int left = std::max(x, 0), top = std::max(y, 0);
  int right = std::min(x + width, columns_), bottom = std::min(y + height, rows_);
  for (int row = top; row < bottom; ++row) {
    // A rectangle wholly off one side would give std::fill a reversed range.
    if (right <= left) return;
    auto first = cells_.begin() + static_cast<std::ptrdiff_t>(Index(left, row));
    std::fill(first, first + (right - left), cell);
  }
}

void TerminalScreen::Text(int x, int y, std::string_view text, uint8_t foreground,
                          uint8_t background, uint8_t attributes) {
  for (size_t i = 0; i < text.size(); ++i) {
    // One byte fills one cell, with no wrapping. The cast keeps bytes from 0x80 up in 128-255.
    Put(x + static_cast<int>(i), y,
        Cell{static_cast<uint8_t>(text[i]), foreground, background, attributes});
  }
}

void TerminalScreen::Frame(int x, int y, int width, int height, uint8_t foreground,
                           uint8_t background) {
  // Below two cells, opposite edges would fall on each other.
  if (width < 2 || height < 2) return;
  auto glyph = [&](int gx, int gy, LineGlyph g) {
    Put(gx, gy, Cell{g, foreground, background, kAttrGlyph});
  };
  int right = x + width - 1, bottom = y + height - 1;
  for (int i = x + 1; i < right; ++i) {
    glyph(i, y, kGlyphHorizontal);
    glyph(i, bottom, kGlyphHorizontal);
  }
  for (int j = y + 1; j < bottom; ++j) {
    glyph(x, j, kGlyphVertical);
    glyph(right, j, kGlyphVertical);
  }
  glyph(x, y, kGlyphTopLeft);
  glyph(right, y, kGlyphTopRight);
  glyph(x, bottom, kGlyphBottomLeft);
  glyph(right, bottom, kGlyphBottomRight);
}

void DiffScreens(const TerminalScreen& shown, const TerminalScreen& next,
                 std::vector<CellRun>& runs) {
  runs.clear();
  int columns = next.columns();
  // Nothing can be compared cell by cell, so each row becomes one run. Present relies on this when
  // it empties its copy to force a repaint.
  if (shown.columns() != columns || shown.rows() != next.rows()) {
    for (int y = 0; y < next.rows(); ++y) {
      if (columns > 0) runs.push_back(CellRun{y, 0, columns});
    }
    return;
  }
  if (columns == 0) return;
  for (int y = 0; y < next.rows(); ++y) {
    const Cell* old_row = shown.Row(y);
    const Cell* new_row = next.Row(y);
    int x = 0;
    while (x < columns) {
      while (x < columns && old_row[x] == new_row[x]) ++x;
      if (x == columns) break;
      int start = x;
      int end = x;  // one past the last changed cell of this run
      while (x < columns) {
        if (old_row[x] != new_row[x]) {
          // With columns 10 and 15 changed, the four equal cells between are bridged and the run
          // is 10 to 15, length 6. With 10 and 16 changed, the fifth equal cell ends the run.
          end = ++x;
        } else if (x - end < kMergeGap) {
          ++x;
        } else {
          break;
        }
      }
      runs.push_back(CellRun{y, start, end - start});
      // Goes back over the equal cells just passed, which the run leaves out. end is past start,
      // so the loop always advances.
      x = end;
    }
  }
}

}  // namespace platform::tui
