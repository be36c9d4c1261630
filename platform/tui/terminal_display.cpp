/*
 * Connects a terminal session to the window manager's event loop. Input and a timer are both event
 * sources that end in OnInput, which reads the decoded events, delivers them and sets the timer
 * again for a sequence still waiting. Present goes the other way, from the screen model through
 * screen_ to the renderer. One installed display is owned here, and the window manager holds only
 * a plain pointer to it.
 */
#include "platform/tui/terminal_display.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/kernel/profile.h"
#include "platform/tui/event_mapping.h"
#include "platform/tui/screen_mapping.h"
#include "platform/user/event_sources.h"
#include "platform/user/user.h"

namespace platform::tui {

std::unique_ptr<TerminalDisplay> TerminalDisplay::Open(const TerminalSession::Options& options, bool key_line,
                                                       std::string* error) {
  std::unique_ptr<TerminalDisplay> display(new TerminalDisplay());
  display->session_ = TerminalSession::Open(options, error);
  if (!display->session_) return nullptr;
  display->mouse_ = options.mouse;
  display->key_line_ = key_line;
  // The callbacks keep this plain pointer. The object stays in place when its unique_ptr is moved,
  // and the destructor removes both sources.
  TerminalDisplay* self = display.get();
  display->input_source_ =
      user::AddEventSource(display->session_->InputDescriptor(), POLLIN, [self](short) { self->OnInput(); });
  display->timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (display->timer_fd_ >= 0) {
    display->timer_source_ = user::AddEventSource(display->timer_fd_, POLLIN, [self](short) {
      uint64_t expirations;
      // Reading clears the expiry; otherwise poll would report the timer again at once. The
      // descriptor does not block, so the loop ends when nothing is left.
      while (read(self->timer_fd_, &expirations, sizeof expirations) > 0) {
      }
      self->OnInput();
    });
  }
  return display;
}

// Also runs when Open fails halfway, hence the checks. The sources go before the descriptor is
// closed, so that none is left watching a closed one.
TerminalDisplay::~TerminalDisplay() {
  if (input_source_ != 0) user::RemoveEventSource(input_source_);
  if (timer_source_ != 0) user::RemoveEventSource(timer_source_);
  if (timer_fd_ >= 0) close(timer_fd_);
  if (session_) session_->Close();
}

void TerminalDisplay::Present(const gdi::Surface& screen, const user::DisplayState& state) {
  const bool key_line = KeyLineShown();
  MapScreenModel(screen, state, screen_, key_line ? 1 : 0);
  // The model's rows count from 0, so its row count is the index of the extra row below it.
  if (key_line) DrawKeyLine(screen_, screen.rows());
  session_->renderer().Present(screen_);
}

void TerminalDisplay::Beep(UINT) {
  std::fputc('\a', stdout);
  std::fflush(stdout);
}

int TerminalDisplay::RunForegroundProgram(char* const argv[]) {
  // Output still buffered here would otherwise appear in the middle of the other program's.
  std::fflush(stdout);
  session_->LendTerminal();
  const int status = user::RunProgramAndWait(argv, true);
  session_->TakeTerminalBack();
  // Everything is drawn again; a size changed meanwhile arrives as a resize.
  InvalidateRect(0, nullptr, TRUE);
  return status;
}

void TerminalDisplay::OnInput() {
  std::vector<TerminalEvent> events;
  session_->ReadEvents(events);
  for (const TerminalEvent& event : events) {
    // A press on the key line is the key it names; the release and moves pass, so that a
    // drag that ends there still ends.
    const auto* mouse = std::get_if<MouseEvent>(&event);
    if (mouse != nullptr && KeyLineShown() && mouse->y >= Rows() && mouse->kind != MouseKind::kRelease &&
        mouse->kind != MouseKind::kMove) {
      std::optional<KeyEvent> key = KeyLineKeyAt(mouse->x);
      if (key && mouse->button == MouseButton::kLeft) DeliverTerminalEvent(*key);
      // Other buttons, the wheel and presses between two items end here, as no window lies under
      // the line.
      continue;
    }
    DeliverTerminalEvent(event);
  }
  ArmEscapeTimer();
  if (session_->hung_up() && !closing_) {
    // The terminal is gone: the program's main windows close as the user's closing would.
    closing_ = true;
    // A descriptor that has hung up stays ready, so keeping the source would wake the loop without
    // end.
    user::RemoveEventSource(input_source_);
    input_source_ = 0;
    EnumWindows(
        [](HWND window, LPARAM) {
          // Only windows without an owner are asked to close.
          if (GetWindow(window, GW_OWNER) == 0) PostMessage(window, WM_CLOSE, 0, 0);
          return TRUE;
        },
        0);
  }
}

void TerminalDisplay::ArmEscapeTimer() {
  if (timer_fd_ < 0) return;
  int wait = session_->TimeoutMs();
  // Left all zero when nothing waits, which disarms the timer.
  itimerspec when{};
  if (wait >= 0) {
    // Zero would disarm the timer; a due wait fires at once instead.
    long ns = wait > 0 ? static_cast<long>(wait) * 1000000L : 1L;
    when.it_value.tv_sec = ns / 1000000000L;
    when.it_value.tv_nsec = ns % 1000000000L;
  }
  timerfd_settime(timer_fd_, 0, &when, nullptr);
}

namespace {
std::unique_ptr<TerminalDisplay>& Installed() {
  static std::unique_ptr<TerminalDisplay> display;
  return display;
}
}  // namespace

bool InstallTerminalDisplay(std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    if (error != nullptr) *error = "standard input and output are not a terminal";
    return false;
  }
  const bool key_line = GetPrivateProfileInt("terminal", "KeyLine", 1, WinIniPath().c_str()) != 0;
  auto display = TerminalDisplay::Open(TerminalSession::Options{}, key_line, error);
  if (!display) return false;
  // Stored before SetDisplay, which gets a pointer to the stored object.
  Installed() = std::move(display);
  user::SetDisplay(Installed().get());
  user::DeliverResize();
  return true;
}

void RemoveTerminalDisplay() {
  if (!Installed()) return;
  // The window manager lets go of the pointer before the display is destroyed.
  user::SetDisplay(nullptr);
  Installed().reset();
}

}  // namespace platform::tui
