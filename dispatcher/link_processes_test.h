// For the tests and the benchmark that run the link against the real Dispatcher program: this
// process joins a desktop as the mail client (its main window handing DISPATCHER_MESSAGE to
// the link), the Dispatcher runs as a child on a post office, and message streams to CAROL.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dispatcher/dispatcher_link.h"
#include "platform/headless/driver.h"
#include "platform/kernel/bytes.h"
#include "platform/user/desktop_session.h"
#include "shell/shell_state.h"
#include "transport/protocol_rules.h"

namespace link_testing {

using Bytes = std::vector<uint8_t>;

inline LRESULT ClientProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == DISPATCHER_MESSAGE) return HandleDispatcherNotification(wparam, lparam);
  return DefWindowProc(window, message, wparam, lparam);
}

// Joins the desktop in `desktop` and makes the main window; false when either fails.
inline bool JoinAsClient(const std::string& desktop) {
  RegisterDispatcherMessageRules();
  if (platform::user::JoinDesktopSession({desktop}) != DESKTOP_OK) return false;
  platform::headless::Install();
  WNDCLASS window_class{};
  window_class.lpfnWndProc = ClientProc;
  window_class.lpszClassName = "LinkClient";
  RegisterClass(&window_class);
  main_window = CreateWindow("LinkClient", "Client", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0, nullptr);
  dispatcher_window = 0;
  return main_window != 0;
}

// Starts the Dispatcher program on `office` and `desktop`, with `environment` (NAME=VALUE)
// added to its own; it dies with this process.
inline pid_t StartDispatcher(const std::string& office, const std::string& desktop,
                             const std::vector<std::string>& environment = {}) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(99);
  for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
  execl(TALVO_DISPATCHER, TALVO_DISPATCHER, "--post-office", office.c_str(), "--desktop", desktop.c_str(),
        "--network-login", "carol", "--poll-interval", "60000", static_cast<char*>(nullptr));
  _exit(98);
}

// Finds the Dispatcher as the client does at start-up and logs CAROL in.
inline bool ConnectAsCarol() {
  dispatcher_window = 0;  // a Dispatcher killed before may not have been noticed as gone yet
  FindDispatcher();
  if (!platform::headless::RunUntil([] { return dispatcher_window != 0; }, 10000)) return false;
  char name[24] = "CAROL";
  return DispatcherLogin(nullptr, name) == 0;
}

// A post office with the user CAROL (no password) made by the post-office tool.
inline bool MakePostOffice(const std::string& office) {
  std::string tool = TALVO_POSTOFFICE_TOOL;
  return std::system((tool + " create '" + office + "' --name LINKPO > /dev/null").c_str()) == 0 &&
         std::system((tool + " --dir '" + office + "' user add CAROL --no-password > /dev/null").c_str()) == 0;
}

// The bytes of a file (none when it cannot be read).
inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stage of a test against the real Dispatcher: a temporary folder (below `base`) with the
// post office (CAROL and the users given) and the desktop, this process joined to it as the
// client, and the Dispatcher program once started. Each step gives false when it fails.
class DispatcherStage {
 public:
  bool Prepare(const std::vector<std::string>& users = {}, const std::string& base = "/tmp") {
    std::string pattern = base + "/talvo-stage-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    dir_ = pattern;
    office_ = dir_ + "/po";
    if (!MakePostOffice(office_)) return false;
    const std::string tool = TALVO_POSTOFFICE_TOOL;
    for (const std::string& user : users) {
      if (std::system((tool + " --dir '" + office_ + "' user add " + user + " --no-password > /dev/null").c_str()) != 0)
        return false;
    }
    return JoinAsClient(dir_ + "/desktop");
  }
  // Starts the Dispatcher, with `environment` added to its own, and logs CAROL in.
  bool Start(const std::vector<std::string>& environment = {}) {
    pid_ = StartDispatcher(office_, dir_ + "/desktop", environment);
    return pid_ > 0 && ConnectAsCarol();
  }
  // Kills the Dispatcher, when one runs, and waits for it.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Unregisters, stops the Dispatcher, ends the main window and the desktop, removes the folder.
  void End() {
    UnregisterFromDispatcher();
    Stop();
    DestroyWindow(main_window);
    main_window = 0;
    platform::user::LeaveDesktopSession();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    dir_.clear();
  }

  const std::string& folder() const { return dir_; }
  const std::string& office() const { return office_; }
  pid_t pid() const { return pid_; }
  void Forget() { pid_ = -1; }  // the test has reaped the Dispatcher itself

  // The message files in the spool of `user`, in the order they were stored (their names
  // begin with the time); not the temporaries of a broken transfer.
  std::vector<std::filesystem::path> Spooled(const std::string& user) const {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path folder = office_ + "/spool/" + user;
    if (std::filesystem::exists(folder)) {
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (entry.is_regular_file() && name[0] != '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".msg") == 0)
          files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  }

 private:
  std::string dir_, office_;
  pid_t pid_ = -1;
};

inline void PutRecord(Bytes* stream, char tag, const Bytes& body) {
  uint8_t header[6] = {static_cast<uint8_t>(tag), 0};
  bytes::PutU32(header + 2, static_cast<uint32_t>(body.size()));
  stream->insert(stream->end(), header, header + 6);
  stream->insert(stream->end(), body.begin(), body.end());
}

// A whole message stream from CAROL to CAROL whose text is `body_size` bytes of a pattern.
inline Bytes CarolStream(size_t body_size) {
  Bytes stream;
  PutRecord(&stream, 'R', Bytes{'C', 'A', 'R', 'O', 'L', 0});
  Bytes header(94, 0);
  bytes::PutText(header.data(), 30, "Test message");
  bytes::PutText(header.data() + 30, 24, "CAROL");
  bytes::PutText(header.data() + 54, 24, "CAROL");
  bytes::PutU16(header.data() + 90, 1);
  PutRecord(&stream, 'H', header);
  Bytes body(body_size + 1, 0);
  for (size_t i = 0; i < body_size; ++i) body[i] = static_cast<uint8_t>('a' + (i * 7 + i / 26) % 26);
  PutRecord(&stream, 'M', body);
  PutRecord(&stream, 'E', {});
  return stream;
}

}  // namespace link_testing
