// The terminal half of the display: the small types it shares with whatever drives it. A screen
// of character cells goes out; key, mouse and resize events come back. Nothing here knows about
// windows or messages; an adapter turns these into the window manager's own.
#pragma once

#include <cstdint>
#include <variant>

namespace platform::tui {

// The 16-colour palette in the PC's order (0 black, 1 blue ... 7 light grey, 8 dark grey ...
// 15 white), as the window manager's colours come.
enum Colour : uint8_t {
  kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGrey,
  kDarkGrey, kLightBlue, kLightGreen, kLightCyan, kLightRed, kLightMagenta, kYellow, kWhite,
};

// Cell attributes, or-ed together.
enum : uint8_t {
  kAttrBold = 0x01,
  kAttrUnderline = 0x02,
  kAttrReverse = 0x04,
  kAttrDim = 0x08,
  // The character is a LineGlyph, not a Windows-1252 byte.
  kAttrGlyph = 0x10,
};

// Frame, scroll-bar and menu shapes that have no Windows-1252 byte. They are drawn with the
// terminal's line characters (Unicode box drawing, or the alternate character set).
enum LineGlyph : uint8_t {
  kGlyphHorizontal, kGlyphVertical,
  kGlyphTopLeft, kGlyphTopRight, kGlyphBottomLeft, kGlyphBottomRight,
  kGlyphTeeRight,   // |- : a vertical line with a branch to the right
  kGlyphTeeLeft,    // -| : a vertical line with a branch to the left
  kGlyphTeeDown,    // a horizontal line with a branch down
  kGlyphTeeUp,      // a horizontal line with a branch up
  kGlyphCross,
  kGlyphArrowUp, kGlyphArrowDown, kGlyphArrowLeft, kGlyphArrowRight,
  kGlyphShade,      // the track of a scroll bar
  kGlyphBlock,      // a scroll bar's thumb
  kGlyphCheck,      // a menu item's check mark
  kGlyphCount,
};

struct Cell {
  uint8_t character = ' ';  // Windows-1252, or a LineGlyph with kAttrGlyph
  uint8_t foreground = kLightGrey;
  uint8_t background = kBlack;
  uint8_t attributes = 0;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// Windows virtual-key codes the decoder produces (the Windows numbering; letters and digits are
// their ASCII capitals). Spelled kReturn and not VK_RETURN so that they never meet the window
// manager's own VK_ names.
namespace vk {
constexpr uint16_t kBack = 8, kTab = 9, kReturn = 13, kEscape = 27, kSpace = 32;
constexpr uint16_t kPrior = 33, kNext = 34, kEnd = 35, kHome = 36;
constexpr uint16_t kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
constexpr uint16_t kInsert = 45, kDelete = 46;
constexpr uint16_t kF1 = 112, kF10 = 121, kF12 = 123;  // F1 + n - 1
// US-layout punctuation keys.
constexpr uint16_t kOem1 = 0xBA;       // ;:
constexpr uint16_t kOemPlus = 0xBB;    // =+
constexpr uint16_t kOemComma = 0xBC;   // ,<
constexpr uint16_t kOemMinus = 0xBD;   // -_
constexpr uint16_t kOemPeriod = 0xBE;  // .>
constexpr uint16_t kOem2 = 0xBF;       // /?
constexpr uint16_t kOem3 = 0xC0;       // `~
constexpr uint16_t kOem4 = 0xDB;       // [{
constexpr uint16_t kOem5 = 0xDC;       // \|
constexpr uint16_t kOem6 = 0xDD;       // ]}
constexpr uint16_t kOem7 = 0xDE;       // '"
}  // namespace vk

// One key stroke. `virtual_key` is the key pressed (0 when the terminal only told the character,
// as for letters beyond ASCII); `character` is the Windows-1252 character it types (0 for keys
// that type none, such as arrows). So Enter is {vk::kReturn, 13}, Ctrl+M is {'M', 13, ctrl} and
// "é" is {0, 0xE9}. Terminals report presses only: `down` is true for every event the decoder
// makes, and the receiver follows each press with its release.
struct KeyEvent {
  uint16_t virtual_key = 0;
  uint8_t character = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool down = true;

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

enum class MouseButton : uint8_t { kNone, kLeft, kMiddle, kRight };
enum class MouseKind : uint8_t { kPress, kRelease, kDouble, kMove, kWheelUp, kWheelDown };

// A mouse event in cells, 0-based from the top-left corner. A second press of the same button
// at the same cell within the double-click time is reported as kDouble instead of kPress.
struct MouseEvent {
  int x = 0;
  int y = 0;
  MouseButton button = MouseButton::kNone;
  MouseKind kind = MouseKind::kPress;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;

  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// The terminal's new size in cells.
struct ResizeEvent {
  int columns = 0;
  int rows = 0;

  friend bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

using TerminalEvent = std::variant<KeyEvent, MouseEvent, ResizeEvent>;

}  // namespace platform::tui
