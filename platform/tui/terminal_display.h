// The terminal display back end: shows the window manager's screen model in the terminal and
// feeds the terminal's keys, mouse and resizes to the window manager. Its descriptors wait in
// the message loop with the others, so an idle program sleeps.
#pragma once

#include <memory>
#include <string>

#include "platform/tui/key_line.h"
#include "platform/tui/terminal_screen.h"
#include "platform/tui/terminal_session.h"
#include "platform/user/display.h"

namespace platform::tui {

class TerminalDisplay : public user::DisplayBackend {
 public:
  // Takes over the terminal; nullptr, with the reason in `error`, when there is none. With
  // `key_line` the terminal's last row shows the key line (key_line.h) and the screen is
  // one row shorter.
  static std::unique_ptr<TerminalDisplay> Open(const TerminalSession::Options& options, bool key_line,
                                               std::string* error);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  int Columns() override { return session_->columns(); }
  int Rows() override { return session_->rows() - (KeyLineShown() ? 1 : 0); }
  bool MousePresent() override { return mouse_; }
  bool ShowsGreyText() override { return session_->renderer().shows_grey(); }
  void Present(const gdi::Surface& screen, const user::DisplayState& state) override;
  void Beep(UINT kind) override;
  void SetTitle(const char* title) override;
  int RunForegroundProgram(char* const argv[]) override;

 private:
  TerminalDisplay() = default;
  bool KeyLineShown() { return key_line_ && RoomForKeyLine(session_->rows()); }
  void OnInput();
  void ArmEscapeTimer();

  std::unique_ptr<TerminalSession> session_;
  TerminalScreen screen_;
  bool mouse_ = true;
  bool key_line_ = true;
  int input_source_ = 0;
  int timer_fd_ = -1;  // wakes the loop when a lone Escape has waited long enough
  int timer_source_ = 0;
  bool closing_ = false;
};

// Opens the terminal display and makes it the window manager's display. False, with the
// reason, when standard input and output are not a terminal that can be driven. The key line
// shows unless WIN.INI says otherwise: [terminal] KeyLine=0.
bool InstallTerminalDisplay(std::string* error);
// Gives the terminal back and returns to the null display.
void RemoveTerminalDisplay();

}  // namespace platform::tui
