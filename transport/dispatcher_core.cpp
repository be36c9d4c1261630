/*
 * Carries out the clients' mail commands against a shared post office and queues the notifications
 * that result. HandleCommand hands each command to a method that reads its arguments from the
 * shared block and writes its answers back there. A client registers a window, logs users in on
 * it, then moves a message through a numbered channel: open, repeated reads or writes, close; only
 * the close stores a sent message or takes a received one out of its spool. Failures are filed
 * under the current caller until that caller's next command, so DCMD_ERROR_TEXT can fetch the
 * text. Poll, logins and closes share one index per user of waiting and announced messages.
 */
#include "transport/dispatcher_core.h"

#include <sodium.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/kernel/bytes.h"
#include "transport/descriptor.h"
#include "transport/protocol.h"
#include "transport/recent_sends.h"

using transport::Descriptor;
using transport::DestinationKind;
using transport::RouteKind;
using transport::RouteRecord;
using transport::SpoolClaim;
using transport::SpoolWriter;
using transport::UserRecord;

namespace {

// The largest count one DCMD_READ or DCMD_WRITE moves: results are signed 16-bit.
constexpr size_t kLargestTransfer = 0x7FFF;
constexpr WORD kLargestChannel = 0x7FFF;  // channel numbers stay positive when sign-extended

// A text field of the block, cut at its field's end when it is not terminated.
std::string FieldText(const uint8_t* block, size_t offset, size_t size = block::kNameField) {
  // One byte longer than a name field, so a field filled to its last byte still gets its
  // terminator.
  char text[block::kNameField + 1];
  bytes::GetText(block + offset, size, text, sizeof text);
  return text;
}

// A password field; the copy made on the way is wiped.
std::string SecretText(const uint8_t* block, size_t offset) {
  char text[block::kNameField + 1];
  bytes::GetText(block + offset, block::kNameField, text, sizeof text);
  std::string secret = text;
  // sodium_memzero is not optimised away as a plain memset of a dying buffer may be. The returned
  // string still holds the secret, so the caller has to wipe that one itself, as Login and
  // ChangePassword do before they return.
  sodium_memzero(text, sizeof text);
  return secret;
}

// The commands that need the 178-byte block.
bool TakesBlock(WORD command) {
  // A command that is not in the table counts as needing no block, so an unknown one sent without
  // a block still reaches the answer that names its number.
  const DispatcherCommand* entry = FindDispatcherCommand(command);
  return entry != nullptr && entry->needs_block;
}

// Clears a password field, so that no secret is left in the shared block.
void ClearField(uint8_t* block, size_t offset) { sodium_memzero(block + offset, block::kNameField); }

}  // namespace

// One open transfer, owned by channels_. The direction decides which half of the fields is in use:
// a send has a writer and no claim, a receipt has a claim and no writer. Destroying the channel
// ends the transfer without completing it.
struct DispatcherCore::Channel {
  WORD direction = 0;
  // The window that opened the channel, or 0 when the caller was not known; FindChannel then lets
  // any caller use it.
  HWND client = 0;
  std::string name;  // the destination (send) or the receiving user
  bool to_local_user = false;
  // Sending.
  std::unique_ptr<SpoolWriter> writer;
  // Follows the stream as it is written: a malformed piece breaks the send at once, and an
  // incomplete stream is refused at the close.
  transport::StreamCheck check;
  // Covers the same bytes as the writer, so that the close can recognise a stream that was already
  // stored.
  transport::StreamDigest digest;
  // Once set it stays set: further writes are refused and the close commits nothing.
  bool broken = false;
  Failure failure;  // why it broke, answered again by the close
  // Receiving.
  std::unique_ptr<SpoolClaim> claim;
  std::string message_id;
};

// The guard takes its clock from options_, not from the parameter, which has been moved from by
// then; this needs options_ to be declared before password_guard_. A post office that does not
// open leaves a usable object, and the commands try again.
DispatcherCore::DispatcherCore(const std::string& post_office_dir, DispatcherOptions options)
    : options_(std::move(options)), post_office_dir_(post_office_dir), password_guard_(options_.clock_ms) {
  OpenPostOffice();
}

// Also called again by the commands while it fails: a post office on a network drive that
// was out of reach for a moment is used as soon as it is back.
int16_t DispatcherCore::OpenPostOffice() {
  open_result_ = post_office_.Open(post_office_dir_);
  // Joining the session registry is part of opening. When it fails, the result becomes PO_ERR_IO,
  // so the next command repeats both steps instead of working without a session.
  if (open_result_ == transport::PO_OK && !registry_.Join(post_office_.SessionsDir())) {
    open_result_ = transport::PO_ERR_IO;
  }
  if (open_result_ == transport::PO_OK) RemoveAbandonedTransfers();
  return open_result_;
}

