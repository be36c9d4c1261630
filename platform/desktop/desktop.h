// The desktop session: every process of one user that uses the same desktop directory is a
// task of one desktop, as the tasks of one Windows session were. The desktop gives window
// handles that are unique among all its tasks, carries messages between the tasks'
// windows (synchronous sends that stay re-entrant, posts, broadcasts), copies the memory
// blocks that messages name, and keeps the global atoms, the clipboard and the
// previous-instance locks that all tasks share.
//
// It has no thread of its own: the window manager polls PollDescriptors() together with the
// terminal and its timers and calls OnReadable() when one of them is readable. Incoming
// messages reach the window manager through the delivery handler.
#pragma once

#include <poll.h>
#include <sys/uio.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/atom_table.h"
#include "platform/desktop/clipboard_store.h"
#include "platform/desktop/desktop_errors.h"
#include "platform/desktop/private_files.h"
#include "platform/desktop/task_identity.h"
#include "platform/desktop/window_table.h"
#include "platform/desktop/wire.h"
#include "platform/kernel/types.h"

namespace platform::desktop {

struct DesktopOptions {
  // The desktop directory; empty: the setting TALVO_DESKTOP, else $XDG_RUNTIME_DIR/talvo,
  // else /tmp/talvo-<uid>.
  std::string directory;
};

// A message for one of this task's windows, sent or posted by another task (or, for a
// broadcast, by this one).
struct Delivery {
  HWND window = 0;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  bool posted = false;
  // When lParam carries a pointer, these are the bytes it points at. The window manager keeps
  // this with a queued post, so that lParam stays valid until the message is dispatched.
  std::shared_ptr<Bytes> pointee;
  // The task that sent or posted it (this one for its own windows), as the kernel vouches
  // for it: a receiver that serves several tasks tells its callers apart by it.
  TaskId sender;
};

// Answers a sent message (the result is ignored for posts). A posted message should be
// queued, not handled, by the window manager.
using DeliveryHandler = std::function<LRESULT(const Delivery&)>;

class Desktop {
 public:
  // Joins the desktop of `options`, creating its directory when needed. Returns DESKTOP_OK,
  // DESKTOP_E_UNSAFE_DIRECTORY (not private to this user) or DESKTOP_E_IO.
  static int Join(const DesktopOptions& options, std::unique_ptr<Desktop>* desktop);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& directory() const { return directory_; }
  const TaskId& task() const { return self_; }

  // --- windows -------------------------------------------------------------------------
  // A new handle, unique on the desktop (never 0 or 0xFFFF); 0 when none is left. Top-level
  // windows are the ones a broadcast reaches.
  HWND AllocateWindow(bool top_level);
  void ReleaseWindow(HWND window);
  // True for a window of this task, or of another task that still runs.
  bool IsLiveWindow(HWND window) const;
  bool IsLocal(HWND window) const;

