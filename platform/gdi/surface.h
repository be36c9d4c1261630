// The screen model: a grid of character cells, each with a byte of text and its attributes.
// Pixels map to cells by integer division by the system font's cell (8 by 16 pixels). Every
// top-level window paints into a surface of its own; the window manager composes them, in
// their stacking order, into the screen that a display back end shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace platform::gdi {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

constexpr uint8_t kCellBold = 0x01;
constexpr uint8_t kCellUnderline = 0x02;
constexpr uint8_t kCellReverse = 0x04;
// The cell's `ch` is one of the line shapes below, not a character.
constexpr uint8_t kCellGlyph = 0x08;

// Shapes of frames, scroll bars and menus that have no 8-bit character. A display shows them
// as line drawing; RowText shows them as ASCII stand-ins.
enum Glyph : uint8_t {
  kGlyphHorizontal, kGlyphVertical,
  kGlyphTopLeft, kGlyphTopRight, kGlyphBottomLeft, kGlyphBottomRight,
  kGlyphTeeRight, kGlyphTeeLeft, kGlyphTeeDown, kGlyphTeeUp, kGlyphCross,
  kGlyphArrowUp, kGlyphArrowDown, kGlyphArrowLeft, kGlyphArrowRight,
  kGlyphShade, kGlyphBlock, kGlyphCheck,
  kGlyphCount,
};
// The ASCII stand-in of a shape.
char GlyphStandIn(uint8_t glyph);

struct Cell {
  char ch = ' ';
  uint8_t style = 0;
  COLORREF foreground = 0x000000;
  COLORREF background = 0xFFFFFF;
  bool operator==(const Cell&) const = default;
};

class Surface {
 public:
  Surface(int columns = 0, int rows = 0) { Resize(columns, rows); }
  void Resize(int columns, int rows);
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  Cell* At(int column, int row);
  const Cell* At(int column, int row) const;
  void Clear(const Cell& blank);
  // The text of one row, trailing blanks removed; for tests and dumps.
  std::string RowText(int row) const;
  // Copies `source` with its top left cell at (column, row), clipped to this surface.
  void Blit(const Surface& source, int column, int row);

 private:
  int columns_ = 0;
  int rows_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace platform::gdi
