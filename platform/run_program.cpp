/*
 * Starts a program: reads the command line, installs a display, joins the desktop and calls
 * WinMain. The display comes first, then the script if there is one, then the desktop, and only
 * after that the signal handling and the search for a previous instance, which need the desktop
 * session. Signals pass through a pipe into the event loop, so windows are closed from normal code
 * and not from a handler. After WinMain returns, the display and the session are taken down, and a
 * script that did not finish overrides the program's own exit status.
 */
#include "platform/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/headless/driver.h"
#include "platform/headless/script.h"
#include "platform/tui/terminal_display.h"
#include "platform/user/desktop_session.h"
#include "platform/user/event_sources.h"
#include "platform/user/user.h"

namespace {

constexpr HINSTANCE kInstance = 0x0001;
// The previous instance is reported as a handle of its own; the program only tests it.
constexpr HINSTANCE kPreviousInstance = 0x0002;

// Why joining the desktop failed, for the message at start-up.
const char* JoinFailure(int result) {
  if (result == DESKTOP_E_UNSAFE_DIRECTORY)
    return "the desktop directory is not private to this user (it must be a directory of the user's own with "
           "mode 0700)";
  return "the desktop directory cannot be used";
}

// A request to end (SIGTERM, SIGINT, SIGHUP) closes the program's main windows as the user's
// closing would, from inside the loop; a second request ends the loop at once.
int signal_pipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions; write is one, while posting messages
// is not. The pipe does not block, so a full one cannot hang the handler.
void OnSignal(int) {
  char byte = 1;
  ssize_t ignored = write(signal_pipe[1], &byte, 1);
  (void)ignored;
}

void WatchEndRequests() {
  // Without a pipe no handler is installed, and the signals keep the action they had.
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  static int requests = 0;
  platform::user::AddEventSource(signal_pipe[0], POLLIN, [](short) {
    char bytes[16];
    // Empties the pipe, so signals that arrived together count as one request: two bytes waiting
    // here raise the count by 1, not 2.
    while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (++requests > 1) {
      PostQuitMessage(1);
      return;
    }
    EnumWindows(
        [](HWND window, LPARAM) {
          // Owned windows such as dialogs are passed over. The message is posted, so the
          // enumeration does not wait for a window to handle it.
          if (GetWindow(window, GW_OWNER) == 0) PostMessage(window, WM_CLOSE, 0, 0);
          return TRUE;
        },
        0);
  });
}

std::string ProgramName(const char* argv0) {
  std::string name = argv0 != nullptr ? argv0 : "talvo";
  size_t slash = name.rfind('/');
  // "/usr/bin/talvo" gives "talvo"; a name without a slash is kept whole.
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

void PrintUsage(const platform::ProgramInfo& info) {
  std::printf("Usage: %s [--headless] [--script FILE]%s\n", info.name, info.takes_arguments ? " [ARGUMENT...]" : "");
  std::printf("       %s --help | --version\n\n", info.name);
  if (info.description != nullptr && info.description[0] != '\0') std::printf("%s\n\n", info.description);
  std::printf(
      "Started with its standard input and output on a terminal, the program shows itself in that\n"
      "terminal (F10 takes the menu bar, Alt+F4 quits); started any other way it runs with no screen.\n\n"
      "  --headless     run with no screen, also on a terminal\n"
      "  --script FILE  run with no screen and perform the user actions written in FILE\n"
      "  --help         show this text and end\n"
      "  --version      show the version and end\n");
}

// Why the command line is refused, or "" when it is not.
std::string Refusal(std::string_view arg, const platform::ProgramInfo& info) {
  if (info.takes_arguments) return "";
  // A lone "-" is reported as an argument, not as an option.
  if (arg.size() > 1 && arg[0] == '-') return "unknown option '" + std::string(arg) + "'";
  return "unexpected argument '" + std::string(arg) + "'";
}

}  // namespace

namespace platform {

int RunProgram(int argc, char** argv, const ProgramInfo& described) {
  const std::string file_name = ProgramName(argc > 0 ? argv[0] : nullptr);
  ProgramInfo info = described;
  // info.name only points into file_name, which therefore has to live until the end of this
  // function.
  if (info.name == nullptr) info.name = file_name.c_str();
  bool headless = false;
  std::string script;
  std::string command_line;
  // Arguments are taken from left to right and the first that ends the start wins: a refused one
  // before --help gives status 2, not the help text.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      PrintUsage(info);
      return 0;
    } else if (arg == "--version") {
      bool versioned = info.version != nullptr && info.version[0] != '\0';
      std::printf("%s%s%s\n", info.name, versioned ? " " : "", versioned ? info.version : "");
      return 0;
    } else if (arg == "--headless") {
      headless = true;
    } else if (arg == "--script") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: --script needs a file\n", info.name);
        return 2;
      }
      // Takes the file name along, so the loop does not see it as an argument of its own.
      script = argv[++i];
      headless = true;
    } else if (std::string refusal = Refusal(arg, info); !refusal.empty()) {
      std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", info.name, refusal.c_str(), info.name);
      return 2;
    } else {
      // Arguments are joined by single spaces and quoting is lost: "a b" and "c" reach WinMain as
      // "a b c".
      command_line += (command_line.empty() ? "" : " ") + arg;
    }
  }
  // A person at a terminal gets the terminal display; anything else runs headless.
  bool terminal = !headless && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (terminal) {
    std::string error;
    if (!platform::tui::InstallTerminalDisplay(&error)) {
      std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
      return 1;
    }
  } else {
    platform::headless::Install();
  }
  if (!script.empty()) {
    std::string error;
    // --script has also set headless, so the headless display is already installed at this point.
    if (!platform::headless::StartScript(script, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
  }

  int joined = platform::user::JoinDesktopSession(platform::desktop::DesktopOptions{});
  if (joined != DESKTOP_OK) {
    std::fprintf(stderr, "%s: %s\n", info.name, JoinFailure(joined));
    return 1;
  }
  WatchEndRequests();
  // The instance lock is the desktop's: held for the life of this task, also after a crash.
  bool another = platform::user::CurrentDesktop()->PreviousInstance(file_name.c_str());
  HINSTANCE previous = another ? kPreviousInstance : 0;
  // WinMain takes a plain char*, so it gets the string's own writable buffer.
  int result = WinMain(kInstance, previous, command_line.data(), SW_SHOWNORMAL);
  if (terminal) platform::tui::RemoveTerminalDisplay();
  platform::user::LeaveDesktopSession();

  // The script's outcome comes before the program's: even when WinMain returned 0, a script that
  // failed or did not reach its end gives status 2.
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

}  // namespace platform
