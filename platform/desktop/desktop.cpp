#include "platform/desktop/desktop.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/desktop/input_buffer.h"
#include "platform/desktop/message_table.h"
#include "platform/desktop/peer_check.h"
#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"

namespace platform::desktop {

struct Desktop::Connection {
  UniqueFd fd;
  TaskId peer;
  uint32_t credited_pid = 0;  // the pid the kernel reports for the other end
  bool known = false;         // the peer's hello has been checked
  bool dead = false;
  InputBuffer input;
};

struct Desktop::Pending {
  Connection* connection = nullptr;
  std::optional<Frame> reply;
};

namespace {

constexpr const char* kTaskPrefix = "task-";
constexpr size_t kReadChunk = 65536;  // what one read takes at least, when nothing says more

std::string SocketName(const TaskId& task) {
  return kTaskPrefix + std::to_string(task.pid) + "-" + std::to_string(task.start);
}

bool ParseSocketName(const char* name, TaskId* task) {
  unsigned long pid = 0;
  unsigned long long start = 0;
  int used = 0;
  if (std::sscanf(name, "task-%lu-%llu%n", &pid, &start, &used) != 2 || name[used] != '\0') return false;
  task->pid = static_cast<uint32_t>(pid);
  task->start = start;
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The word of lParam, or the 16-bit field of the pointee, that a handle rule names.
uint16_t ReadPlace(uint16_t place, const Bytes* pointee, uint32_t lparam) {
  if (place == kPlaceLowWord) return LOWORD(lparam);
  if (place == kPlaceHighWord) return HIWORD(lparam);
  if (pointee == nullptr || size_t{place} + 2 > pointee->size()) return 0;
  return bytes::GetU16(pointee->data() + place);
}

void WritePlace(uint16_t place, uint16_t value, Bytes* pointee, uint32_t* lparam) {
  if (place == kPlaceLowWord) {
    *lparam = (*lparam & 0xFFFF0000u) | value;
  } else if (place == kPlaceHighWord) {
    *lparam = (*lparam & 0x0000FFFFu) | (uint32_t{value} << 16);
  } else if (pointee != nullptr && size_t{place} + 2 <= pointee->size()) {
    bytes::PutU16(pointee->data() + place, value);
  }
}

const HandleRule* RuleForPlace(const MessageRule* rule, uint16_t place) {
  if (rule == nullptr) return nullptr;
  for (uint8_t i = 0; i < rule->handle_count; ++i) {
    if (rule->handles[i].place == place) return &rule->handles[i];
  }
  return nullptr;
}

// A block a peer carried in, as this task holds it while the message is handled.
struct InstalledBlock {
  uint16_t place;
  HGLOBAL copy;    // this task's handle
  HGLOBAL origin;  // the sender's handle
  BlockUse use;
};

// A copy of a block's bytes; false when the handle names no block.
bool CopyBlock(HGLOBAL block, Bytes* out) {
  void* at = GlobalLock(block);
  if (at == nullptr) return false;
  const auto* first = static_cast<const uint8_t*>(at);
  out->assign(first, first + GlobalSize(block));
  GlobalUnlock(block);
  return true;
}

// A new block of this task holding the bytes; 0 when it cannot be had.
HGLOBAL NewBlock(const uint8_t* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(size));
  if (block == 0) return 0;
  void* at = GlobalLock(block);
  if (at == nullptr) {
    GlobalFree(block);
    return 0;
  }
  if (size > 0) std::memcpy(at, data, size);
  GlobalUnlock(block);
  return block;
}

// Lends a block's bytes to a frame being written; false when the handle names no block. The
// block stays locked until the frame has gone.
bool LendBlock(HGLOBAL block, CarriedBlock* carried, std::vector<HGLOBAL>* locked) {
  void* at = GlobalLock(block);
  if (at == nullptr) return false;
  locked->push_back(block);
  carried->borrowed = static_cast<const uint8_t*>(at);
  carried->borrowed_size = GlobalSize(block);
  return true;
}

void UnlockAll(std::vector<HGLOBAL>* locked) {
  for (HGLOBAL block : *locked) GlobalUnlock(block);
  locked->clear();
}

}  // namespace

// --- joining ---------------------------------------------------------------------------

int Desktop::Join(const DesktopOptions& options, std::unique_ptr<Desktop>* desktop) {
  std::unique_ptr<Desktop> joined(new Desktop());
  joined->directory_ = ResolveDesktopDirectory(options.directory);
  int result = PreparePrivateDirectory(joined->directory_);
  if (result < 0) return result;
  joined->self_ = SelfTask();
  if (joined->self_.start == 0) return DESKTOP_E_IO;
  joined->lock_file_ = OpenDesktopFile(joined->directory_, "desktop.lock");
  if (!joined->lock_file_.valid()) return DESKTOP_E_IO;
  result = WindowTable::Open(joined->directory_, &joined->windows_);
  if (result < 0) return result;
  int lock_fd = joined->lock_file_.get();
  joined->atoms_ = AtomTable(joined->directory_, "atoms", lock_fd);
  joined->formats_ = AtomTable(joined->directory_, "formats", lock_fd);
  joined->clipboard_ = ClipboardStore(joined->directory_, lock_fd);
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) return DESKTOP_E_IO;
  joined->wake_read_ = UniqueFd(wake[0]);
  joined->wake_write_ = UniqueFd(wake[1]);
  result = joined->OpenListener();
  if (result < 0) return result;
  joined->ListTasks();  // clears the sockets of tasks that ended without leaving
  *desktop = std::move(joined);
  return DESKTOP_OK;
}

