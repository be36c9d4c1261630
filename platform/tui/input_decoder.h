// Turns the bytes a terminal sends into key and mouse events: plain and control characters,
// UTF-8, Escape and Alt, the xterm, rxvt and Linux console forms of cursor and function keys,
// xterm's modifyOtherKeys, the kitty keyboard protocol and SGR (and old X10) mouse reports.
// It does no I/O and reads no clock: the caller passes the time, so tests are plain tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tui/terminal_types.h"

namespace platform::tui {

class InputDecoder {
 public:
  struct Options {
    // The terminal sends UTF-8 (else one byte a character, taken as Windows-1252).
    bool utf8 = true;
    // How long a lone Escape (or a half sequence) waits for the rest before it counts alone.
    int escape_timeout_ms = 40;
    // Two presses of one button on one cell within this time make a double click.
    int double_click_ms = 500;
  };

  InputDecoder();
  explicit InputDecoder(Options options);

  // Decodes the bytes that arrived at `now_ms` and appends the complete events. A sequence cut
  // by the end of `bytes` waits for the next call or for the timeout.
  void Feed(std::string_view bytes, int64_t now_ms, std::vector<TerminalEvent>& events);
  // Settles what has waited for the timeout: a lone Escape becomes the Escape key, "Esc [" is
  // Alt+[, and a half sequence is dropped.
  void Expire(int64_t now_ms, std::vector<TerminalEvent>& events);
  // Milliseconds until Expire has something to do, or -1 when nothing waits.
  int TimeoutMs(int64_t now_ms) const;

 private:
  void Drain(bool final, int64_t now_ms, std::vector<TerminalEvent>& events);
  // Each parses one unit at `pos` and returns the bytes it used, or 0 when the unit is not
  // complete yet (never 0 when `final`).
  size_t ParseOne(size_t pos, bool final, int64_t now_ms, std::vector<TerminalEvent>& events);
  size_t ParseCsi(size_t pos, bool final, int64_t now_ms, std::vector<TerminalEvent>& events);
  size_t ParseSs3(size_t pos, bool final, std::vector<TerminalEvent>& events);
  size_t ParsePlain(size_t pos, bool alt, bool final, std::vector<TerminalEvent>& events);
  void Mouse(MouseEvent event, int64_t now_ms, std::vector<TerminalEvent>& events);

  Options options_;
  std::string pending_;
  int64_t pending_since_ = 0;
  // The last press, for double clicks.
  MouseEvent last_press_;
  int64_t last_press_ms_ = 0;
  bool have_last_press_ = false;
  // The button of the last X10 press, since X10 releases do not tell it.
  MouseButton x10_button_ = MouseButton::kLeft;
};

}  // namespace platform::tui
