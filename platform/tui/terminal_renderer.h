// Shows a TerminalScreen through ncurses. It keeps a copy of what the terminal shows and sends
// only the runs of cells that changed since the last frame. Bytes 0x80-0xFF appear as their
// Windows-1252 characters, line glyphs as box-drawing characters; colours where the terminal
// has them, a monochrome form (reverse for highlights, bold, dim) where it has not.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/tui/terminal_screen.h"

// ncurses' own types, kept out of this header.
struct screen;
typedef struct screen SCREEN;

namespace platform::tui {

// The terminal attributes a cell gets on a terminal without colours.
struct MonochromeForm {
  bool reverse = false;
  bool bold = false;
  bool dim = false;
  bool underline = false;

  friend bool operator==(const MonochromeForm&, const MonochromeForm&) = default;
};

// A cell whose text is lighter than its (non-black) background is a highlight (a selection, a
// chosen menu item, an active caption) and shows reversed; dark grey text (greyed items) dims.
MonochromeForm MonochromeFormOf(const Cell& cell);

class TerminalRenderer {
 public:
  // Starts ncurses on the terminal of type `terminal_type` (nullptr: $TERM) writing to `output`
  // and reading from `input`. Returns nullptr, with the reason in `error`, when ncurses does
  // not know that terminal or the terminal cannot place the cursor (TERM=dumb, a printing
  // terminal), since a screen cannot be drawn there.
  static std::unique_ptr<TerminalRenderer> Open(const char* terminal_type, FILE* output,
                                                FILE* input, std::string* error = nullptr);
  ~TerminalRenderer();
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  // Sends what changed since the last frame, and the cursor. Cells beyond the terminal's size
  // are clipped.
  void Present(const TerminalScreen& screen);
  // The next Present repaints every cell, as after a resize or when the terminal was garbled.
  void Invalidate() { full_repaint_ = true; }
  // Tells ncurses the terminal's new size; the next Present repaints everything.
  void Resize(int columns, int rows);
  // Ends ncurses (leaves the alternate screen, shows the cursor, restores the terminal's modes).
  // The destructor does it too.
  void Close();
  // Leaves the screen to another program for a while, as Close does but keeping ncurses; Resume
  // takes it back and repaints everything at the next Present.
  void Suspend();
  void Resume();

  int columns() const;
  int rows() const;
  bool has_colours() const { return colours_; }
  // Whether dark grey text looks different from black: by colour, or by the dim attribute.
  bool shows_grey() const { return colours_ || dim_; }
  bool utf8() const { return utf8_; }
  // The runs the last Present sent; for tests and benchmarks.
  const std::vector<CellRun>& last_runs() const { return runs_; }

 private:
  TerminalRenderer() = default;
  void Setup();
  void Draw(int x, int y, const Cell& cell);
  short PairFor(uint8_t foreground, uint8_t background);

  SCREEN* screen_ = nullptr;
  bool utf8_ = false;
  bool colours_ = false;
  bool dim_ = false;
  bool sixteen_colours_ = false;
  bool full_repaint_ = true;
  int cursor_state_ = -1;  // what curs_set last got
  TerminalScreen shown_;
  std::vector<CellRun> runs_;
  wchar_t characters_[256] = {};
  wchar_t glyphs_[kGlyphCount] = {};
  unsigned glyph_attributes_[kGlyphCount] = {};
  short pairs_[256] = {};  // by curses foreground * 16 + background; 0 not made yet
  short next_pair_ = 1;
};

}  // namespace platform::tui