  // --- messages ------------------------------------------------------------------------
  void SetDeliveryHandler(DeliveryHandler handler) { handler_ = std::move(handler); }
  // Sends to a window of another task and waits for the reply, handling the messages other
  // tasks send meanwhile. Returns DESKTOP_OK with the window procedure's result, or a failure
  // (DESKTOP_E_NO_WINDOW, DESKTOP_E_PEER_LOST when the task ended first, DESKTOP_E_MEMORY)
  // with *result 0. A window of this task, or 0xFFFF, is delivered as well.
  int SendRemote(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  // Queues the message in the task that owns the window.
  int PostRemote(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Delivers to every top-level window of every task, this one's through the delivery
  // handler. A send waits for each task in turn. Tasks that have ended are skipped.
  int Broadcast(UINT message, WPARAM wparam, LPARAM lparam, bool post);

  // --- event loop ----------------------------------------------------------------------
  // The descriptors to poll for reading. They change as tasks come and go: ask again
  // before every poll.
  std::vector<int> PollDescriptors() const;
  // Accepts, reads and delivers whatever is waiting, without blocking.
  void OnReadable();
  // The same for a loop that has polled PollDescriptors() itself: handles the descriptors the
  // poll found ready, without asking the kernel again.
  void OnPolled(const pollfd* polled, size_t count);
  // Waits up to `timeout_ms` (-1: for ever) for something to arrive and handles it; for
  // loops that have nothing else to wait on (tests, small tools).
  void WaitAndProcess(int timeout_ms);

  // --- global atoms --------------------------------------------------------------------
  ATOM AddAtom(const char* name) { return atoms_.Add(name); }
  ATOM FindAtom(const char* name) const { return atoms_.Find(name); }
  ATOM DeleteAtom(ATOM atom) { return atoms_.Delete(atom); }
  UINT GetAtomName(ATOM atom, char* buffer, UINT size) const { return atoms_.GetName(atom, buffer, size); }

  // --- clipboard -----------------------------------------------------------------------
  // Open fails with DESKTOP_E_CLIPBOARD_BUSY while another live task has it open.
  int OpenClipboard(HWND window);
  // Also frees the blocks GetClipboardData handed out.
  int CloseClipboard();
  int EmptyClipboard();
  // Stores a copy of the block under the format; the block then belongs to the clipboard and
  // is freed. Returns the block's handle, or 0 on failure (the block is left to the caller).
  HGLOBAL SetClipboardData(UINT format, HGLOBAL block);
  // A block with the format's data, owned by the clipboard until it is closed; 0 when the
  // clipboard is not open by this task or has no such format.
  HGLOBAL GetClipboardData(UINT format);
  // The format after `format` (0: the first) in the order they were set; 0 after the last.
  UINT EnumClipboardFormats(UINT format) const;
  int CountClipboardFormats() const;
  bool IsClipboardFormatAvailable(UINT format) const;
  HWND GetClipboardOwner() const { return clipboard_.Owner(); }
  UINT RegisterClipboardFormat(const char* name) { return formats_.Add(name); }
  UINT GetClipboardFormatName(UINT format, char* buffer, UINT size) const {
    return formats_.GetName(format, buffer, size);
  }

  // --- previous instance ---------------------------------------------------------------
  // True when a live task of the desktop holds the instance lock of the module; otherwise
  // this task takes it (until it ends) and the answer is false.
  bool PreviousInstance(const char* module_name);

 private:
  struct Connection;
  struct Pending;

  Desktop() = default;

  int OpenListener();
  Connection* ConnectionTo(const TaskId& task);
  Connection* Connect(const TaskId& task);
  std::vector<TaskId> ListTasks();
  void AcceptAll();
  void ReadAvailable(Connection* connection);
  bool PopFrame(Connection* connection, Frame* frame);
  void ProcessFrames();
  void PollOnce(int timeout_ms);
  // Drains the wake pipe, accepts, or reads the connection, as `fd` is.
  void HandleReady(int fd);
  bool WriteFrame(Connection* connection, const Frame& frame);
  void MarkDead(Connection* connection);
  // Sweeps ended connections once no call is in progress, and wakes the loop for frames
  // that were read but not yet handled.
  void SweepDead();
  static bool HasWholeFrame(const Connection& connection);
  bool AnyWholeFrame() const;
  void HandleFrame(Connection* connection, Frame& frame);
  void Deliver(Connection* connection, Frame& frame);
  LRESULT DeliverLocal(const Delivery& delivery);

  // Builds the frame for a message to `peer`; `handed_over` collects the sender's blocks to
  // free once the frame has gone. Fails only when a block cannot be read.
  // The frame lends the blocks' bytes; `locked` collects the blocks to unlock once it is written.
  bool Marshal(const TaskId& peer, FrameKind kind, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
               Frame* frame, std::vector<HGLOBAL>* handed_over, std::vector<HGLOBAL>* locked);
  // Copies the reply's bytes and blocks back into the caller's memory.
  int Unmarshal(UINT message, WPARAM wparam, LPARAM lparam, const Frame& sent, Frame& reply);
  int Transmit(Connection* connection, FrameKind kind, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
               bool broadcast, LRESULT* result);

  std::string directory_;
  TaskId self_;
  UniqueFd lock_file_;
  UniqueFd listener_;
  UniqueFd wake_read_, wake_write_;  // a pipe that makes the loop's poll return
  std::string socket_path_;
  std::unique_ptr<WindowTable> windows_;
  AtomTable atoms_{"", "", -1};
  AtomTable formats_{"", "", -1};
  ClipboardStore clipboard_{"", -1};
  DeliveryHandler handler_;

  std::set<HWND> local_windows_;
  std::vector<HWND> local_top_level_;  // in the order they were made
  std::vector<std::unique_ptr<Connection>> connections_;
  std::map<TaskId, Connection*> by_peer_;
  std::map<uint32_t, std::unique_ptr<Pending>> pending_;
  uint32_t next_id_ = 1;
  int depth_ = 0;  // nesting of calls that may handle incoming frames
  // Copies of blocks a peer lent for a DDE conversation: (peer, our handle) -> its handle.
  std::map<std::pair<TaskId, HGLOBAL>, HGLOBAL> conversation_copies_;
  std::vector<HGLOBAL> clipboard_handed_out_;
  std::map<std::string, UniqueFd> instance_locks_;
  // WriteFrame's buffers, kept between frames (it never nests).
  Bytes scratch_;
  std::vector<FramePiece> pieces_;
  std::vector<struct iovec> parts_;
};

}  // namespace platform::desktop
