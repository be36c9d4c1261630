#include "platform/tui/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <ncursesw/curses.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform::tui {
namespace {

// Mouse reports: buttons (1000), drags (1002), in SGR form (1006).
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
// modifyOtherKeys level 2, and a push of the kitty keyboard protocol's "disambiguate" flag;
// terminals that know neither ignore both.
constexpr char kKeysOn[] = "\x1b[>4;2m\x1b[>1u";
constexpr char kKeysOff[] = "\x1b[<u\x1b[>4m";

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Signals whose handlers the session (or ncurses under it) changes, restored at the end.
constexpr int kHandledSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV,
                                   SIGBUS,  SIGFPE, SIGILL, SIGWINCH, SIGTSTP};

// What a signal handler needs to put the terminal back, prepared while the session opens:
// signal handlers may only write bytes and set the terminal's modes.
std::atomic<bool> g_restore_armed{false};
char g_restore_bytes[512];
size_t g_restore_length = 0;
struct termios g_saved_modes;
struct termios g_program_modes;  // the session's own, put back after a lent terminal
int g_resize_write_fd = -1;
struct sigaction g_previous_actions[sizeof kHandledSignals / sizeof kHandledSignals[0]];
TerminalSession* g_open_session = nullptr;

void WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

void RestoreFromSignal() {
  if (!g_restore_armed.exchange(false)) return;
  WriteAll(STDOUT_FILENO, g_restore_bytes, g_restore_length);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
}

void OnFatalSignal(int signal_number) {
  RestoreFromSignal();
  // SA_RESETHAND made the default action current: raised again, it ends the process.
  raise(signal_number);
}

void OnResize(int) {
  int saved_errno = errno;
  if (g_resize_write_fd >= 0) {
    char byte = 1;
    ssize_t ignored = write(g_resize_write_fd, &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void CloseAtExit() {
  if (g_open_session != nullptr) g_open_session->Close();
}

void AppendRestore(const char* bytes) {
  if (bytes == nullptr || bytes == reinterpret_cast<const char*>(-1)) return;
  size_t length = std::strlen(bytes);
  if (g_restore_length + length > sizeof g_restore_bytes) return;
  std::memcpy(g_restore_bytes + g_restore_length, bytes, length);
  g_restore_length += length;
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool IsLinuxConsole() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strncmp(term, "linux", 5) == 0;
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::Open(const Options& options,
                                                       std::string* error) {
  if (g_open_session != nullptr) {
    if (error) *error = "the terminal is already in use";
    return nullptr;
  }
  std::unique_ptr<TerminalSession> session(new TerminalSession(options));
  if (!session->Start(error)) return nullptr;
  return session;
}

TerminalSession::TerminalSession(const Options& options) : options_(options) {}

TerminalSession::~TerminalSession() { Close(); }

bool TerminalSession::Start(std::string* error) {
  auto fail = [&](const char* reason) {
    if (error) *error = reason;
    Close();
    return false;
  };
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    if (error) *error = "standard input and output are not a terminal";
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &g_saved_modes) != 0) {
    if (error) *error = "cannot read the terminal's modes";
    return false;
  }
  std::setlocale(LC_CTYPE, "");
  for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], nullptr, &g_previous_actions[i]);
  }
  renderer_ = TerminalRenderer::Open(nullptr, stdout, stdin, error);
  if (!renderer_) return false;
  open_ = true;
  g_open_session = this;
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(CloseAtExit) == 0;

  // Every key reaches the program: no signals, no flow control, no line editing, no CR to LF.
  raw();
  noecho();
  nonl();
  struct termios modes;
  tcgetattr(STDIN_FILENO, &modes);
  modes.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK | INPCK);
  modes.c_lflag &= ~(ISIG | ICANON | IEXTEN | ECHO | ECHONL);
  modes.c_cflag = (modes.c_cflag & ~CSIZE) | CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  g_program_modes = modes;
  def_prog_mode();  // ncurses comes back to these modes, not its own
  refresh();        // enters the alternate screen before the keyboard modes (kitty keeps one
                    // stack of them per screen)

  bool extended_keys = options_.extended_keys && !IsLinuxConsole();
  g_restore_length = 0;
  if (extended_keys) AppendRestore(kKeysOff);
  if (options_.mouse) AppendRestore(kMouseOff);
  AppendRestore(tigetstr(const_cast<char*>("sgr0")));
  AppendRestore(tigetstr(const_cast<char*>("cnorm")));
  AppendRestore(tigetstr(const_cast<char*>("rmcup")));
  if (options_.mouse) WriteAll(STDOUT_FILENO, kMouseOn, sizeof kMouseOn - 1);
  if (extended_keys) WriteAll(STDOUT_FILENO, kKeysOn, sizeof kKeysOn - 1);
  g_restore_armed = true;

  if (pipe2(resize_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) return fail("cannot make a pipe");
  g_resize_write_fd = resize_pipe_[1];
  struct sigaction action{};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = OnFatalSignal;
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : kFatalSignals) sigaction(signal_number, &action, nullptr);

  wake_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (wake_fd_ < 0) return fail("cannot make an epoll descriptor");
  struct epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.fd = STDIN_FILENO;
  epoll_ctl(wake_fd_, EPOLL_CTL_ADD, STDIN_FILENO, &watch);
  watch.data.fd = resize_pipe_[0];
  epoll_ctl(wake_fd_, EPOLL_CTL_ADD, resize_pipe_[0], &watch);

  InputDecoder::Options decoding;
  decoding.utf8 = renderer_->utf8();
  decoding.escape_timeout_ms = options_.escape_timeout_ms;
  decoding.double_click_ms = options_.double_click_ms;
  decoder_ = InputDecoder(decoding);
  return true;
}

