// The Dispatcher program's window on the desktop: it joins the desktop as its one Dispatcher,
// keeps one hidden top-level window, hands every DISPATCHER_MESSAGE sent to that window to
// the core, and posts the core's notifications to the clients' windows from its own loop,
// never while a client's command is being handled (the client and the Dispatcher share one
// block during a command).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/desktop/desktop.h"
#include "transport/block_io.h"
#include "transport/dispatcher_core.h"
#include "transport/dispatcher_options.h"

constexpr int DPROG_OK = 0;
constexpr int DPROG_E_DESKTOP = -1;  // the desktop cannot be joined
constexpr int DPROG_E_RUNNING = -2;  // another Dispatcher runs on this desktop
constexpr int DPROG_E_WINDOW = -3;   // no window handle is left

// The module name of the desktop's previous-instance check.
constexpr const char* kDispatcherModule = "DISPATCH";

class DispatcherProgram {
 public:
  // Joins the desktop, makes sure no other Dispatcher runs there, takes a window and opens
  // the post office. A post office that cannot be opened does not stop the program: every
  // command then answers -105 (see post_office_result). `problem` explains a failure.
  static int Start(const DispatcherProgramOptions& options, std::unique_ptr<DispatcherProgram>* program,
                   std::string* problem);
  // Ends every session and transfer, then gives the window back.
  ~DispatcherProgram();
  DispatcherProgram(const DispatcherProgram&) = delete;
  DispatcherProgram& operator=(const DispatcherProgram&) = delete;

  HWND window() const { return window_; }
  int16_t post_office_result() const { return core_->open_result(); }

  // Announces the Dispatcher to every top-level window, then answers the clients until
  // `stop_fd` becomes readable.
  void Run(int stop_fd);

 private:
  DispatcherProgram() = default;

  LRESULT OnDelivery(const platform::desktop::Delivery& delivery);
  void PostNotifications();
  void PostNotification(const DispatcherNotification& note);
  // Ends the registration of clients whose window has gone (a crash, a kill), which gives
  // back their transfers: a receipt that broke off leaves its message waiting.
  void DropEndedClients();
  void DropClient(HWND client);
  // The window the task registered (the last one, should it have several); 0 for none.
  HWND CallerWindow(const platform::desktop::TaskId& task) const;

  std::unique_ptr<platform::desktop::Desktop> desktop_;
  HWND window_ = 0;
  std::unique_ptr<DispatcherCore> core_;
  GlobalBlockIo io_;
  std::map<HWND, platform::desktop::TaskId> clients_;  // the windows registered now, by task
};