int Desktop::OpenListener() {
  socket_path_ = directory_ + "/" + SocketName(self_);
  sockaddr_un address;
  if (!FillAddress(socket_path_, &address)) return DESKTOP_E_IO;
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return DESKTOP_E_IO;
  unlink(socket_path_.c_str());
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return DESKTOP_E_IO;
  chmod(socket_path_.c_str(), 0600);
  if (listen(fd.get(), SOMAXCONN) != 0) {
    unlink(socket_path_.c_str());
    return DESKTOP_E_IO;
  }
  listener_ = std::move(fd);
  return DESKTOP_OK;
}

Desktop::~Desktop() {
  for (HWND window : local_windows_) windows_->Release(window, self_);
  for (auto& [key, copy] : conversation_copies_) GlobalFree(key.second);
  for (HGLOBAL block : clipboard_handed_out_) GlobalFree(block);
  if (listener_.valid()) unlink(socket_path_.c_str());
}

// --- windows ---------------------------------------------------------------------------

HWND Desktop::AllocateWindow(bool top_level) {
  HWND window = windows_->Allocate(self_, top_level);
  if (window == 0) return 0;
  local_windows_.insert(window);
  if (top_level) local_top_level_.push_back(window);
  return window;
}

void Desktop::ReleaseWindow(HWND window) {
  if (local_windows_.erase(window) == 0) return;
  std::erase(local_top_level_, window);
  windows_->Release(window, self_);
}

bool Desktop::IsLocal(HWND window) const { return local_windows_.count(window) != 0; }

bool Desktop::IsLiveWindow(HWND window) const {
  if (IsLocal(window)) return true;
  WindowRecord record;
  if (!windows_->Lookup(window, &record)) return false;
  if (record.owner == self_) return false;  // a handle this task has let go of
  return IsTaskAlive(record.owner);
}

// --- connections -----------------------------------------------------------------------

std::vector<TaskId> Desktop::ListTasks() {
  std::vector<TaskId> tasks;
  DIR* folder = opendir(directory_.c_str());
  if (folder == nullptr) return tasks;
  while (dirent* entry = readdir(folder)) {
    TaskId task;
    if (!ParseSocketName(entry->d_name, &task)) continue;
    if (task == self_) continue;
    if (by_peer_.count(task) == 0 && !IsTaskAlive(task)) {
      unlinkat(dirfd(folder), entry->d_name, 0);
      continue;
    }
    tasks.push_back(task);
  }
  closedir(folder);
  return tasks;
}

Desktop::Connection* Desktop::ConnectionTo(const TaskId& task) {
  auto found = by_peer_.find(task);
  if (found != by_peer_.end() && !found->second->dead) return found->second;
  if (!IsTaskAlive(task)) return nullptr;
  return Connect(task);
}

