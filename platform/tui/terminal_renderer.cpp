/*
 * Turns screen cells into ncurses characters and sends the terminal only what differs from the
 * previous frame. Open starts ncurses and Setup fills the byte and glyph tables once; Present then
 * compares the new screen with shown_, and Draw writes each changed cell into stdscr through those
 * tables and PairFor. ncurses works on one current screen at a time, so the methods that drive the
 * terminal call set_term first. The program's locale must be set before Open, because Setup reads
 * it. After Close, screen_ is null and those methods return at once.
 */
#include "platform/tui/terminal_renderer.h"

#include <langinfo.h>
#include <ncursesw/curses.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "platform/kernel/cp1252.h"
#include "platform/tui/terminal_type.h"

namespace platform::tui {
namespace {

// How light each palette colour looks, to tell highlights apart without colours.
constexpr int kLightness[16] = {0, 1, 5, 6, 3, 4, 5, 10, 7, 8, 12, 13, 9, 11, 14, 15};

// Box drawing and the other glyphs in Unicode, and the alternate-character-set letter that
// stands for each on terminals that cannot show Unicode (0: an ASCII stand-in follows).
struct GlyphForm {
  wchar_t unicode;
  char acs;
  char ascii;
};
// Indexed by the glyph number a cell carries, so the rows must stay in the order of LineGlyph.
constexpr GlyphForm kGlyphForms[kGlyphCount] = {
    {L'\u2500', 'q', '-'}, {L'\u2502', 'x', '|'}, {L'\u250C', 'l', '+'}, {L'\u2510', 'k', '+'},
    {L'\u2514', 'm', '+'}, {L'\u2518', 'j', '+'}, {L'\u251C', 't', '+'}, {L'\u2524', 'u', '+'},
    {L'\u252C', 'w', '+'}, {L'\u2534', 'v', '+'}, {L'\u253C', 'n', '+'}, {L'\u2191', '-', '^'},
    {L'\u2193', '.', 'v'}, {L'\u2190', ',', '<'}, {L'\u2192', '+', '>'}, {L'\u2592', 'a', '#'},
    {L'\u2588', '0', '#'}, {L'\u221A', 0, 'v'},
};

// Palette order (bit 0 blue, 1 green, 2 red) to curses order (bit 0 red, 1 green, 2 blue).
short CursesColour(uint8_t colour) {
  // Blue 1 becomes 4 and 6 (red and green) becomes 3. Bit 3, the light bit, is lost here; PairFor
  // adds it back.
  return static_cast<short>(((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2));
}

// Whether the locale can write this character.
bool Writable(wchar_t c) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, c, &state) != static_cast<size_t>(-1);
}

}  // namespace

MonochromeForm MonochromeFormOf(const Cell& cell) {
  MonochromeForm form;
  uint8_t fg = cell.foreground & 15, bg = cell.background & 15;
  // Colour 15 on 1 compares 15 > 1 and reverses; 0 on 7 compares 0 > 10 and stays plain. Without
  // the test for black, ordinary light text on black would reverse too.
  form.reverse = bg != kBlack && kLightness[fg] > kLightness[bg];
  // Toggles instead of setting, so an explicit reverse on a highlight cancels out.
  if (cell.attributes & kAttrReverse) form.reverse = !form.reverse;
  form.bold = (cell.attributes & kAttrBold) != 0;
  form.dim = (cell.attributes & kAttrDim) != 0 || fg == kDarkGrey;
  form.underline = (cell.attributes & kAttrUnderline) != 0;
  return form;
}

std::unique_ptr<TerminalRenderer> TerminalRenderer::Open(const char* terminal_type,
                                                         FILE* output, FILE* input, std::string* error) {
  if (!CanDrawOn(terminal_type, fileno(output), error)) return nullptr;
  SCREEN* screen = newterm(terminal_type, output, input);
  if (screen == nullptr) {
    if (error) *error = "ncurses cannot start on this terminal (check TERM)";
    return nullptr;
  }
  std::unique_ptr<TerminalRenderer> renderer(new TerminalRenderer);
  renderer->screen_ = screen;
  renderer->Setup();
  return renderer;
}