// What Dispatchers that crashed while receiving a message left behind in the spools and
// queues; their session files go when a Dispatcher joins. Done at the start and every half
// minute, for the Dispatchers sharing the post office that end meanwhile.
void DispatcherCore::RemoveAbandonedTransfers() {
  constexpr int64_t kSweepSeconds = 30;
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The monotonic clock is not moved by changes of the time of day. As swept_at_ starts at
  // -1000000, the first call sweeps even just after boot: at second 5 the difference is 1000005,
  // well over 30.
  if (now.tv_sec - swept_at_ < kSweepSeconds) return;
  // Noted before the work, so an area that cannot be listed now is tried again after the interval,
  // not on every poll.
  swept_at_ = now.tv_sec;
  transport::RemoveEndedSessions(post_office_.SessionsDir());
  for (const char* area : {"/spool", "/queue"}) {
    std::vector<std::string> names;
    if (!transport::ListDirectory(post_office_.dir() + area, &names)) continue;
    for (const std::string& name : names) {
      // Only entries that are valid mail names are made into paths; anything else lying in the
      // area is left alone.
      if (transport::IsValidMailName(name)) transport::RemoveAbandonedFiles(post_office_.dir() + area + "/" + name, 0);
    }
  }
}

// Open sends are discarded and open receipts released by the channels' own destructors:
// nothing half written becomes mail and nothing half read leaves its spool.
DispatcherCore::~DispatcherCore() = default;

// The order of the tests matters. Finding the Dispatcher and asking for an error text work without
// a post office; closing and unregistering take their argument from lparam and so come before the
// test for a missing block; the handlers below that test can rely on a block when the command
// table asks for one.
int16_t DispatcherCore::HandleCommand(WORD command, uint8_t* block, BlockIo& io, WORD caller_window,
                                      LPARAM lparam) {
  // Without its post office the Dispatcher can still be found, so that clients hear -105
  // rather than that no Dispatcher is installed.
  if (command == DCMD_FIND_DISPATCHER) {
    // A caller that is not known cannot be answered directly, so the notification then goes to
    // every top-level window.
    notifications_.push_back(
        {caller_window != 0 ? caller_window : HWND_BROADCAST, DNOTE_READY, options_.window, {}});
    return 0;
  }
  // Set before anything can fail, because Fail files its text under this window. Callers that
  // cannot be told apart share the entry for 0.
  current_caller_ = caller_window;
  // Has to come before the erase that follows, which would drop the very text being asked for.
  if (command == DCMD_ERROR_TEXT && block != nullptr) return ErrorText(block);
  failures_.erase(caller_window);  // DCMD_ERROR_TEXT tells of this command's failure only
  // The post office is opened again only while the last attempt failed. After one success
  // open_result_ stays PO_OK, and later trouble shows in the results of the single calls.
  if (open_result_ != transport::PO_OK && OpenPostOffice() != transport::PO_OK) {
    return Fail(DERR_NO_SERVICE, "The post office cannot be reached.");
  }
  if (command == DCMD_UNREGISTER) {
    // The low word names the window to unregister; 0 means the caller itself.
    HWND window = LOWORD(static_cast<uint32_t>(lparam));
    return Unregister(window != 0 ? window : caller_window);
  }
  if (command == DCMD_CLOSE_CHANNEL)
    return CloseChannel(LOWORD(static_cast<uint32_t>(lparam)), caller_window);
  if (block == nullptr && TakesBlock(command))
    return Fail(DERR_FAILED, "The command came without its block.");
  switch (command) {
    case DCMD_REGISTER:
      return Register(block, caller_window);
    case DCMD_LOOKUP:
      return Lookup(block);
    case DCMD_OPEN_CHANNEL:
      return OpenChannel(block, caller_window);
    case DCMD_READ:
      return Read(block, io, caller_window);
    case DCMD_WRITE:
      return Write(block, io, caller_window);
    case DCMD_ERROR_TEXT:
      return ErrorText(block);
    case DCMD_GET_INCOMING:
      return GetIncoming(block, caller_window);
    case DCMD_LOGIN:
      return Login(block, caller_window);
    case DCMD_LOGOUT:
      return Logout(block, caller_window);
    case DCMD_FIND_ROUTE:
      return FindRoute(block, io);
    case DCMD_CHANGE_PASSWORD:
      return ChangePassword(block, caller_window);
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "Unknown command 0x%04X.", command);
      return Fail(DERR_FAILED, text);
    }
  }
}

void DispatcherCore::Announce() {
  notifications_.push_back({HWND_BROADCAST, DNOTE_READY, options_.window, {}});
}

// Changes only what a later login as "*" stands for. Users already logged in under the former name
// stay so until they log out or their client unregisters.
void DispatcherCore::SetNetworkLogin(const std::string& login) {
  options_.network_login = login;
  for (const auto& [window, client] : clients_)
    notifications_.push_back({window, DNOTE_LOGIN_CHANGED, 0, {}});
}

// The swap leaves the queue empty, so each notification is handed out once, in the order it was
// queued.
std::vector<DispatcherNotification> DispatcherCore::TakeNotifications() {
  std::vector<DispatcherNotification> taken;
  taken.swap(notifications_);
  return taken;
}

