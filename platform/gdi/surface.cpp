/*
 * Stores the character grid as one row-major vector and does its bounds checks in At, which Blit
 * relies on for clipping.
 */
#include "platform/gdi/surface.h"

namespace platform::gdi {

void Surface::Resize(int columns, int rows) {
  columns_ = columns < 0 ? 0 : columns;
  rows_ = rows < 0 ? 0 : rows;
  // Replaces the old contents with blank cells; pointers from earlier At calls become invalid.
  cells_.assign(static_cast<size_t>(columns_) * rows_, Cell{});
}

Cell* Surface::At(int column, int row) {
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return nullptr;
  return &cells_[static_cast<size_t>(row) * columns_ + column];
}

const Cell* Surface::At(int column, int row) const { return const_cast<Surface*>(this)->At(column, row); }

void Surface::Clear(const Cell& blank) { cells_.assign(cells_.size(), blank); }

char GlyphStandIn(uint8_t glyph) {
  static constexpr char kStandIns[kGlyphCount + 1] = "-|+++++++++^v<>.#x";
  return glyph < kGlyphCount ? kStandIns[glyph] : '?';
}

// Glyph cells hold a shape number in ch, so they are translated before being joined to the text.
std::string Surface::RowText(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) {
    const Cell* cell = At(column, row);
    text += (cell->style & kCellGlyph) ? GlyphStandIn(static_cast<uint8_t>(cell->ch)) : cell->ch;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void Surface::Blit(const Surface& source, int column, int row) {
  for (int y = 0; y < source.rows(); ++y) {
    for (int x = 0; x < source.columns(); ++x) {
      // Negative and overlarge positions both give nullptr here, so the part of source outside
      // this surface is skipped.
      Cell* target = At(column + x, row + y);
      if (target != nullptr) *target = *source.At(x, y);
    }
  }
}

}  // namespace platform::gdi