TerminalRenderer::~TerminalRenderer() { Close(); }

// endwin acts on the current screen and must run before delscreen frees it. Clearing screen_ lets
// the destructor call this again after an explicit Close.
void TerminalRenderer::Close() {
  if (screen_ == nullptr) return;
  set_term(screen_);
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
}

void TerminalRenderer::Suspend() {
  if (screen_ == nullptr) return;
  set_term(screen_);
  endwin();
}

void TerminalRenderer::Resume() {
  if (screen_ == nullptr) return;
  set_term(screen_);
  refresh();  // after endwin: the program's modes and the alternate screen again
  // Another program may have drawn over the terminal, so shown_ no longer describes it.
  full_repaint_ = true;
}

void TerminalRenderer::Setup() {
  set_term(screen_);
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  colours_ = has_colors();
  const char* dim = tigetstr(const_cast<char*>("dim"));
  // tigetstr has two failure values: null for a capability the terminal lacks, -1 for a name that
  // is not a string capability.
  dim_ = dim != nullptr && dim != reinterpret_cast<const char*>(-1);
  if (colours_) {
    start_color();
    // COLORS has its value only after start_color.
    sixteen_colours_ = COLORS >= 16;
  }
  // The cursor must end where wmove puts it, and a character written in the bottom right cell must
  // not scroll the window.
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);

  for (int byte = 0; byte < 256; ++byte) {
    wchar_t c = static_cast<wchar_t>(Cp1252ToUnicode(static_cast<uint8_t>(byte)));
    if (byte == 0) c = L' ';
    // Control bytes, 0x7F, and upper bytes without a character or one the locale cannot write
    // become '?', so Draw can look up any byte unchecked.
    bool shown = byte >= 0x20 && byte != 0x7F && c != 0 && (byte < 0x80 || Writable(c));
    characters_[byte] = byte == 0 ? L' ' : shown ? c : L'?';
  }
  for (int g = 0; g < kGlyphCount; ++g) {
    const GlyphForm& form = kGlyphForms[g];
    if (utf8_) {
      glyphs_[g] = form.unicode;
    } else if (form.acs != 0 && (acs_map[static_cast<unsigned char>(form.acs)] & A_CHARTEXT) != 0) {
      // An acs_map entry packs the character with its attributes, the alternate character set
      // among them. Draw passes the two separately to setcchar, so they are split here.
      chtype acs = acs_map[static_cast<unsigned char>(form.acs)];
      glyphs_[g] = static_cast<wchar_t>(acs & A_CHARTEXT);
      glyph_attributes_[g] = static_cast<unsigned>(acs & A_ATTRIBUTES);
    } else {
      glyphs_[g] = static_cast<wchar_t>(form.ascii);
    }
  }
}

int TerminalRenderer::columns() const { return screen_ ? getmaxx(stdscr) : 0; }
int TerminalRenderer::rows() const { return screen_ ? getmaxy(stdscr) : 0; }

void TerminalRenderer::Resize(int columns, int rows) {
  if (screen_ == nullptr) return;
  set_term(screen_);
  // resizeterm takes the rows first, the reverse of this method's parameters.
  resizeterm(rows, columns);
  full_repaint_ = true;
}

// Makes colour pairs on first use. With sixteen colours, foreground 15 on background 1 becomes 15
// on 4, slot 15 * 16 + 4 = 244. With fewer, the light bit is dropped and Draw uses bold for a
// light foreground.
short TerminalRenderer::PairFor(uint8_t foreground, uint8_t background) {
  short fg = CursesColour(foreground & 7), bg = CursesColour(background & 7);
  if (sixteen_colours_) {
    if (foreground & 8) fg = static_cast<short>(fg + 8);
    if (background & 8) bg = static_cast<short>(bg + 8);
  }
  short& pair = pairs_[fg * 16 + bg];
  if (pair == 0 && next_pair_ < COLOR_PAIRS) {
    // A failed init_pair leaves the slot at 0 and the number unused, so the next call tries again.
    if (init_pair(next_pair_, fg, bg) == OK) pair = next_pair_++;
  }
  return pair;  // when the terminal runs out of pairs, its default colours
}

