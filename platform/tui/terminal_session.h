// The program's hold on its terminal: raw input modes, the alternate screen, the mouse and
// keyboard reporting modes, resize signals, and putting everything back however the program
// ends (return, exit, a fatal signal, an uncaught exception).
//
// The event loop polls InputDescriptor() together with its other descriptors, with a timeout
// no longer than TimeoutMs(), and calls ReadEvents() when it wakes. An idle program sleeps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/tui/input_decoder.h"
#include "platform/tui/terminal_renderer.h"

namespace platform::tui {

class TerminalSession {
 public:
  struct Options {
    // Ask for xterm's modifyOtherKeys and the kitty keyboard protocol, so that Enter and
    // Ctrl+M, Tab and Ctrl+I differ. Never sent to the Linux console, which has neither.
    bool extended_keys = true;
    bool mouse = true;
    int escape_timeout_ms = 40;
    int double_click_ms = 500;
  };

  // Takes over the terminal on standard input and output. Returns nullptr, with the reason in
  // `error`, when they are not a terminal ncurses can drive. One session at a time.
  static std::unique_ptr<TerminalSession> Open(const Options& options, std::string* error);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Gives the terminal back as it was. The destructor does it too.
  void Close();
  // Lends the terminal, as it was before the session, to another program for a while, and
  // takes it back with the session's modes; the next frame repaints everything.
  void LendTerminal();
  void TakeTerminalBack();

  // Readable when keys, mouse reports or a resize wait.
  int InputDescriptor() const { return wake_fd_; }
  // How long the loop may sleep before ReadEvents must run again (-1: until input comes).
  int TimeoutMs() const;
  // Reads what is available without blocking and appends the decoded events.
  void ReadEvents(std::vector<TerminalEvent>& events);
  // True once the terminal has gone away (its input ended); the program should end.
  bool hung_up() const { return hung_up_; }

  TerminalRenderer& renderer() { return *renderer_; }
  int columns() const { return renderer_->columns(); }
  int rows() const { return renderer_->rows(); }

 private:
  explicit TerminalSession(const Options& options);
  bool Start(std::string* error);

  Options options_;
  InputDecoder decoder_;
  std::unique_ptr<TerminalRenderer> renderer_;
  int wake_fd_ = -1;       // epoll over the terminal and the resize pipe
  int resize_pipe_[2] = {-1, -1};
  bool hung_up_ = false;
  bool open_ = false;
};

}  // namespace platform::tui