void DispatcherCore::Poll() {
  // Polling does not try to reopen the post office; that is left to the commands.
  if (open_result_ != transport::PO_OK) return;
  RemoveAbandonedTransfers();
  // UsersHere gives each name once, so a user logged in through two windows has the spool read
  // once per poll.
  for (const std::string& user : UsersHere()) {
    Waiting& waiting = WaitingFor(user);
    // When Refresh returns false, nothing is forgotten or announced for this user on this poll.
    if (!waiting.spool.Refresh()) continue;
    // Forget what has been received meanwhile, so the set stays as small as the spool.
    const std::set<std::string>& present = waiting.spool.ids();
    // With A and B in the spool and A and C announced, C is dropped here; B is then probed below
    // and, if free, announced.
    for (auto it = waiting.announced.begin(); it != waiting.announced.end();) {
      it = present.count(*it) ? std::next(it) : waiting.announced.erase(it);
    }
    // A message another reader holds is looked at again on the next poll.
    std::vector<std::string> fresh = FreeMessages(waiting, true, SIZE_MAX);
    // Marked before the clients are told, and told once however many messages are fresh; the next
    // poll passes these over.
    waiting.announced.insert(fresh.begin(), fresh.end());
    if (!fresh.empty()) AnnounceToUser(user);
  }
}

// Returns the code it was given, so a handler can fail and return in one statement. The openers of
// channels drop that value and return 0 instead, since their result is a channel number.
int16_t DispatcherCore::Fail(int16_t code, const std::string& text) {
  failures_[current_caller_] = Failure{code, text};
  return code;
}

// Post office codes are not passed on to clients: each becomes DERR_TEXT_WAITING, with its meaning
// in the text.
int16_t DispatcherCore::PostOfficeFailure(int16_t result) {
  return Fail(DERR_TEXT_WAITING, std::string("Post office: ") + transport::PostOfficeErrorText(result));
}

// --- clients and logins ---------------------------------------------------------------------

int16_t DispatcherCore::Register(uint8_t* block, WORD caller_window) {
  HWND window = bytes::GetU16(block + block::kRegisterWindow);
  // A window named in the block takes precedence over the sender's. Since 0 is refused next,
  // clients_ never has an entry for window 0.
  if (window == 0) window = caller_window;
  if (window == 0) return Fail(DERR_FAILED, "The registration names no window.");
  // Registering again is allowed: it keeps the users logged in and does not count against the
  // limit. With a limit of 8, a ninth window is refused while the eight known ones may still
  // repeat the command.
  if (!clients_.count(window)) {
    if (clients_.size() >= options_.client_limit)
      return Fail(DERR_TOO_MANY_APPS, "Too many applications for the Dispatcher.");
    clients_[window] = Client{};
  }
  notifications_.push_back({window, DNOTE_LOGIN_CHANGED, 0, {}});
  return 0;
}

// Ends the client's transfers first, while the client entry still exists, then the client, then
// what was kept for its users. The last two steps work from the clients that remain, so they have
// to follow the erase.
int16_t DispatcherCore::Unregister(HWND window) {
  auto client = clients_.find(window);
  if (client == clients_.end()) return Fail(DERR_FAILED, "The application is not registered.");
  for (auto it = channels_.begin(); it != channels_.end();) {
    if (it->second->client == window) {
      // A receipt cut short leaves its message waiting. Forgetting that it was announced makes the
      // next poll tell the user's other clients of it again.
      if (it->second->direction == CHANNEL_RECEIVE)
        WaitingFor(it->second->name).announced.erase(it->second->message_id);
      it = channels_.erase(it);
    } else {
      ++it;
    }
  }
  clients_.erase(client);
  ForgetUsersGone();
  PublishSessions();
  return 0;
}

// All outcomes run to the single exit at the end, because the password copy has to be wiped there;
// an early return would leave it in memory.
int16_t DispatcherCore::Login(uint8_t* block, WORD caller_window) {
  std::string password = SecretText(block, block::kPassword);
  // Cleared before any check, so the shared block loses the password whether the login succeeds or
  // not.
  ClearField(block, block::kPassword);
  std::string name = FieldText(block, block::kMailName);
  HWND window = bytes::GetU16(block + block::kClientWindow);
  if (window == 0) window = caller_window;
  auto client = clients_.find(window);
  int16_t result = 0;
  if (client == clients_.end()) {
    result = Fail(DERR_TEXT_WAITING, "Register with the Dispatcher before logging in.");
  } else if (name == "*" && options_.network_login.empty()) {
    result = Fail(DERR_NAME_REFUSED, "The network login is not known.");
  } else {
    // The real name is written back into the block, so a client that logged in as "*" learns who
    // it is.
    if (name == "*") {
      name = options_.network_login;
      bytes::PutText(block + block::kMailName, block::kNameField, name.c_str());
    }
    UserRecord user;
    int16_t found = post_office_.FindUser(name, &user);
    if (found == transport::PO_ERR_NO_USER) {
      result = Fail(DERR_NAME_REFUSED, "Unknown user " + name + ".");
    } else if (found != transport::PO_OK) {
      result = PostOfficeFailure(found);
    } else if (!user.hash.empty() && password.empty()) {
      result = Fail(DERR_PASSWORD, "A password is needed for " + name + ".");
    } else if ((result = CheckPassword(user, password, "Wrong password for " + name + ".")) != 0) {
    } else {
      std::vector<std::string>& users = client->second.users;
      // Logging in twice on one window adds no second entry, yet the client is still told of
      // waiting mail below.
      if (std::find(users.begin(), users.end(), name) == users.end()) {
        // Has to be asked before the name is added, or it would always be found. Only the first
        // login of a user here changes the published list, so only that one is published.
        bool new_here = !UsersHere().count(name);
        users.push_back(name);
        // A login the post office does not know of would let the user be removed meanwhile.
        if (new_here && !PublishSessions()) {
          // Takes back exactly the name just added, which is the last one, and leaves the client
          // as it was before the command.
          users.pop_back();
          result = Fail(DERR_TEXT_WAITING, "The login of " + name + " cannot be recorded in the post office.");
        }
      }
      if (result == 0) AnnounceWaiting(window, name);
    }
  }
  sodium_memzero(password.data(), password.size());
  return result;
}

