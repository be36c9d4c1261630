// The program entry: reads the options of the layer (--headless, --script FILE), chooses the
// display back end, finds out whether another instance of the program is running on this
// desktop, and calls the program's WinMain with the rest of the command line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/headless/driver.h"
#include "platform/headless/script.h"
#include "platform/tui/terminal_display.h"
#include "platform/user/event_sources.h"
#include "platform/user/user.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, char* command_line, int show);

namespace {

constexpr HINSTANCE kInstance = 0x0001;
// The previous instance is reported as a handle of its own; the program only tests it.
constexpr HINSTANCE kPreviousInstance = 0x0002;

// The desktop directory: the setting TALVO_DESKTOP, else $XDG_RUNTIME_DIR/talvo, else a
// directory of the user's own under /tmp. It must belong to the user and be private.
bool DesktopDirectory(std::string* path, std::string* error) {
  const char* setting = std::getenv("TALVO_DESKTOP");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (setting != nullptr && *setting != '\0')
    *path = setting;
  else if (runtime != nullptr && *runtime != '\0')
    *path = std::string(runtime) + "/talvo";
  else
    *path = "/tmp/talvo-" + std::to_string(getuid());
  if (mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create the desktop directory " + *path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (lstat(path->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "the desktop directory " + *path + " is not a directory";
    return false;
  }
  if (st.st_uid != getuid()) {
    *error = "the desktop directory " + *path + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 0077) != 0 && chmod(path->c_str(), 0700) != 0) {
    *error = "cannot make the desktop directory " + *path + " private";
    return false;
  }
  return true;
}

// Another live process holds the instance lock when it can't be had; the lock goes with the
// process, also when it crashes. The descriptor stays open for the life of this process.
bool AnotherInstanceRuns(const std::string& directory, const std::string& program) {
  std::string path = directory + "/" + program + ".instance";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return false;
  bool held = errno == EAGAIN || errno == EACCES;
  close(fd);
  return held;
}

// A request to end (SIGTERM, SIGINT, SIGHUP) closes the program's main windows as the user's
// closing would, from inside the loop; a second request ends the loop at once.
int signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  ssize_t ignored = write(signal_pipe[1], &byte, 1);
  (void)ignored;
}

void WatchEndRequests() {
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  static int requests = 0;
  platform::user::AddEventSource(signal_pipe[0], POLLIN, [](short) {
    char bytes[16];
    while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (++requests > 1) {
      PostQuitMessage(1);
      return;
    }
    EnumWindows(
        [](HWND window, LPARAM) {
          if (GetWindow(window, GW_OWNER) == 0) PostMessage(window, WM_CLOSE, 0, 0);
          return TRUE;
        },
        0);
  });
}

std::string ProgramName(const char* argv0) {
  std::string name = argv0 != nullptr ? argv0 : "talvo";
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  std::string script;
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--script") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: --script needs a file\n", argv[0]);
        return 2;
      }
      script = argv[++i];
      headless = true;
    } else {
      command_line += (command_line.empty() ? "" : " ") + arg;
    }
  }
  // A person at a terminal gets the terminal display; anything else runs headless.
  bool terminal = !headless && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (terminal) {
    std::string error;
    if (!platform::tui::InstallTerminalDisplay(&error)) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      return 1;
    }
  } else {
    platform::headless::Install();
  }
  if (!script.empty()) {
    std::string error;
    if (!platform::headless::StartScript(script, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
  }

  std::string desktop, error;
  if (!DesktopDirectory(&desktop, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  WatchEndRequests();
  HINSTANCE previous = AnotherInstanceRuns(desktop, ProgramName(argv[0])) ? kPreviousInstance : 0;
  int result = WinMain(kInstance, previous, command_line.data(), SW_SHOWNORMAL);
  if (terminal) platform::tui::RemoveTerminalDisplay();

  if (!script.empty()) {
    using platform::headless::ScriptState;
    ScriptState state = platform::headless::CurrentScriptState();
    if (state == ScriptState::kFailed) return 2;
    if (state != ScriptState::kFinished) {
      std::fprintf(stderr, "%s\n", platform::headless::ScriptReport().c_str());
      return 2;
    }
  }
  return result;
}