void TerminalSession::Close() {
  if (!open_) return;
  open_ = false;
  if (g_restore_armed.exchange(false)) {
    // The sequences that undo our modes, without the part endwin does itself.
    std::string undo;
    if (options_.extended_keys && !IsLinuxConsole()) undo += kKeysOff;
    if (options_.mouse) undo += kMouseOff;
    WriteAll(STDOUT_FILENO, undo.data(), undo.size());
  }
  renderer_->Close();
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
  for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &g_previous_actions[i], nullptr);
  }
  g_resize_write_fd = -1;
  for (int& fd : resize_pipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (wake_fd_ >= 0) close(wake_fd_);
  wake_fd_ = -1;
  g_open_session = nullptr;
}

void TerminalSession::LendTerminal() {
  if (!open_) return;
  std::string undo;
  if (options_.extended_keys && !IsLinuxConsole()) undo += kKeysOff;
  if (options_.mouse) undo += kMouseOff;
  WriteAll(STDOUT_FILENO, undo.data(), undo.size());
  renderer_->Suspend();
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
}

void TerminalSession::TakeTerminalBack() {
  if (!open_) return;
  renderer_->Resume();
  tcsetattr(STDIN_FILENO, TCSANOW, &g_program_modes);  // what ncurses put back may not be all
  if (options_.mouse) WriteAll(STDOUT_FILENO, kMouseOn, sizeof kMouseOn - 1);
  if (options_.extended_keys && !IsLinuxConsole()) WriteAll(STDOUT_FILENO, kKeysOn, sizeof kKeysOn - 1);
}

int TerminalSession::TimeoutMs() const { return decoder_.TimeoutMs(NowMs()); }

void TerminalSession::ReadEvents(std::vector<TerminalEvent>& events) {
  if (!open_) return;
  char buffer[4096];
  bool resized = false;
  while (read(resize_pipe_[0], buffer, sizeof buffer) > 0) resized = true;
  if (resized) {
    struct winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      renderer_->Resize(size.ws_col, size.ws_row);
      events.emplace_back(ResizeEvent{size.ws_col, size.ws_row});
    }
  }
  // Take what the terminal has sent, but not forever when it keeps sending.
  for (int round = 0; round < 16 && !hung_up_; ++round) {
    struct pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) break;
    ssize_t n = (input.revents & POLLIN) ? read(STDIN_FILENO, buffer, sizeof buffer) : 0;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      hung_up_ = true;  // stop watching it, or the loop would never sleep again
      epoll_ctl(wake_fd_, EPOLL_CTL_DEL, STDIN_FILENO, nullptr);
      break;
    }
    decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), NowMs(), events);
  }
  decoder_.Expire(NowMs(), events);
}

}  // namespace platform::tui