// With a known caller only that client loses the user; with caller 0 the user is logged out of
// every client here. Transfers already open are not touched.
int16_t DispatcherCore::Logout(uint8_t* block, WORD caller_window) {
  std::string name = FieldText(block, block::kMailName);
  bool found = false;
  for (auto& [window, client] : clients_) {
    if (caller_window != 0 && window != caller_window) continue;
    auto it = std::find(client.users.begin(), client.users.end(), name);
    if (it == client.users.end()) continue;
    client.users.erase(it);
    found = true;
  }
  if (!found) return Fail(DERR_FAILED, name + " is not logged in.");
  ForgetUsersGone();
  PublishSessions();
  return 0;
}

// As in Login, the single exit lets both password copies be wiped on every outcome.
int16_t DispatcherCore::ChangePassword(uint8_t* block, WORD caller_window) {
  std::string name = FieldText(block, block::kChangeName);
  std::string current = SecretText(block, block::kChangeCurrent);
  std::string fresh = SecretText(block, block::kChangeNew);
  ClearField(block, block::kChangeCurrent);
  ClearField(block, block::kChangeNew);
  UserRecord user;
  int16_t found = transport::PO_OK;
  int16_t result = 0;
  // Window 0 is never registered, so a caller that cannot be identified is refused here.
  if (!clients_.count(caller_window)) {
    result = Fail(DERR_TEXT_WAITING, "Register with the Dispatcher before changing a password.");
  } else if (fresh.empty() && fresh != current) {  // the same password again only checks it
    result = Fail(DERR_TEXT_WAITING, "An empty password is not a password.");
  } else if ((found = post_office_.FindUser(name, &user)) == transport::PO_ERR_NO_USER) {
    result = Fail(DERR_NAME_REFUSED, "Unknown user " + name + ".");
  } else if (found != transport::PO_OK) {
    result = PostOfficeFailure(found);
  } else if ((result = CheckPassword(user, current, "The current password is wrong.")) != 0) {
  } else if (fresh != current) {
    int16_t changed = post_office_.SetPassword(name, fresh);
    if (changed != transport::PO_OK) result = PostOfficeFailure(changed);
  }
  sodium_memzero(current.data(), current.size());
  sodium_memzero(fresh.data(), fresh.size());
  return result;
}

int16_t DispatcherCore::CheckPassword(const UserRecord& user, const std::string& password,
                                      const std::string& wrong) {
  // While the back-off lasts the password is neither tested nor recorded, so even the right one is
  // refused until the time is up.
  int64_t wait_ms = password_guard_.WaitLeft(user.name);
  if (wait_ms > 0) {
    // Rounded up, so the text never says 0 s: 1 ms left gives 1 s, and 1500 ms gives 2 s.
    return Fail(DERR_PASSWORD, "Too many wrong passwords for " + user.name + "; try again in " +
                                   std::to_string((wait_ms + 999) / 1000) + " s.");
  }
  bool right = transport::PostOffice::CheckPassword(user, password);
  int64_t delay_ms = 0;
  // Right answers are recorded as well as wrong ones, so this has to come before the return for a
  // right password.
  int in_a_row = password_guard_.Record(user.name, right, &delay_ms);
  if (right) return 0;
  if (options_.log) {
    std::string line = "wrong password for " + user.name + " (" + std::to_string(in_a_row) + " in a row)";
    if (delay_ms > 0) line += "; the next is refused for " + std::to_string(delay_ms / 1000) + " s";
    options_.log(line);
  }
  return Fail(DERR_PASSWORD, wrong);
}

// Caller 0 matches any client, so the user then needs to be logged in on some window here. For a
// known caller only its own logins count.
bool DispatcherCore::LoggedIn(const std::string& user, WORD caller_window) const {
  for (const auto& [window, client] : clients_) {
    if (caller_window != 0 && window != caller_window) continue;
    if (std::find(client.users.begin(), client.users.end(), user) != client.users.end()) return true;
  }
  return false;
}

bool DispatcherCore::AnyoneLoggedIn(WORD caller_window) const {
  for (const auto& [window, client] : clients_) {
    if (caller_window != 0 && window != caller_window) continue;
    if (!client.users.empty()) return true;
  }
  return false;
}

// Sorts a copy, so the order of logins does not change the result and the client's own list keeps
// that order: B then A gives "A\nB\n", the same as A then B. An unknown window gives an empty
// string.
std::string DispatcherCore::SenderOf(HWND window) const {
  auto client = clients_.find(window);
  if (client == clients_.end()) return "";
  std::vector<std::string> users = client->second.users;
  std::sort(users.begin(), users.end());
  std::string sender;
  for (const std::string& user : users) sender += user + "\n";
  return sender;
}

std::set<std::string> DispatcherCore::UsersHere() const {
  std::set<std::string> users;
  for (const auto& [window, client] : clients_) users.insert(client.users.begin(), client.users.end());
  return users;
}

