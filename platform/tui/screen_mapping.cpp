/*
 * Rebuilds the whole terminal screen from the model on each call. Every cell is copied with its
 * colours turned into palette indexes and its style bits into attributes. The busy mark is written
 * after that, as the copying would overwrite it, and the cursor is set last.
 */
#include "platform/tui/screen_mapping.h"

#include <cstring>

namespace platform::tui {
namespace {

// The palette in the PC's order, as COLORREF (0x00BBGGRR).
constexpr COLORREF kPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// The screen model's line shapes are the terminal's, in the same order.
static_assert(static_cast<int>(gdi::kGlyphCount) == static_cast<int>(kGlyphCount));
// Glyph numbers are copied unchanged, so a shape added to one list must take the same place in the
// other.
static_assert(static_cast<int>(gdi::kGlyphCheck) == static_cast<int>(kGlyphCheck));
static_assert(static_cast<int>(gdi::kGlyphShade) == static_cast<int>(kGlyphShade));

int Channel(COLORREF colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

}  // namespace

// Takes the smallest sum of squared channel differences; on a tie the lower index wins. RGB(100,
// 100, 100) is 3 * 28 * 28 = 2352 from dark grey but 30000 from black.
uint8_t PaletteIndexOf(COLORREF colour) {
  uint8_t best = 0;
  long best_distance = -1;
  for (uint8_t i = 0; i < 16; ++i) {
    long distance = 0;
    for (int shift : {0, 8, 16}) {
      long d = Channel(colour, shift) - Channel(kPalette[i], shift);
      distance += d * d;
    }
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

void MapScreenModel(const gdi::Surface& model, const user::DisplayState& state, TerminalScreen& screen,
                    int rows_below) {
  if (screen.columns() != model.columns() || screen.rows() != model.rows() + rows_below)
    screen.Resize(model.columns(), model.rows() + rows_below);
  // Most cells share a few colours: remember the last lookup.
  COLORREF last_colour = 0;
  // Must be the index of last_colour from the start, since a first cell in that colour skips the
  // lookup.
  uint8_t last_index = PaletteIndexOf(0);
  auto index_of = [&](COLORREF colour) {
    if (colour != last_colour) {
      last_colour = colour;
      last_index = PaletteIndexOf(colour);
    }
    return last_index;
  };
  for (int y = 0; y < model.rows(); ++y) {
    for (int x = 0; x < model.columns(); ++x) {
      const gdi::Cell& from = *model.At(x, y);
      Cell& to = screen.At(x, y);
      to.character = static_cast<uint8_t>(from.ch);
      to.foreground = index_of(from.foreground);
      to.background = index_of(from.background);
      to.attributes = 0;
      if (from.style & gdi::kCellBold) to.attributes |= kAttrBold;
      if (from.style & gdi::kCellUnderline) to.attributes |= kAttrUnderline;
      if (from.style & gdi::kCellReverse) to.attributes |= kAttrReverse;
      // A number beyond the known shapes loses the flag and shows as an ordinary character.
      if ((from.style & gdi::kCellGlyph) && to.character < kGlyphCount) to.attributes |= kAttrGlyph;
    }
  }
  if (state.cursor == user::CursorShape::kHourglass) {
    int width = static_cast<int>(std::strlen(kBusyMark));
    screen.Text(screen.columns() - width, 0, kBusyMark, kWhite, kRed, kAttrBold);
  }
  screen.cursor_visible = state.caret_shown;
  // Pixels to cells: a caret at (77, 50) is in cell (9, 3).
  screen.cursor_x = state.caret.x / gdi::kCellWidth;
  screen.cursor_y = state.caret.y / gdi::kCellHeight;
  if (!screen.Contains(screen.cursor_x, screen.cursor_y)) screen.cursor_visible = false;
}

}  // namespace platform::tui
