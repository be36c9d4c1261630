#include "transport/dispatcher_program.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"
#include "transport/protocol.h"
#include "transport/protocol_rules.h"

using platform::desktop::Delivery;
using platform::desktop::Desktop;
using platform::desktop::DesktopOptions;

namespace {

using Clock = std::chrono::steady_clock;

bool IsNotification(WORD wparam) { return wparam >= DNOTE_READY && wparam <= DNOTE_LOGIN_CHANGED; }

}  // namespace

int DispatcherProgram::Start(const DispatcherProgramOptions& options,
                             std::unique_ptr<DispatcherProgram>* program, std::string* problem) {
  std::unique_ptr<DispatcherProgram> made(new DispatcherProgram());
  RegisterDispatcherMessageRules();
  DesktopOptions desktop_options;
  desktop_options.directory = options.desktop;
  int joined = Desktop::Join(desktop_options, &made->desktop_);
  if (joined != DESKTOP_OK) {
    *problem = joined == DESKTOP_E_UNSAFE_DIRECTORY ? "The desktop directory is not private to this user."
                                                    : "The desktop cannot be joined.";
    return DPROG_E_DESKTOP;
  }
  if (made->desktop_->PreviousInstance(kDispatcherModule)) {
    *problem = "A Dispatcher is already running on this desktop.";
    return DPROG_E_RUNNING;
  }
  made->window_ = made->desktop_->AllocateWindow(true);
  if (made->window_ == 0) {
    *problem = "The desktop has no window handle left.";
    return DPROG_E_WINDOW;
  }
  DispatcherOptions core_options = options.core;
  core_options.window = made->window_;
  made->core_ = std::make_unique<DispatcherCore>(options.post_office, core_options);
  DispatcherProgram* self = made.get();
  made->desktop_->SetDeliveryHandler([self](const Delivery& delivery) { return self->OnDelivery(delivery); });
  *program = std::move(made);
  return DPROG_OK;
}

DispatcherProgram::~DispatcherProgram() {
  if (desktop_) desktop_->SetDeliveryHandler(nullptr);
  core_.reset();  // open sends are discarded, open receipts released, the session entry removed
  if (desktop_ && window_ != 0) desktop_->ReleaseWindow(window_);
}

void DispatcherProgram::Run(int stop_fd) {
  const auto interval = std::chrono::milliseconds(core_->options().poll_interval_ms);
  core_->Announce();
  PostNotifications();
  auto next_poll = Clock::now() + interval;
  for (;;) {
    std::vector<pollfd> polled{{stop_fd, POLLIN, 0}};
    for (int fd : desktop_->PollDescriptors()) polled.push_back({fd, POLLIN, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_poll - Clock::now()).count();
    int ready = ::poll(polled.data(), polled.size(), left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0) {
      if (polled[0].revents != 0) return;
      bool desktop_ready = false;
      for (size_t i = 1; i < polled.size(); ++i) desktop_ready |= polled[i].revents != 0;
      if (desktop_ready) desktop_->OnPolled(polled.data() + 1, polled.size() - 1);
      PostNotifications();
    }
    if (Clock::now() >= next_poll) {
      DropEndedClients();
      core_->Poll();
      PostNotifications();
      next_poll = Clock::now() + interval;
    }
  }
}

LRESULT DispatcherProgram::OnDelivery(const Delivery& delivery) {
  if (delivery.window != window_ || delivery.message != DISPATCHER_MESSAGE) return 0;
  // Our own announcement comes back through the broadcast; notifications are not commands.
  if (IsNotification(delivery.wparam)) return 0;
  // A posted command has nobody waiting for its result; only the find request makes sense so.
  if (delivery.posted && delivery.wparam != DCMD_FIND_DISPATCHER) return 0;
  // The block is only ever the copy the desktop made: lParam is a pointer only then.
  uint8_t* block = nullptr;
  if (delivery.pointee && delivery.pointee->size() >= DISPATCHER_BLOCK_SIZE) block = delivery.pointee->data();
  LPARAM value = block != nullptr ? 0 : delivery.lparam;
  // The caller is the window its task registered: its channels and sessions are its own.
  HWND caller = CallerWindow(delivery.sender);
  int16_t result = core_->HandleCommand(delivery.wparam, block, io_, caller, value);
  if (result == 0 && delivery.wparam == DCMD_REGISTER && block != nullptr) {
    HWND registered = bytes::GetU16(block + block::kRegisterWindow);
    if (registered == 0) registered = caller;
    clients_[registered] = delivery.sender;
  } else if (result == 0 && delivery.wparam == DCMD_UNREGISTER) {
    HWND named = LOWORD(static_cast<uint32_t>(value));
    clients_.erase(named != 0 ? named : caller);
  }
  return result;
}

void DispatcherProgram::PostNotifications() {
  // Dropping a client whose window has gone may queue more; go on until none are left.
  for (std::vector<DispatcherNotification> notes = core_->TakeNotifications(); !notes.empty();
       notes = core_->TakeNotifications()) {
    for (const DispatcherNotification& note : notes) PostNotification(note);
  }
}

void DispatcherProgram::PostNotification(const DispatcherNotification& note) {
  if (note.target == HWND_BROADCAST) {
    desktop_->Broadcast(DISPATCHER_MESSAGE, note.wparam, note.lparam, true);
    return;
  }
  LPARAM lparam = note.lparam;
  HGLOBAL block = 0;
  if (!note.block.empty()) {
    // The block becomes the client's; the desktop frees ours once it has gone.
    block = io_.CreateBlock(note.block.data(), note.block.size());
    if (block == 0) return;  // the client hears of its mail at its next login or receipt
    lparam = MAKELPARAM(block, 0);
  }
  int posted = desktop_->PostRemote(note.target, DISPATCHER_MESSAGE, note.wparam, lparam);
  if (posted == DESKTOP_OK) return;
  if (block != 0) GlobalFree(block);
  if (!desktop_->IsLiveWindow(note.target)) DropClient(note.target);
}

HWND DispatcherProgram::CallerWindow(const platform::desktop::TaskId& task) const {
  HWND found = 0;
  for (const auto& [window, owner] : clients_) {
    if (owner == task) found = window;
  }
  return found;
}

void DispatcherProgram::DropEndedClients() {
  std::vector<HWND> ended;
  for (const auto& [window, owner] : clients_) {
    // A handle of a task that ended may already be another task's window.
    if (!platform::desktop::IsTaskAlive(owner) || !desktop_->IsLiveWindow(window)) ended.push_back(window);
  }
  for (HWND window : ended) DropClient(window);
}

void DispatcherProgram::DropClient(HWND client) {
  if (clients_.erase(client) == 0) return;
  core_->HandleCommand(DCMD_UNREGISTER, nullptr, io_, client, MAKELPARAM(client, 0));
}