Desktop::Connection* Desktop::Connect(const TaskId& task) {
  sockaddr_un address;
  if (!FillAddress(directory_ + "/" + SocketName(task), &address)) return nullptr;
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return nullptr;
  int connected;
  do {
    connected = connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) return nullptr;
  PeerCredentials peer;
  if (!ReadPeerCredentials(fd.get(), &peer) || !PeerMayJoin(peer, geteuid()) || peer.pid != task.pid) {
    return nullptr;
  }
  SetNonBlocking(fd.get());
  auto connection = std::make_unique<Connection>();
  connection->fd = std::move(fd);
  connection->peer = task;
  connection->credited_pid = peer.pid;
  connection->known = true;
  Connection* raw = connection.get();
  connections_.push_back(std::move(connection));
  by_peer_[task] = raw;
  Frame hello;
  hello.kind = FrameKind::kHello;
  hello.task = self_;
  if (!WriteFrame(raw, hello)) return nullptr;
  return raw;
}

void Desktop::AcceptAll() {
  while (true) {
    int fd = accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    UniqueFd accepted(fd);
    PeerCredentials peer;
    // Only processes of this user take part; anything else is closed before a byte is read.
    if (!ReadPeerCredentials(fd, &peer) || !PeerMayJoin(peer, geteuid())) continue;
    auto connection = std::make_unique<Connection>();
    connection->fd = std::move(accepted);
    connection->credited_pid = peer.pid;
    connections_.push_back(std::move(connection));
  }
}