void TerminalRenderer::Draw(int x, int y, const Cell& cell) {
  attr_t attributes = A_NORMAL;
  short pair = 0;
  if (colours_) {
    pair = PairFor(cell.foreground, cell.background);
    if ((cell.foreground & 8) && !sixteen_colours_) attributes |= A_BOLD;
    if (cell.attributes & kAttrBold) attributes |= A_BOLD;
    if (cell.attributes & kAttrUnderline) attributes |= A_UNDERLINE;
    if (cell.attributes & kAttrReverse) attributes |= A_REVERSE;
    if (cell.attributes & kAttrDim) attributes |= A_DIM;
  } else {
    MonochromeForm form = MonochromeFormOf(cell);
    if (form.reverse) attributes |= A_REVERSE;
    if (form.bold) attributes |= A_BOLD;
    if (form.dim) attributes |= A_DIM;
    if (form.underline) attributes |= A_UNDERLINE;
  }
  wchar_t text[2] = {characters_[cell.character], 0};
  // The range check keeps a bad glyph number from reading past glyphs_; such a cell shows as an
  // ordinary character.
  if ((cell.attributes & kAttrGlyph) && cell.character < kGlyphCount) {
    text[0] = glyphs_[cell.character];
    attributes |= glyph_attributes_[cell.character];
  }
  cchar_t c;
  setcchar(&c, text, attributes, pair, nullptr);
  mvwadd_wch(stdscr, y, x, &c);
}

void TerminalRenderer::Present(const TerminalScreen& screen) {
  if (screen_ == nullptr) return;
  set_term(screen_);
  if (full_repaint_) {
    shown_.Resize(0, 0);  // differs from every screen
    // Emptying shown_ makes every cell count as changed for DiffScreens, but ncurses has its own
    // record of the terminal and would skip cells it thinks are right. clearok makes it clear and
    // redraw.
    clearok(curscr, TRUE);
    full_repaint_ = false;
  }
  DiffScreens(shown_, screen, runs_);
  // The screen can be larger than the terminal; cells outside are not drawn.
  int width = std::min(screen.columns(), columns());
  int height = std::min(screen.rows(), rows());
  for (const CellRun& run : runs_) {
    if (run.row >= height) continue;
    int end = std::min(run.column + run.length, width);
    for (int x = run.column; x < end; ++x) Draw(x, run.row, screen.At(x, run.row));
  }
  if (shown_.columns() != screen.columns() || shown_.rows() != screen.rows()) {
    shown_ = screen;
  } else {
    // Copies whole runs, the clipped parts included; otherwise cells beyond the edge would count
    // as changed in each frame. Resize forces a repaint, so they appear when the terminal grows.
    for (const CellRun& run : runs_) {
      for (int x = run.column; x < run.column + run.length; ++x) {
        shown_.At(x, run.row) = screen.At(x, run.row);
      }
    }
  }

  bool cursor_shown = screen.cursor_visible && screen.cursor_x < width && screen.cursor_y < height;
  int state = cursor_shown ? 1 : 0;
  if (state != cursor_state_) {
    curs_set(state);
    cursor_state_ = state;
  }
  // Must follow the drawing, since mvwadd_wch moves the window's cursor as well.
  if (cursor_shown) wmove(stdscr, screen.cursor_y, screen.cursor_x);
  if (!runs_.empty() || cursor_shown) {
    wnoutrefresh(stdscr);
    doupdate();
  }
}

}  // namespace platform::tui