// Hands over the full list of users here, not a change to it, so it can be called after any login
// or logout.
bool DispatcherCore::PublishSessions() {
  std::set<std::string> users = UsersHere();
  return registry_.Publish(std::vector<std::string>(users.begin(), users.end()));
}

// --- destinations ---------------------------------------------------------------------------

int16_t DispatcherCore::Lookup(uint8_t* block) {
  std::string name = FieldText(block, block::kMailName);
  Descriptor descriptor;
  descriptor.name = name;
  UserRecord user;
  // Users are tried before routes, so a user hides a route entry of the same name; OpenSend
  // follows the same order.
  int16_t found = post_office_.FindUser(name, &user);
  if (found == transport::PO_OK) {
    descriptor.kind = DestinationKind::kLocalUser;
    descriptor.post_office = post_office_.name();
  } else if (found != transport::PO_ERR_NO_USER) {
    // Only "no such user" leads on to the route table. Any other failure is reported as itself, or
    // a post office that cannot be read would look like an unknown name.
    return PostOfficeFailure(found);
  } else {
    RouteRecord route;
    int16_t routed = post_office_.FindRoute(name, &route);
    if (routed != transport::PO_OK && routed != transport::PO_ERR_NO_ROUTE) return PostOfficeFailure(routed);
    // An entry that is only a route is not a destination for a lookup, although OpenSend accepts
    // it and queues mail for it.
    if (routed != transport::PO_OK || route.kind == RouteKind::kRoute) {
      return Fail(DERR_FAILED, name + " is not a known destination.");
    }
    descriptor.kind =
        route.kind == RouteKind::kGateway ? DestinationKind::kGateway : DestinationKind::kPostOffice;
    descriptor.post_office = name;
  }
  transport::EncodeDescriptor(descriptor, block + block::kDescriptor);
  return 0;
}

int16_t DispatcherCore::FindRoute(uint8_t* block, BlockIo& io) {
  std::string name = FieldText(block, block::kMailName);
  // Zeroed first, so that a failed command does not leave the client an old handle to take for a
  // new one.
  bytes::PutU16(block + block::kRouteHandle, 0);
  RouteRecord route;
  int16_t found = post_office_.FindRoute(name, &route);
  if (found == transport::PO_ERR_NO_ROUTE) return Fail(DERR_FAILED, "No route to " + name + ".");
  if (found != transport::PO_OK) return PostOfficeFailure(found);
  // The extra byte takes the string's terminator along.
  HGLOBAL text = io.CreateBlock(reinterpret_cast<const uint8_t*>(route.text.c_str()), route.text.size() + 1);
  if (text == 0) return Fail(DERR_TEXT_WAITING, "Not enough memory for the route text.");
  bytes::PutU16(block + block::kRouteHandle, text);
  return 0;
}

// --- channels -------------------------------------------------------------------------------

WORD DispatcherCore::NewChannelNumber() {
  // Numbers run from 1 to 0x7FFF and then begin again at 1; 0 is left out because it means
  // failure. The counter moves on with each try, so a number just closed is not handed out again
  // at once. Nothing is reserved here: the caller has to enter its channel into channels_ itself.
  for (WORD tries = 0; tries < kLargestChannel; ++tries) {
    WORD number = next_channel_;
    next_channel_ = next_channel_ >= kLargestChannel ? 1 : static_cast<WORD>(next_channel_ + 1);
    if (!channels_.count(number)) return number;
  }
  return 0;
}

// The pointer belongs to channels_ and is good only until the channel is erased.
DispatcherCore::Channel* DispatcherCore::FindChannel(WORD number, WORD caller_window) {
  auto it = channels_.find(number);
  if (it == channels_.end()) return nullptr;
  Channel* channel = it->second.get();
  // A channel of another client looks the same as one that does not exist. When either side is 0
  // the owner cannot be compared, and the channel is given out.
  if (caller_window != 0 && channel->client != 0 && channel->client != caller_window) return nullptr;
  return channel;
}

// Success is a positive channel number and every failure is 0, so the client has to ask for the
// error text to learn the reason.
int16_t DispatcherCore::OpenChannel(uint8_t* block, WORD caller_window) {
  std::string name = FieldText(block, block::kMailName);
  WORD direction = bytes::GetU16(block + block::kDirection);
  // Counts the open channels of all clients together.
  if (channels_.size() >= options_.channel_limit) {
    Fail(DERR_TEXT_WAITING, "Too many open transfers.");
    return 0;
  }
  if (direction == CHANNEL_SEND) return OpenSend(name, caller_window);
  if (direction == CHANNEL_RECEIVE) return OpenReceive(block + block::kDescriptor, name, caller_window);
  Fail(DERR_TEXT_WAITING, "Unknown transfer direction.");
  return 0;
}