void Desktop::MarkDead(Connection* connection) {
  if (connection->dead) return;
  connection->dead = true;
  connection->fd = UniqueFd();
  auto found = by_peer_.find(connection->peer);
  if (found != by_peer_.end() && found->second == connection) by_peer_.erase(found);
  // Copies of blocks a departed peer lent for a conversation are not asked for any more.
  if (connection->known && by_peer_.count(connection->peer) == 0) {
    for (auto it = conversation_copies_.begin(); it != conversation_copies_.end();) {
      if (it->first.first == connection->peer) {
        GlobalFree(it->first.second);
        it = conversation_copies_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

bool Desktop::HasWholeFrame(const Connection& connection) {
  size_t waiting = connection.input.size();
  if (waiting < 4) return false;
  return waiting - 4 >= bytes::GetU32(connection.input.data());
}

bool Desktop::AnyWholeFrame() const {
  for (const auto& connection : connections_) {
    if (HasWholeFrame(*connection)) return true;
  }
  return false;
}

void Desktop::SweepDead() {
  if (depth_ != 0) return;
  // No frame is being handled now, so none borrows its bytes: wipe them.
  for (const auto& connection : connections_) connection->input.WipeHandled();
  // Frames read while a write waited were not delivered; the wake pipe makes the event
  // loop's next poll return at once for them.
  if (AnyWholeFrame()) {
    char byte = 1;
    if (write(wake_write_.get(), &byte, 1) < 0) {
      // Full already: the loop will wake anyway.
    }
  }
  // A connection that has ended goes once nothing but a cut-off frame is left in it: frames
  // that arrived whole before the end are still delivered at the next poll.
  std::erase_if(connections_, [](const std::unique_ptr<Connection>& connection) {
    return connection->dead && !HasWholeFrame(*connection);
  });
}

void Desktop::ReadAvailable(Connection* connection) {
  if (connection->dead) return;
  // One read per readiness: the poll is level-triggered, so what is left is read next time,
  // and a read that would only say "nothing more" is saved. The room covers the rest of the
  // frame being read, so a data block arrives in one read when the kernel has it all.
  size_t wanted = kReadChunk;
  if (connection->input.size() >= 4) {
    size_t frame = 4 + size_t{bytes::GetU32(connection->input.data())};
    if (frame > connection->input.size()) wanted = std::max(wanted, frame - connection->input.size());
  }
  size_t room = 0;
  uint8_t* at = connection->input.Reserve(wanted, &room);
  for (;;) {
    ssize_t got = read(connection->fd.get(), at, room);
    if (got > 0) {
      connection->input.Added(static_cast<size_t>(got));
      // A length beyond every limit ends the connection before more of it is kept.
      if (connection->input.size() >= 4 && bytes::GetU32(connection->input.data()) > kLongestBody) {
        connection->input.Clear();
        MarkDead(connection);
      }
      return;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    MarkDead(connection);  // end of stream or a broken connection; what was read still counts
    return;
  }
}

bool Desktop::PopFrame(Connection* connection, Frame* frame) {
  size_t waiting = connection->input.size();
  if (waiting < 4) return false;
  const uint8_t* at = connection->input.data();
  uint32_t length = bytes::GetU32(at);
  bool malformed = length > kLongestBody;
  if (!malformed && waiting - 4 < length) return false;
  if (!malformed) malformed = !DecodeFrame(at + 4, length, frame);
  if (malformed) {
    // A peer that breaks the format loses its connection; nothing of its frame is used.
    connection->input.Clear();
    MarkDead(connection);
    return false;
  }
  // The frame's blocks borrow these bytes until the connection is read again.
  connection->input.Consume(4 + size_t{length});
  return true;
}

void Desktop::ProcessFrames() {
  // Handling a frame may nest (a send made from a window procedure waits here again), and
  // may add connections: index by position and take one frame at a time.
  for (size_t i = 0; i < connections_.size(); ++i) {
    Connection* connection = connections_[i].get();
    Frame frame;
    while (PopFrame(connection, &frame)) HandleFrame(connection, frame);
  }
}

void Desktop::PollOnce(int timeout_ms) {
  if (AnyWholeFrame()) timeout_ms = 0;  // frames read during a write are handled first
  std::vector<pollfd> polled;
  std::vector<Connection*> owners;
  polled.push_back({wake_read_.get(), POLLIN, 0});
  owners.push_back(nullptr);
  polled.push_back({listener_.get(), POLLIN, 0});
  owners.push_back(nullptr);
  for (auto& connection : connections_) {
    if (connection->dead) continue;
    polled.push_back({connection->fd.get(), POLLIN, 0});
    owners.push_back(connection.get());
  }
  int ready = poll(polled.data(), polled.size(), timeout_ms);
  if (ready > 0) {
    for (size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      if (owners[i] != nullptr) {
        ReadAvailable(owners[i]);
      } else {
        HandleReady(polled[i].fd);
      }
    }
  }
  ProcessFrames();
}

bool Desktop::WriteFrame(Connection* connection, const Frame& frame) {
  if (connection->dead || !EncodeFrame(frame, &scratch_, &pieces_)) return false;
  // One sendmsg for the whole frame, fields and blocks together, when the socket takes it.
  std::vector<iovec>& parts = parts_;
  parts.clear();
  for (const FramePiece& piece : pieces_) {
    const uint8_t* at = piece.at != nullptr ? piece.at : scratch_.data() + piece.offset;
    parts.push_back({const_cast<uint8_t*>(at), piece.size});
  }
  size_t next = 0;  // the first part not yet sent whole
  while (next < parts.size()) {
    msghdr message = {};
    message.msg_iov = parts.data() + next;
    message.msg_iovlen = std::min<size_t>(parts.size() - next, IOV_MAX);
    ssize_t put = sendmsg(connection->fd.get(), &message, MSG_NOSIGNAL);
    if (put > 0) {
      size_t left = static_cast<size_t>(put);
      while (left > 0 && left >= parts[next].iov_len) left -= parts[next++].iov_len;
      if (left > 0) {
        parts[next].iov_base = static_cast<uint8_t*>(parts[next].iov_base) + left;
        parts[next].iov_len -= left;
      }
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The peer's buffer is full. Keep reading from everybody meanwhile (only into the
      // buffers, nothing is delivered), so two tasks writing to each other cannot block.
      std::vector<pollfd> polled;
      std::vector<Connection*> owners;
      for (auto& other : connections_) {
        if (other->dead) continue;
        short events = other.get() == connection ? POLLIN | POLLOUT : POLLIN;
        polled.push_back({other->fd.get(), events, 0});
        owners.push_back(other.get());
      }
      if (poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) return false;
      for (size_t i = 0; i < polled.size(); ++i) {
        if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadAvailable(owners[i]);
      }
      if (connection->dead) return false;
      continue;
    }
    MarkDead(connection);
    return false;
  }
  return true;
}

std::vector<int> Desktop::PollDescriptors() const {
  std::vector<int> descriptors{wake_read_.get(), listener_.get()};
  for (const auto& connection : connections_) {
    if (!connection->dead) descriptors.push_back(connection->fd.get());
  }
  return descriptors;
}

void Desktop::OnReadable() {
  ++depth_;
  PollOnce(0);
  --depth_;
  SweepDead();
}

void Desktop::OnPolled(const pollfd* polled, size_t count) {
  ++depth_;
  for (size_t i = 0; i < count; ++i) {
    if (polled[i].revents == 0) continue;
    HandleReady(polled[i].fd);
  }
  ProcessFrames();
  --depth_;
  SweepDead();
}

void Desktop::HandleReady(int fd) {
  if (fd == wake_read_.get()) {
    char drained[64];
    while (read(wake_read_.get(), drained, sizeof drained) > 0) {
    }
  } else if (fd == listener_.get()) {
    AcceptAll();
  } else {
    for (auto& connection : connections_) {
      if (!connection->dead && connection->fd.get() == fd) {
        ReadAvailable(connection.get());
        break;
      }
    }
  }
}

void Desktop::WaitAndProcess(int timeout_ms) {
  ++depth_;
  PollOnce(timeout_ms);
  --depth_;
  SweepDead();
}

// --- receiving -------------------------------------------------------------------------

void Desktop::HandleFrame(Connection* connection, Frame& frame) {
  if (frame.kind == FrameKind::kHello) {
    // The hello must name the process the kernel vouches for, as it runs now.
    uint64_t start = 0;
    bool ended = true;
    if (connection->known || frame.task.pid != connection->credited_pid ||
        !ReadTaskStart(frame.task.pid, &start, &ended) || start != frame.task.start) {
      MarkDead(connection);
      return;
    }
    connection->known = true;
    connection->peer = frame.task;
    if (by_peer_.count(frame.task) == 0) by_peer_[frame.task] = connection;
    return;
  }
  if (!connection->known) {
    MarkDead(connection);
    return;
  }
  if (frame.kind == FrameKind::kReply) {
    auto found = pending_.find(frame.id);
    if (found != pending_.end() && found->second->connection == connection && !found->second->reply) {
      // The reply waits beyond the next read of the connection: it keeps its own bytes.
      for (CarriedBlock& block : frame.blocks) block.Own();
      found->second->reply = std::move(frame);
    }
    return;
  }
  Deliver(connection, frame);
}

LRESULT Desktop::DeliverLocal(const Delivery& delivery) {
  // A copy, so that a window procedure may set another handler while it runs.
  DeliveryHandler handler = handler_;
  return handler ? handler(delivery) : 0;
}

void Desktop::Deliver(Connection* connection, Frame& frame) {
  const bool posted = frame.kind == FrameKind::kPost;
  const MessageRule* rule = FindMessageRule(frame.message, frame.wparam);
  std::shared_ptr<Bytes> pointee;
  if (rule != nullptr && rule->pointee_size != 0 && frame.has_pointee) {
    pointee = std::make_shared<Bytes>(std::move(frame.pointee));
    pointee->resize(rule->pointee_size);  // a short pointee is padded, a long one cut
  }
  uint32_t lparam = pointee ? 0 : frame.lparam;

  Frame reply;
  reply.kind = FrameKind::kReply;
  reply.id = frame.id;

  // Every block the sender carried gets a handle of this task's own.
  std::vector<InstalledBlock> installed;
  bool out_of_memory = false;
  for (CarriedBlock& carried : frame.blocks) {
    const HandleRule* handle = RuleForPlace(rule, carried.place);
    if (handle == nullptr || handle->use == BlockUse::kReturned || handle->use == BlockUse::kAcknowledged) continue;
    if (carried.place != kPlaceLowWord && carried.place != kPlaceHighWord && !pointee) continue;
    HGLOBAL copy = NewBlock(carried.data(), carried.size());
    if (copy == 0) {
      out_of_memory = true;
      break;
    }
    WritePlace(carried.place, copy, pointee.get(), &lparam);
    installed.push_back({carried.place, copy, carried.origin, handle->use});
  }

  // The receiver works on its own copies from here: the frame's bytes in the input, which may
  // carry a password, are wiped before any window procedure runs or a reply leaves.
  connection->input.WipeHandled();

  bool delivered = false;
  if (out_of_memory) {
    reply.status = DESKTOP_E_MEMORY;
  } else {
    Delivery delivery;
    delivery.message = frame.message;
    delivery.wparam = frame.wparam;
    // A value arrives zero-extended, as MAKELPARAM makes it; signed values are read as LONG.
    delivery.lparam = pointee ? reinterpret_cast<LPARAM>(pointee->data()) : static_cast<LPARAM>(lparam);
    delivery.posted = posted;
    delivery.pointee = pointee;
    delivery.sender = connection->peer;
    if (frame.window == HWND_BROADCAST) {
      std::vector<HWND> targets = local_top_level_;  // a window procedure may make or end windows
      for (HWND window : targets) {
        if (!IsLocal(window)) continue;
        delivery.window = window;
        reply.result = DeliverLocal(delivery);
        delivered = true;
      }
    } else if (IsLocal(frame.window)) {
      delivery.window = frame.window;
      reply.result = DeliverLocal(delivery);
      delivered = true;
    } else {
      reply.status = DESKTOP_E_NO_WINDOW;
    }
  }

  for (const InstalledBlock& block : installed) {
    bool keep = delivered && (block.use == BlockUse::kHandedOver || block.use == BlockUse::kConversation ||
                              (posted && block.use == BlockUse::kLent));
    if (keep) {
      if (block.use == BlockUse::kConversation) conversation_copies_[{connection->peer, block.copy}] = block.origin;
      continue;
    }
    GlobalFree(block.copy);
    WritePlace(block.place, block.origin, pointee.get(), &lparam);
  }
  if (posted) return;

  // Blocks the receiver put in the out fields go back with the reply and stop being ours.
  std::vector<HGLOBAL> returned;
  if (pointee) {
    for (uint8_t i = 0; rule != nullptr && i < rule->handle_count; ++i) {
      const HandleRule& handle = rule->handles[i];
      if (handle.use != BlockUse::kReturned) continue;
      HGLOBAL block = ReadPlace(handle.place, pointee.get(), 0);
      WritePlace(handle.place, 0, pointee.get(), &lparam);
      if (block == 0 || !HandleFieldCounts(handle, pointee->data(), pointee->size(), reply.result)) continue;
      CarriedBlock carried;
      carried.place = handle.place;
      carried.origin = block;
      if (!LendBlock(block, &carried, &returned)) continue;
      reply.blocks.push_back(std::move(carried));
    }
    reply.has_pointee = true;
    reply.pointee = *pointee;
  }
  if (!connection->dead) WriteFrame(connection, reply);
  for (HGLOBAL block : returned) {
    GlobalUnlock(block);
    GlobalFree(block);
  }
}

// --- sending ---------------------------------------------------------------------------

bool Desktop::Marshal(const TaskId& peer, FrameKind kind, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                      Frame* frame, std::vector<HGLOBAL>* handed_over, std::vector<HGLOBAL>* locked) {
  frame->kind = kind;
  frame->window = window;
  frame->message = message;
  frame->wparam = wparam;
  frame->lparam = static_cast<uint32_t>(lparam);
  const MessageRule* rule = FindMessageRule(message, wparam);
  if (rule == nullptr) return true;
  Bytes* pointee = nullptr;
  if (rule->pointee_size != 0) {
    if (lparam == 0) return true;  // no block named: nothing to copy
    const auto* at = reinterpret_cast<const uint8_t*>(lparam);
    frame->has_pointee = true;
    frame->pointee.assign(at, at + rule->pointee_size);
    frame->lparam = 0;
    pointee = &frame->pointee;
  }
  for (uint8_t i = 0; i < rule->handle_count; ++i) {
    const HandleRule& handle = rule->handles[i];
    HGLOBAL block = ReadPlace(handle.place, pointee, frame->lparam);
    switch (handle.use) {
      case BlockUse::kReturned:
        WritePlace(handle.place, 0, pointee, &frame->lparam);
        break;
      case BlockUse::kAcknowledged: {
        auto copy = conversation_copies_.find({peer, block});
        if (copy == conversation_copies_.end()) break;
        WritePlace(handle.place, copy->second, pointee, &frame->lparam);
        GlobalFree(copy->first.second);
        conversation_copies_.erase(copy);
        break;
      }
      case BlockUse::kLent:
      case BlockUse::kHandedOver:
      case BlockUse::kConversation: {
        if (block == 0 || !HandleFieldCounts(handle, pointee ? pointee->data() : nullptr, pointee ? pointee->size() : 0, 0)) {
          break;
        }
        CarriedBlock carried;
        carried.place = handle.place;
        carried.origin = block;
        WritePlace(handle.place, 0, pointee, &frame->lparam);
        if (!LendBlock(block, &carried, locked)) break;  // not a block: it travels as 0
        frame->blocks.push_back(std::move(carried));
        if (handle.use == BlockUse::kHandedOver) handed_over->push_back(block);
        break;
      }
    }
  }
  return true;
}

int Desktop::Unmarshal(UINT message, WPARAM wparam, LPARAM lparam, const Frame& sent, Frame& reply) {
  const MessageRule* rule = FindMessageRule(message, wparam);
  if (rule == nullptr || rule->pointee_size == 0 || lparam == 0 || !sent.has_pointee) return DESKTOP_OK;
  auto* caller = reinterpret_cast<uint8_t*>(lparam);
  Bytes back(caller, caller + rule->pointee_size);
  if (reply.has_pointee) std::memcpy(back.data(), reply.pointee.data(), std::min(back.size(), reply.pointee.size()));
  int status = DESKTOP_OK;
  uint32_t unused = 0;
  for (uint8_t i = 0; i < rule->handle_count; ++i) {
    const HandleRule& handle = rule->handles[i];
    if (handle.place == kPlaceLowWord || handle.place == kPlaceHighWord) continue;
    if (handle.use == BlockUse::kReturned) {
      // Only what the reply carried counts; whatever else the field holds means nothing here.
      HGLOBAL mine = 0;
      for (const CarriedBlock& carried : reply.blocks) {
        if (carried.place != handle.place) continue;
        mine = NewBlock(carried.data(), carried.size());
        if (mine == 0) status = DESKTOP_E_MEMORY;
        break;
      }
      WritePlace(handle.place, mine, &back, &unused);
    } else {
      // The caller's own handle, as it was before the call.
      WritePlace(handle.place, bytes::GetU16(caller + handle.place), &back, &unused);
    }
  }
  std::memcpy(caller, back.data(), back.size());
  return status;
}

int Desktop::Transmit(Connection* connection, FrameKind kind, HWND window, UINT message, WPARAM wparam,
                      LPARAM lparam, bool broadcast, LRESULT* result) {
  Frame frame;
  std::vector<HGLOBAL> handed_over, locked;
  Marshal(connection->peer, kind, window, message, wparam, lparam, &frame, &handed_over, &locked);
  if (kind == FrameKind::kPost) {
    bool written = WriteFrame(connection, frame);
    UnlockAll(&locked);
    if (!written) return DESKTOP_E_PEER_LOST;
    if (!broadcast) {
      for (HGLOBAL block : handed_over) GlobalFree(block);
    }
    return DESKTOP_OK;
  }
  uint32_t id = next_id_++;
  frame.id = id;
  auto pending = std::make_unique<Pending>();
  pending->connection = connection;
  Pending* waiting = pending.get();
  pending_[id] = std::move(pending);
  int status = DESKTOP_OK;
  bool written = WriteFrame(connection, frame);
  UnlockAll(&locked);
  if (!written) {
    status = DESKTOP_E_PEER_LOST;
  } else {
    if (!broadcast) {
      for (HGLOBAL block : handed_over) GlobalFree(block);
    }
    // Wait, handling what others send meanwhile, until the reply comes or the peer is gone.
    while (!waiting->reply && !connection->dead) PollOnce(-1);
    if (!waiting->reply) status = DESKTOP_E_PEER_LOST;
  }
  if (status == DESKTOP_OK) {
    Frame& reply = *waiting->reply;
    status = reply.status;
    if (status == DESKTOP_OK) {
      *result = reply.result;
      status = Unmarshal(message, wparam, lparam, frame, reply);
    }
  }
  pending_.erase(id);
  return status;
}

int Desktop::SendRemote(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  *result = 0;
  if (window == HWND_BROADCAST) return Broadcast(message, wparam, lparam, false);
  if (IsLocal(window)) {
    Delivery delivery{window, message, wparam, lparam, false, nullptr, self_};
    *result = DeliverLocal(delivery);
    return DESKTOP_OK;
  }
  WindowRecord record;
  if (!windows_->Lookup(window, &record) || record.owner == self_) return DESKTOP_E_NO_WINDOW;
  ++depth_;
  int status = DESKTOP_E_NO_WINDOW;
  if (Connection* connection = ConnectionTo(record.owner)) {
    status = Transmit(connection, FrameKind::kSend, window, message, wparam, lparam, false, result);
  }
  --depth_;
  SweepDead();
  if (status < 0) *result = 0;
  return status;
}

int Desktop::PostRemote(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window == HWND_BROADCAST) return Broadcast(message, wparam, lparam, true);
  if (IsLocal(window)) {
    Delivery delivery{window, message, wparam, lparam, true, nullptr, self_};
    DeliverLocal(delivery);
    return DESKTOP_OK;
  }
  WindowRecord record;
  if (!windows_->Lookup(window, &record) || record.owner == self_) return DESKTOP_E_NO_WINDOW;
  ++depth_;
  int status = DESKTOP_E_NO_WINDOW;
  if (Connection* connection = ConnectionTo(record.owner)) {
    LRESULT unused = 0;
    status = Transmit(connection, FrameKind::kPost, window, message, wparam, lparam, false, &unused);
  }
  --depth_;
  SweepDead();
  return status;
}

int Desktop::Broadcast(UINT message, WPARAM wparam, LPARAM lparam, bool post) {
  ++depth_;
  std::vector<HWND> targets = local_top_level_;
  for (HWND window : targets) {
    if (!IsLocal(window)) continue;
    Delivery delivery{window, message, wparam, lparam, post, nullptr, self_};
    DeliverLocal(delivery);
  }
  for (const TaskId& task : ListTasks()) {
    Connection* connection = ConnectionTo(task);
    if (connection == nullptr) continue;
    LRESULT unused = 0;
    Transmit(connection, post ? FrameKind::kPost : FrameKind::kSend, HWND_BROADCAST, message, wparam, lparam, true,
             &unused);
  }
  --depth_;
  SweepDead();
  return DESKTOP_OK;
}

// --- clipboard -------------------------------------------------------------------------

int Desktop::OpenClipboard(HWND window) { return clipboard_.Open(self_, window); }

int Desktop::CloseClipboard() {
  for (HGLOBAL block : clipboard_handed_out_) GlobalFree(block);
  clipboard_handed_out_.clear();
  return clipboard_.Close(self_);
}

int Desktop::EmptyClipboard() { return clipboard_.Empty(self_); }

HGLOBAL Desktop::SetClipboardData(UINT format, HGLOBAL block) {
  Bytes data;
  if (!CopyBlock(block, &data)) return 0;
  if (clipboard_.SetData(self_, format, data.data(), data.size()) < 0) return 0;
  GlobalFree(block);
  return block;
}

HGLOBAL Desktop::GetClipboardData(UINT format) {
  std::string data;
  if (clipboard_.GetData(self_, format, &data) < 0) return 0;
  HGLOBAL block = NewBlock(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  if (block != 0) clipboard_handed_out_.push_back(block);
  return block;
}

UINT Desktop::EnumClipboardFormats(UINT format) const {
  std::vector<UINT> formats = clipboard_.Formats();
  if (format == 0) return formats.empty() ? 0 : formats.front();
  for (size_t i = 0; i + 1 < formats.size(); ++i) {
    if (formats[i] == format) return formats[i + 1];
  }
  return 0;
}

int Desktop::CountClipboardFormats() const { return static_cast<int>(clipboard_.Formats().size()); }

bool Desktop::IsClipboardFormatAvailable(UINT format) const {
  std::vector<UINT> formats = clipboard_.Formats();
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// --- previous instance -----------------------------------------------------------------

bool Desktop::PreviousInstance(const char* module_name) {
  // The module name becomes part of a file name: keep letters and digits, escape the rest.
  std::string name = "instance-";
  for (const char* at = module_name; at != nullptr && *at != '\0'; ++at) {
    unsigned char c = static_cast<unsigned char>(*at);
    if (std::isalnum(c)) {
      name += static_cast<char>(std::toupper(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      name += escaped;
    }
  }
  if (instance_locks_.count(name) != 0) return false;
  UniqueFd fd = OpenDesktopFile(directory_, name);
  if (!fd.valid()) return false;
  if (!platform::host::LockWhole(fd.get(), platform::host::LockKind::kExclusive, false)) return true;
  instance_locks_[name] = std::move(fd);
  return false;
}

}  // namespace platform::desktop
