// Programs run in the foreground: an external editor that the user works in while the
// program waits.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/user/display.h"

namespace platform::user {

int DisplayBackend::RunForegroundProgram(char* const argv[]) { return RunProgramAndWait(argv, false); }

int RunForegroundProgram(char* const argv[]) { return CurrentDisplay().RunForegroundProgram(argv); }

int RunProgramAndWait(char* const argv[], bool terminal) {
  // Ctrl+C and Ctrl+\ in the child's terminal reach this process too: they are the child's.
  struct sigaction ignore{}, old_interrupt{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (terminal) {
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);
  }
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    if (!terminal) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) close(null);
      }
    }
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = -1;
  if (child > 0) {
    int how = 0;
    pid_t done;
    while ((done = waitpid(child, &how, 0)) < 0 && errno == EINTR) {
    }
    if (done == child && WIFEXITED(how)) status = WEXITSTATUS(how);
  }
  if (terminal) {
    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
  }
  return status;
}

}  // namespace platform::user