int16_t DispatcherCore::OpenSend(const std::string& name, WORD caller_window) {
  // Any user logged in through the caller will do, since the command does not say who is sending.
  if (!AnyoneLoggedIn(caller_window)) {
    Fail(DERR_TEXT_WAITING, "Log in before sending mail.");
    return 0;
  }
  auto channel = std::make_unique<Channel>();
  channel->direction = CHANNEL_SEND;
  channel->client = caller_window;
  channel->name = name;
  std::string dir;
  UserRecord user;
  int16_t found = post_office_.FindUser(name, &user);
  if (found == transport::PO_OK) {
    dir = post_office_.SpoolDir(name);
    channel->to_local_user = true;
  } else if (found != transport::PO_ERR_NO_USER) {
    PostOfficeFailure(found);
    return 0;
  } else {
    // A post office or gateway of the route table, also one known only by a route: its
    // outgoing queue, from which the links carry it on.
    RouteRecord route;
    int16_t routed = post_office_.FindRoute(name, &route);
    if (routed != transport::PO_OK) {
      if (routed != transport::PO_ERR_NO_ROUTE)
        PostOfficeFailure(routed);
      else
        Fail(DERR_TEXT_WAITING, name + " is not a known destination.");
      return 0;
    }
    dir = post_office_.QueueDir(name);
    // The queue directory is made when mail is first sent there. The result is not looked at,
    // because the answer to the client depends on whether Begin returns a writer.
    transport::MakeDirectory(dir);
  }
  channel->writer = SpoolWriter::Begin(dir);
  if (!channel->writer) {
    Fail(DERR_TEXT_WAITING, "Cannot store mail for " + name + ".");
    return 0;
  }
  WORD number = NewChannelNumber();
  // Returning here destroys the channel, and with it the writer just begun, so nothing of it is
  // kept.
  if (number == 0) {
    Fail(DERR_TEXT_WAITING, "Too many open transfers.");
    return 0;
  }
  channels_[number] = std::move(channel);
  return static_cast<int16_t>(number);
}

int16_t DispatcherCore::OpenReceive(const uint8_t* descriptor_bytes, const std::string& name,
                                    WORD caller_window) {
  Descriptor descriptor;
  // These bytes come from the client. The name has to agree in both places and be a valid mail
  // name before it is used to find a spool directory.
  if (!transport::DecodeDescriptor(descriptor_bytes, &descriptor) ||
      descriptor.kind != DestinationKind::kWaiting || descriptor.name != name ||
      !transport::IsValidMailName(name)) {
    Fail(DERR_TEXT_WAITING, "The description of the waiting mail is not valid.");
    return 0;
  }
  if (!LoggedIn(name, caller_window)) {
    Fail(DERR_TEXT_WAITING, name + " is not logged in.");
    return 0;
  }
  auto channel = std::make_unique<Channel>();
  channel->direction = CHANNEL_RECEIVE;
  channel->client = caller_window;
  channel->name = name;
  channel->message_id = descriptor.message_id;
  // The claim is taken at the open and held by the channel, so other readers find the message busy
  // until the channel closes.
  switch (SpoolClaim::Take(post_office_.SpoolDir(name), descriptor.message_id, &channel->claim)) {
    case SpoolClaim::Outcome::kClaimed:
      break;
    case SpoolClaim::Outcome::kBusy:
      Fail(DERR_TEXT_WAITING, "The message is being received elsewhere.");
      return 0;
    case SpoolClaim::Outcome::kGone:
      Fail(DERR_TEXT_WAITING, "The message is no longer waiting.");
      return 0;
    case SpoolClaim::Outcome::kFailed:
      Fail(DERR_TEXT_WAITING, "The waiting message cannot be read.");
      return 0;
  }
  WORD number = NewChannelNumber();
  // As in OpenSend, returning drops the channel; here that releases the claim and the message
  // stays waiting.
  if (number == 0) {
    Fail(DERR_TEXT_WAITING, "Too many open transfers.");
    return 0;
  }
  channels_[number] = std::move(channel);
  return static_cast<int16_t>(number);
}

int16_t DispatcherCore::Read(uint8_t* block, BlockIo& io, WORD caller_window) {
  Channel* channel = FindChannel(bytes::GetU16(block + block::kChannel), caller_window);
  // A handle of 0 with a positive count tells the client that the data lies in the block itself.
  bytes::PutU16(block + block::kDataHandle, 0);
  if (channel == nullptr || channel->direction != CHANNEL_RECEIVE)
    return Fail(DERR_FAILED, "Unknown receiving channel.");
  // A request for 0x9000 bytes is cut to 0x7FFF, since a larger count would come out negative in
  // the 16-bit result.
  size_t wanted = std::min<size_t>(bytes::GetU16(block + block::kCount), kLargestTransfer);
  if (wanted == 0) return 0;
  std::vector<uint8_t>& data = transfer_buffer_;
  data.resize(wanted);
  // Peek leaves the position where it is, and Advance follows only once the data has been
  // delivered. If no global block can be made in between, the client can repeat the read and lose
  // nothing.
  long got = channel->claim->Peek(data.data(), wanted);
  if (got < 0) return Fail(DERR_TEXT_WAITING, "The waiting message cannot be read.");
  if (got == 0) return 0;
  // The count delivered decides where the data travels, as the client reads it back.
  if (static_cast<size_t>(got) <= block::kInlineData) {
    std::memcpy(block + block::kData, data.data(), static_cast<size_t>(got));
  } else {
    HGLOBAL out = io.CreateBlock(data.data(), static_cast<size_t>(got));
    if (out == 0) return Fail(DERR_TEXT_WAITING, "Not enough memory for the data.");
    bytes::PutU16(block + block::kDataHandle, out);
  }
  channel->claim->Advance(static_cast<size_t>(got));
  return static_cast<int16_t>(got);
}

