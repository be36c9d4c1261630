/*
 * Delivers one message to a link's mail transport and sorts the answer into accepted, temporary or
 * permanent. The link's sendmail path alone picks the way: empty means SMTP through libcurl,
 * otherwise that program is spawned and fed through a pipe. SubmitMessage and TestLink share both
 * transport functions; a null message turns the transfer into a mere check. The text is pulled
 * block by block from a LinkMessageText, and its failed() state is asked again afterwards, since
 * an unreadable source outranks whatever the server or program said.
 */
#include "transport/link/link_submit.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/kernel/host_file.h"

extern char** environ;

namespace transport::link {

namespace {

constexpr int kExTempFail = 75;
constexpr long kTimeoutSeconds = 120;

// libcurl takes a return of 0 as the end of the upload. A failed read gives 0 as well, so failed()
// has to tell the two apart.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  LinkMessageText* text = static_cast<LinkMessageText*>(user);
  size_t got = text->Read(buffer, size * count);
  // A stream that cannot be read ends the transfer unfinished: the server must not take half.
  return got == 0 && text->failed() ? CURL_READFUNC_ABORT : got;
}

// The static local runs curl_global_init once, on first use, even with several threads; a failure
// is remembered until the process ends.
bool CurlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// Reads the reply code from the handle, so it must run before curl_easy_cleanup.
SubmitResult FromCurl(CURL* curl, CURLcode code, const char* error) {
  SubmitResult result;
  if (code == CURLE_OK) {
    result.outcome = Submitted::kAccepted;
    return result;
  }
  long reply = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
  result.reason = error[0] != '\0' ? error : curl_easy_strerror(code);
  // A reply of 0 means no server answered. A 451 is named in the reason and stays temporary; a 550
  // is named too and becomes permanent.
  if (reply > 0) result.reason = "the server answered " + std::to_string(reply) + ": " + result.reason;
  // A 5xx reply is the server's final word; anything else (no connection, a timeout, a 4xx,
  // TLS that could not be had) may pass.
  result.outcome = reply >= 500 && reply < 600 ? Submitted::kPermanent : Submitted::kTemporary;
  return result;
}

// Sends `message`, or with none only says NOOP.
SubmitResult SmtpTransfer(const LinkRecord& link, const std::string& password, LinkMessageText* message) {
  SubmitResult failed;
  if (!CurlReady()) {
    failed.reason = "libcurl cannot be started";
    return failed;
  }
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    failed.reason = "libcurl cannot be started";
    return failed;
  }
  // Starts empty so that FromCurl can tell whether libcurl wrote a detail, and must live as long
  // as the handle that points to it.
  char error[CURL_ERROR_SIZE] = "";
  // For SMTP, libcurl sends the path part of the URL as the client's name in EHLO.
  std::string url = "smtp://" + link.relay + "/talvo";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
  if (link.starttls == StartTls::kRequired)
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  else if (link.starttls == StartTls::kOpportunistic)
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  if (!link.auth_user.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, link.auth_user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
  }
  // libcurl does not copy this list, so it is freed after the transfer; freeing a null list does
  // nothing.
  curl_slist* recipients = nullptr;
  std::string from = "<" + link.from + ">";
  if (message != nullptr) {
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    recipients = curl_slist_append(nullptr, ("<" + link.to + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, message);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  }
  CURLcode code = curl_easy_perform(curl);
  SubmitResult result = FromCurl(curl, code, error);
  // An aborted upload must not count as the server's verdict: the message stays queued.
  if (message != nullptr && message->failed()) result = {Submitted::kTemporary, "the queued message cannot be read"};
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  return result;
}

// Hands `message` to the link's sendmail program, or with none checks that it can be run.
SubmitResult Sendmail(const LinkRecord& link, LinkMessageText* message) {
  // The outcome starts as temporary, so an early return that only sets a reason asks for another
  // try.
  SubmitResult result;
  if (::access(link.sendmail.c_str(), X_OK) != 0) {
    result.reason = link.sendmail + " cannot be run: " + std::strerror(errno);
    return result;
  }
  if (message == nullptr) {
    result.outcome = Submitted::kAccepted;
    return result;
  }
  int pipe_fds[2];
  // Close-on-exec keeps the write end out of the child, which would otherwise never see its input
  // end. The dup2 onto descriptor 0 clears the flag for that copy.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.reason = std::string("no pipe: ") + std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  // With -i a line holding a single dot does not end the message; after -- a recipient that starts
  // with a dash is not read as an option.
  std::vector<std::string> words = {link.sendmail, "-i", "-f", link.from, "--", link.to};
  // The pointers lead into `words`, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, link.sendmail.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (spawned != 0) {
    ::close(pipe_fds[1]);
    result.reason = link.sendmail + " cannot be started: " + std::strerror(spawned);
    return result;
  }
  ::signal(SIGPIPE, SIG_IGN);
  bool written = true;
  char buffer[65536];
  for (size_t got; written && (got = message->Read(buffer, sizeof buffer)) > 0;) {
    written = platform::host::WriteAll(pipe_fds[1], buffer, got);
  }
  // The program would take a message cut short as it is: it is stopped before its input ends.
  if (message->failed()) ::kill(pid, SIGKILL);
  ::close(pipe_fds[1]);
  // The wait comes after the write end is closed, as the program reads until end of input.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (message->failed()) {
    result.reason = "the queued message cannot be read";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && written) {
    result.outcome = Submitted::kAccepted;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != kExTempFail && WEXITSTATUS(status) != 0) {
    result.outcome = Submitted::kPermanent;
    result.reason = link.sendmail + " exited " + std::to_string(WEXITSTATUS(status));
  } else {
    // Left for here: status 75, death by a signal, and exit 0 although not all of the text could
    // be written.
    result.reason = WIFSIGNALED(status) ? link.sendmail + " was ended by signal " + std::to_string(WTERMSIG(status))
                                        : link.sendmail + " failed for now";
  }
  return result;
}

}  // namespace

SubmitResult SubmitMessage(const LinkRecord& link, const std::string& password, const LinkMessage& message,
                           const std::string& tag, const StreamReader& reader, uint64_t size, int64_t unix_time) {
  // A local sendmail takes lines ending LF, as on its standard input from any program.
  LinkMessageText text(message, tag, reader, size, link.from, link.to, unix_time,
                       link.sendmail.empty() ? "\r\n" : "\n");
  return link.sendmail.empty() ? SmtpTransfer(link, password, &text) : Sendmail(link, &text);
}

SubmitResult TestLink(const LinkRecord& link, const std::string& password) {
  return link.sendmail.empty() ? SmtpTransfer(link, password, nullptr) : Sendmail(link, nullptr);
}

}  // namespace transport::link
