// talvo-link: the link runner of one post office (link_runner.h), started beside its
// Dispatchers. One runs per post office; a second one exits with status 3.
//
//   talvo-link [--post-office DIR] [--once] [--poll-interval MS] [--retry-min MS]
//              [--retry-max MS] [--give-up-after SECONDS]
//   talvo-link [--post-office DIR] --test PO    tries the link to PO without sending mail
//                                               (talvo-postoffice link test runs this)
#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "transport/files.h"
#include "transport/link/link_config.h"
#include "transport/link/link_runner.h"
#include "transport/link/link_submit.h"
#include "transport/post_office.h"
#include "transport/private_memory.h"

namespace {

// A signal handler may portably write only such a type; the main loop and the runner's stopping
// callback both read it.
volatile sig_atomic_t stopping = 0;
void Stop(int) { stopping = 1; }

constexpr const char kUsage[] =
    "usage: talvo-link [--post-office DIR] [--once] [--poll-interval MS] [--retry-min MS]\n"
    "                  [--retry-max MS] [--give-up-after SECONDS]\n"
    "       talvo-link [--post-office DIR] --test PO\n";

// Accepts the text only when all of it is a number above zero: "12x", "0", "-5" and an empty
// argument are refused.
bool Number(const char* text, long long* value) {
  char* end = nullptr;
  *value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && *value > 0;
}

// Prints whether the link works, as talvo-postoffice link test shows it; 0 when it does.
int TestOneLink(const std::string& dir, const std::string& typed) {
  // The name is looked up in upper case, so typing po2 tries the link PO2.
  std::string name = transport::UpperName(typed);
  transport::link::LinkRecord record;
  int16_t found = transport::link::FindLink(dir, name, &record);
  if (found != transport::PO_OK) {
    std::printf("%s\n", found == transport::PO_ERR_NO_ROUTE ? ("No link to " + name + ".").c_str()
                                                             : transport::PostOfficeErrorText(found));
    return 1;
  }
  std::string password;
  if (!record.auth_user.empty()) transport::link::ReadLinkPassword(dir, name, &password);
  transport::link::SubmitResult result = transport::link::TestLink(record, password);
  // Wiped before the result is looked at, so that both the failing and the working exit leave no
  // password in this buffer.
  sodium_memzero(password.data(), password.size());
  if (result.outcome != transport::link::Submitted::kAccepted) {
    std::printf("The link to %s fails: %s\n", name.c_str(), result.reason.c_str());
    return 1;
  }
  std::printf("The link to %s works (%s).\n", name.c_str(),
              (record.sendmail.empty() ? record.relay : record.sendmail).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The environment only supplies the default; a --post-office argument replaces it below.
  std::string dir = std::getenv("TALVO_POSTOFFICE") ? std::getenv("TALVO_POSTOFFICE") : "";
  bool once = false;
  std::string test;  // the link to try, for --test
  long long poll_ms = 2000;
  transport::link::RunnerOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--once") {
      once = true;
      continue;
    }
    bool valued = arg == "--post-office" || arg == "--poll-interval" || arg == "--retry-min" ||
                  arg == "--retry-max" || arg == "--give-up-after" || arg == "--test";
    // The option name is checked before its value, so an unknown option at the end of the line is
    // reported as unknown and not as lacking a value.
    if (!valued) {
      std::fprintf(stderr, "talvo-link: Unknown option %s.\n%s", arg.c_str(), kUsage);
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "talvo-link: %s needs a value.\n", arg.c_str());
      return 2;
    }
    // Takes the next argument whatever it looks like, so "--test --once" tries a link named
    // --once.
    const char* value = argv[++i];
    long long number = 0;
    if (arg == "--post-office" || arg == "--test") {
      (arg == "--test" ? test : dir) = value;
      continue;
    }
    if (!Number(value, &number)) {
      std::fprintf(stderr, "talvo-link: %s needs a positive number.\n", arg.c_str());
      return 2;
    }
    if (arg == "--poll-interval") poll_ms = number;
    if (arg == "--retry-min") options.retry_min_ms = number;
    if (arg == "--retry-max") options.retry_max_ms = number;
    // Given in seconds, unlike the other times, and kept in milliseconds: 3600 becomes 3600000,
    // one hour.
    if (arg == "--give-up-after") options.give_up_ms = number * 1000;
  }
  if (dir.empty()) {
    std::fputs("talvo-link: no post office: give --post-office DIR or set TALVO_POSTOFFICE.\n", stderr);
    return 2;
  }
  // Must come before the link password or key is read, which happens in TestOneLink and in the
  // runner's passes.
  if (!KeepMemoryPrivate()) {
    std::fputs("talvo-link: cannot keep its memory out of core files.\n", stderr);
    return 1;
  }
  transport::PostOffice office;
  int16_t opened = office.Open(dir);
  if (opened != transport::PO_OK) {
    std::fprintf(stderr, "talvo-link: %s: %s\n", dir.c_str(), transport::PostOfficeErrorText(opened));
    return 1;
  }
  // Leaves before the lock is taken, so a link can be tried while a runner is at work on the same
  // post office.
  if (!test.empty()) return TestOneLink(dir, test);
  // Held for the life of the process, never waited for: a second runner leaves at once.
  const std::string lock_path = dir + "/links/RUNNER.lock";
  transport::Fd lock;
  if (transport::MakeDirectory(dir + "/links")) {
    // An existing file is opened and a missing one created. The file stays behind when the runner
    // ends, so the lock on it, and not its presence, tells whether a runner is active.
    lock = platform::host::OpenRegular(lock_path, O_RDWR);
    if (!lock.valid()) lock = platform::host::CreateExclusive(lock_path, transport::FileModeIn(dir + "/links"));
  }
  if (!lock.valid() || !transport::LockWhole(lock.get(), transport::LockKind::kExclusive, false)) {
    std::fputs("talvo-link: a link runner already runs for this post office.\n", stderr);
    return 3;
  }
  // The flags stay zero, so SA_RESTART is not set and a signal that arrives during the poll below
  // ends the wait at once.
  struct sigaction action = {};
  action.sa_handler = Stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // Writing to a pipe or connection whose other end has closed then fails with an error instead of
  // ending the whole process.
  signal(SIGPIPE, SIG_IGN);
  // The runner asks this between queues and between streams, so a stream already being submitted
  // is finished and its outcome recorded before the pass ends.
  options.stopping = [] { return stopping != 0; };
  transport::link::LinkRunner runner(dir, options, stderr);
  std::fprintf(stderr, "talvo-link: carrying the queues of %s\n", office.name().c_str());
  std::fflush(stderr);
  while (!stopping) {
    runner.RunOnce();
    // With --once a single pass is made without waiting; streams whose next try lies ahead stay
    // queued for a later run.
    if (once) break;
    ::poll(nullptr, 0, static_cast<int>(poll_ms));
  }
  return 0;
}