int16_t DispatcherCore::Write(uint8_t* block, BlockIo& io, WORD caller_window) {
  Channel* channel = FindChannel(bytes::GetU16(block + block::kChannel), caller_window);
  if (channel == nullptr || channel->direction != CHANNEL_SEND)
    return Fail(DERR_FAILED, "Unknown sending channel.");
  if (channel->broken) return Fail(channel->failure.code, channel->failure.text);
  size_t count = bytes::GetU16(block + block::kCount);
  if (count == 0) return 0;
  // The result tells the client how much was accepted: of 0x9000 bytes, 0x7FFF are taken and the
  // client has to send the rest again.
  size_t taken = std::min(count, kLargestTransfer);
  const uint8_t* bytes_in = block + block::kData;
  // Decided by the client's full count, not by the part taken, because that count determined where
  // the client put the data.
  if (count > block::kInlineData) {
    // Read where the block lies: nothing here frees or moves it before the write is done.
    bytes_in = io.ViewBlock(bytes::GetU16(block + block::kDataHandle), taken);
    if (bytes_in == nullptr) return BreakSend(channel, "The data block is missing or too small.");
  }
  channel->check.Feed(bytes_in, taken);
  // Checked before the writer sees the piece, so a malformed one is never written.
  if (channel->check.malformed()) return BreakSend(channel, "The message stream is damaged.");
  channel->digest.Feed(bytes_in, taken);
  if (!channel->writer->Write(bytes_in, taken)) {
    return BreakSend(channel, "Mail for " + channel->name + " cannot be stored (disk full?).");
  }
  return static_cast<int16_t>(taken);
}

// The channel stays open, so the client still has to close it.
int16_t DispatcherCore::BreakSend(Channel* channel, const std::string& text) {
  channel->broken = true;
  // Kept in the channel besides the caller's entry, because that entry is erased when the caller's
  // next command begins.
  channel->failure = Failure{DERR_TEXT_WAITING, text};
  return Fail(DERR_TEXT_WAITING, text);
}

int16_t DispatcherCore::CloseChannel(WORD number, WORD caller_window) {
  if (FindChannel(number, caller_window) == nullptr) return Fail(DERR_FAILED, "Unknown channel.");
  // Taken out of the table before the outcome is known, so the number is free again even when the
  // close fails. Each return below destroys the channel, which discards a writer that was not
  // committed or releases a claim.
  std::unique_ptr<Channel> channel = std::move(channels_[number]);
  channels_.erase(number);
  if (channel->direction == CHANNEL_SEND) {
    // A transfer that broke tells why once more: the client logs the close's text.
    if (channel->broken) return Fail(channel->failure.code, channel->failure.text);
    if (!channel->check.complete()) {
      return Fail(DERR_TEXT_WAITING, "The transfer to " + channel->name + " broke off; nothing was sent.");
    }
    // A client that lost the answer to its close sends the same stream again: it was stored.
    const std::string& dir = channel->writer->dir();
    std::string digest = channel->digest.Finish(SenderOf(channel->client), channel->name);
    // Reports success without a commit; the second copy is discarded with the channel, so the
    // recipient gets the message once.
    if (transport::WasStored(dir, digest)) return 0;
    std::string id = channel->writer->Commit(
        [&](const std::string& new_id) { return transport::NoteStoring(dir, digest, new_id); });
    if (id.empty()) return Fail(DERR_TEXT_WAITING, "Mail for " + channel->name + " cannot be stored.");
    // Only a user logged in here is announced to directly, without waiting for a poll. For anyone
    // else no index is kept here.
    if (channel->to_local_user && UsersHere().count(channel->name)) {
      Waiting& waiting = WaitingFor(channel->name);
      // Entered in both the index and the announced set, or the next poll would take the message
      // for a fresh one and announce it again.
      waiting.spool.Added(id);
      waiting.announced.insert(id);
      AnnounceToUser(channel->name);
    }
    return 0;
  }
  // A receipt: the message leaves the spool only once all of it has been read.
  Waiting& waiting = WaitingFor(channel->name);
  // Done for a failed receipt too: a message that stays in the spool then counts as unannounced,
  // and the next poll announces it again.
  waiting.announced.erase(channel->message_id);
  if (!channel->claim->at_end()) {
    return Fail(DERR_TEXT_WAITING, "The message was not read to its end; it stays waiting.");
  }
  if (!channel->claim->Remove())
    return Fail(DERR_TEXT_WAITING, "The received message cannot leave the spool.");
  // Keeps the index in step without reading the directory again, so the test for more waiting mail
  // does not count this message.
  waiting.spool.Removed(channel->message_id);
  // While more is waiting, tell the user's clients once more: a client that was busy when an
  // earlier announcement came has ignored it.
  if (!waiting.spool.empty()) AnnounceToUser(channel->name);
  return 0;
}

// Leaves the entry in place, so asking twice gives the same answer. Without a failure the text is
// empty and the result 0.
int16_t DispatcherCore::ErrorText(uint8_t* block) {
  auto found = failures_.find(current_caller_);
  Failure none;
  const Failure& failure = found != failures_.end() ? found->second : none;
  bytes::PutText(block + block::kErrorText, block::kErrorTextLimit, failure.text.c_str());
  return failure.code;
}

