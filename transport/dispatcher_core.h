// The Dispatcher's core: everything it does for the clients on its desktop, with no windows.
// The window glue calls HandleCommand for each DISPATCHER_MESSAGE it receives, then sends the
// queued notifications (never while a command is being handled, since the client and the
// Dispatcher share one block during a command), and calls Poll on its timer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/types.h"
#include "transport/block_io.h"
#include "transport/password_guard.h"
#include "transport/post_office.h"
#include "transport/session_registry.h"
#include "transport/spool.h"
#include "transport/spool_index.h"
#include "transport/stream_check.h"

struct DispatcherOptions {
  size_t client_limit = 8;
  // The network login of the desktop's user, the answer to a login as "*"; empty: none.
  std::string network_login;
  // How often the glue should call Poll.
  int poll_interval_ms = 2000;
  // The Dispatcher's own window, announced with DNOTE_READY.
  HWND window = 0;
  size_t channel_limit = 64;
  // The clock of the password back-off (steady milliseconds; empty: the steady clock).
  transport::PasswordGuard::Clock clock_ms;
  // Where lines for the Dispatcher's log go (wrong passwords, never a password); empty: none.
  std::function<void(const std::string&)> log;
};

// A notification for the glue to send: DISPATCHER_MESSAGE to `target` with `wparam`, and as
// lParam either `lparam` or, when `block` is not empty, the handle of a new global block of
// the client's holding these bytes (which the client then owns).
struct DispatcherNotification {
  HWND target = 0;
  WORD wparam = 0;
  LPARAM lparam = 0;
  std::vector<uint8_t> block;
};

class DispatcherCore {
 public:
  DispatcherCore(const std::string& post_office_dir, DispatcherOptions options);
  ~DispatcherCore();
  DispatcherCore(const DispatcherCore&) = delete;
  DispatcherCore& operator=(const DispatcherCore&) = delete;

  // PO_OK when the post office could be opened; otherwise each command tries again and
  // answers -105 while it still fails.
  int16_t open_result() const { return open_result_; }
  const DispatcherOptions& options() const { return options_; }

  // One command. `block` is the 178-byte block of commands that have one (may be null for
  // DCMD_UNREGISTER and DCMD_CLOSE_CHANNEL, which take their argument from `lparam`);
  // `caller_window` is the window of the client that sent it, 0 when the glue cannot tell.
  int16_t HandleCommand(WORD command, uint8_t* block, BlockIo& io, WORD caller_window, LPARAM lparam = 0);

  // Queues DNOTE_READY for every top-level window (at start-up).
  void Announce();
  // The desktop user's network login changed: every client hears DNOTE_LOGIN_CHANGED.
  void SetNetworkLogin(const std::string& login);
  // Looks for new mail in the spools of the users logged in here.
  void Poll();
  std::vector<DispatcherNotification> TakeNotifications();

 private:
  struct Client {
    std::vector<std::string> users;  // in login order
    std::string last_announced;
  };
  struct Channel;
  // What DCMD_ERROR_TEXT answers: the failure of the caller's last command.
  struct Failure {
    int16_t code = 0;
    std::string text;
  };

  int16_t Register(uint8_t* block, WORD caller_window);
  int16_t Unregister(HWND window);
  int16_t Login(uint8_t* block, WORD caller_window);
  int16_t Logout(uint8_t* block, WORD caller_window);
  int16_t Lookup(uint8_t* block);
  int16_t FindRoute(uint8_t* block, BlockIo& io);
  int16_t OpenChannel(uint8_t* block, WORD caller_window);
  int16_t OpenSend(const std::string& name, WORD caller_window);
  int16_t OpenReceive(const uint8_t* descriptor, const std::string& name, WORD caller_window);
  int16_t Read(uint8_t* block, BlockIo& io, WORD caller_window);
  int16_t Write(uint8_t* block, BlockIo& io, WORD caller_window);
  int16_t CloseChannel(WORD number, WORD caller_window);
  // Marks a send broken: nothing of it is stored, and its close answers `text` again.
  int16_t BreakSend(Channel* channel, const std::string& text);
  int16_t ErrorText(uint8_t* block);
  int16_t GetIncoming(uint8_t* block, WORD caller_window);
  int16_t ChangePassword(uint8_t* block, WORD caller_window);
  int16_t CheckPassword(const transport::UserRecord& user, const std::string& password, const std::string& wrong);

  int16_t OpenPostOffice();
  int16_t Fail(int16_t code, const std::string& text);
  int16_t PostOfficeFailure(int16_t result);
  Channel* FindChannel(WORD number, WORD caller_window);
  WORD NewChannelNumber();
  bool LoggedIn(const std::string& user, WORD caller_window) const;
  bool AnyoneLoggedIn(WORD caller_window) const;
  void AnnounceTo(HWND target, const std::string& user);
  // Tells every client of `user` here that mail waits.
  void AnnounceToUser(const std::string& user);
  // At a login: tells `target` when mail waits that no other reader holds.
  void AnnounceWaiting(HWND target, const std::string& user);
  struct Waiting;
  Waiting& WaitingFor(const std::string& user);
  // The oldest message of `user` that waits and that no reader holds.
  bool FirstWaiting(const std::string& user, std::string* id);
  // Up to `limit` messages of `waiting` that no reader holds (with `unannounced_only`, of
  // those not yet announced), oldest first; the ones found gone leave the index.
  std::vector<std::string> FreeMessages(Waiting& waiting, bool unannounced_only, size_t limit);
  // Drops what is kept for users no longer logged in here.
  void ForgetUsersGone();
  bool PublishSessions();
  void RemoveAbandonedTransfers();
  std::set<std::string> UsersHere() const;
  // Who sends through a client: its users, for recognising a send it makes again.
  std::string SenderOf(HWND window) const;

  DispatcherOptions options_;
  std::string post_office_dir_;
  transport::PostOffice post_office_;
  int16_t open_result_ = transport::PO_ERR_IO;
  time_t swept_at_ = -1000000;  // monotonic seconds of the last RemoveAbandonedTransfers
  transport::SessionRegistry registry_;
  transport::PasswordGuard password_guard_;
  std::map<HWND, Client> clients_;
  std::map<WORD, std::unique_ptr<Channel>> channels_;
  WORD next_channel_ = 1;
  // For each user logged in here: the spool, and the messages the clients have been told of.
  struct Waiting {
    explicit Waiting(std::string dir) : spool(std::move(dir)) {}
    transport::SpoolIndex spool;
    std::set<std::string> announced;
  };
  std::map<std::string, Waiting> waiting_;
  std::vector<DispatcherNotification> notifications_;
  std::vector<uint8_t> transfer_buffer_;  // one DCMD_READ or DCMD_WRITE's data
  // Kept only for callers whose last command failed.
  std::map<WORD, Failure> failures_;
  WORD current_caller_ = 0;
};
