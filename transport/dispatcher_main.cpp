// talvo-dispatcher: the mail-transport program of one desktop (see dispatcher_options.h for
// its command line). It ends cleanly on SIGTERM, SIGINT and SIGHUP.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "transport/dispatcher_program.h"
#include "transport/post_office.h"
#include "transport/private_memory.h"

namespace {

// The signal handler writes to end 1 and DispatcherProgram::Run polls end 0, so a signal wakes the
// loop like any other input.
int stop_pipe[2] = {-1, -1};

// Only write() is called, which is allowed inside a signal handler. The pipe does not block, so a
// full one cannot hang the handler; the lost byte does not matter, as earlier ones already make
// the pipe readable.
void OnStopSignal(int) {
  char byte = 1;
  ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
  (void)ignored;
}

bool CatchStopSignals() {
  // The pipe must exist before the handlers are installed, or an early signal would write to
  // descriptor -1.
  if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    if (::sigaction(signal_number, &action, nullptr) != 0) return false;
  }
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  DispatcherProgramOptions options;
  std::string problem;
  if (!ParseDispatcherArgs(args, CurrentDispatcherEnvironment(), &options, &problem)) {
    std::fprintf(stderr, "talvo-dispatcher: %s\n%s", problem.c_str(), DispatcherUsage());
    return 2;
  }
  if (options.help) {
    std::fputs(DispatcherUsage(), stdout);
    return 0;
  }
  if (!KeepMemoryPrivate()) {
    std::fprintf(stderr, "talvo-dispatcher: cannot keep its memory out of core files.\n");
    return 1;
  }
  options.core.log = [](const std::string& line) { std::fprintf(stderr, "talvo-dispatcher: %s\n", line.c_str()); };
  // Set up before Start, so a stop signal that arrives while the program is starting waits in the
  // pipe and ends Run at its first poll.
  if (!CatchStopSignals()) {
    std::fprintf(stderr, "talvo-dispatcher: cannot set up its signal handling.\n");
    return 1;
  }
  std::unique_ptr<DispatcherProgram> program;
  int started = DispatcherProgram::Start(options, &program, &problem);
  if (started != DPROG_OK) {
    std::fprintf(stderr, "talvo-dispatcher: %s\n", problem.c_str());
    // Exit status 3 means another Dispatcher holds this desktop, 2 a wrong command line and 1 any
    // other failure to start.
    return started == DPROG_E_RUNNING ? 3 : 1;
  }
  // Only a warning: the program still runs, so clients get an answer to their commands.
  if (program->post_office_result() != transport::PO_OK) {
    std::fprintf(stderr,
                 "talvo-dispatcher: the post office %s cannot be opened (%s); every command answers -105.\n",
                 options.post_office.c_str(), transport::PostOfficeErrorText(program->post_office_result()));
  }
  program->Run(stop_pipe[0]);
  program.reset();
  return 0;
}