int16_t DispatcherCore::GetIncoming(uint8_t* block, WORD caller_window) {
  HWND window = bytes::GetU16(block + block::kClientWindow);
  if (window == 0) window = caller_window;
  auto client = clients_.find(window);
  if (client == clients_.end()) return Fail(DERR_TEXT_WAITING, "Register with the Dispatcher first.");
  std::vector<std::string> users;
  // The user last announced to this client is tried first, so that the client gets the mail it was
  // just told of. With users A, B and C and B last announced, the order is B, A, C; a user who has
  // logged out since is left out.
  const std::string& last = client->second.last_announced;
  if (std::find(client->second.users.begin(), client->second.users.end(), last) !=
      client->second.users.end()) {
    users.push_back(last);
  }
  for (const std::string& user : client->second.users) {
    if (user != last) users.push_back(user);
  }
  for (const std::string& user : users) {
    std::string id;
    if (!FirstWaiting(user, &id)) continue;
    Descriptor descriptor;
    descriptor.kind = DestinationKind::kWaiting;
    descriptor.name = user;
    descriptor.post_office = post_office_.name();
    descriptor.message_id = id;
    // Nothing is claimed yet. Another reader may take the message before the client opens it, and
    // OpenReceive then answers that it is busy or gone.
    transport::EncodeDescriptor(descriptor, block + block::kDescriptor);
    return 0;
  }
  return Fail(DERR_FAILED, "No mail is waiting.");
}

// --- announcements --------------------------------------------------------------------------

void DispatcherCore::AnnounceTo(HWND target, const std::string& user) {
  // The block starts out as zeros, so whatever the two names do not fill is defined.
  DispatcherNotification note{target, DNOTE_MAIL_ARRIVED, 0, std::vector<uint8_t>(block::kArrivedSize, 0)};
  bytes::PutText(note.block.data() + block::kArrivedName, block::kNameField, user.c_str());
  bytes::PutText(note.block.data() + block::kArrivedSecond, block::kNameField, post_office_.name().c_str());
  notifications_.push_back(std::move(note));
  auto client = clients_.find(target);
  // GetIncoming reads this to decide whose mail to offer first.
  if (client != clients_.end()) client->second.last_announced = user;
}

void DispatcherCore::AnnounceToUser(const std::string& user) {
  for (const auto& [window, client] : clients_) {
    if (std::find(client.users.begin(), client.users.end(), user) != client.users.end())
      AnnounceTo(window, user);
  }
}

void DispatcherCore::AnnounceWaiting(HWND target, const std::string& user) {
  Waiting& waiting = WaitingFor(user);
  if (!waiting.spool.Refresh()) return;
  // Messages announced before are included, since this client has just logged in and has not heard
  // of them.
  std::vector<std::string> free = FreeMessages(waiting, false, SIZE_MAX);
  waiting.announced.insert(free.begin(), free.end());
  if (!free.empty()) AnnounceTo(target, user);
}

std::vector<std::string> DispatcherCore::FreeMessages(Waiting& waiting, bool unannounced_only, size_t limit) {
  // The messages found gone are gathered and removed after the loop, because removing them inside
  // it would change the set being walked.
  std::vector<std::string> free, gone;
  for (const std::string& id : waiting.spool.ids()) {
    if (free.size() >= limit) break;
    if (unannounced_only && waiting.announced.count(id)) continue;
    // A message that is neither free nor gone is held by a reader; it goes into neither list and
    // stays in the index for a later look.
    SpoolClaim::State state = SpoolClaim::Probe(waiting.spool.dir(), id);
    if (state == SpoolClaim::State::kGone) gone.push_back(id);
    if (state == SpoolClaim::State::kFree) free.push_back(id);
  }
  for (const std::string& id : gone) waiting.spool.Removed(id);
  return free;
}

bool DispatcherCore::FirstWaiting(const std::string& user, std::string* id) {
  Waiting& waiting = WaitingFor(user);
  // The index answers; the directory is read again only when the index seems to hold
  // nothing free, and then at most once a second, so a receipt never costs a listing.
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass trusts the index as it stands. The second runs only if Refresh reports
    // success; otherwise the answer is that nothing is waiting.
    if (pass == 1 && !waiting.spool.Refresh(1)) return false;
    std::vector<std::string> free = FreeMessages(waiting, false, 1);
    if (!free.empty()) {
      *id = free[0];
      return true;
    }
  }
  return false;
}

DispatcherCore::Waiting& DispatcherCore::WaitingFor(const std::string& user) {
  auto found = waiting_.find(user);
  // Made on first use. References to map entries survive later insertions, so callers may keep
  // theirs until ForgetUsersGone erases the entry.
  if (found == waiting_.end()) found = waiting_.emplace(user, Waiting(post_office_.SpoolDir(user))).first;
  return found->second;
}

// Call it after clients_ has changed, since it keeps exactly the entries of users still logged in.
// The announced set goes too, so a user who returns starts afresh.
void DispatcherCore::ForgetUsersGone() {
  std::set<std::string> here = UsersHere();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    it = here.count(it->first) ? std::next(it) : waiting_.erase(it);
  }
}
