// talvo-dde: holds a DDE conversation with a running client from the command line, as a task
// of the desktop (TALVO_DESKTOP, else the user's default desktop): an execute string, or one
// message built from options. Usage and exit codes are in docs/dde.md.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/text.h"
#include "platform/user/desktop_session.h"
#include "tools/talvo-dde/conversation.h"
#include "tools/talvo-dde/send_string.h"

namespace {

// Set by ParseGlobal; the signal handler reads it too, to choose the stream.
bool json = false;
// What is printed when the deadline passes inside a call that cannot be left (a broadcast to
// a task that never answers): written from the signal handler as it stands.
char timeout_report[256] = "talvo-dde: no answer before the timeout\n";

int Usage() {
  std::fprintf(stderr,
               "Usage: talvo-dde [--json] [--service S] [--topic T] [--timeout SECONDS] COMMAND\n"
               "  execute STRING|-\n"
               "  send --to R [--cc R] [--bcc R] [--from NAME] [--subject S] [--attach FILE...]\n"
               "       [--class 1|2|3|!] [--certified] [--bulk] [--keep-copy] [--password-file F]\n"
               "       --message-file F|-\n"
               "  poke ITEM FILE\n"
               "  request ITEM\n");
  return kExitUsage;
}

// As text, a result without an error message prints nothing, so a refusal shows only in the exit
// code. As JSON every result has the same four fields: with no server, "server" and "status" are
// null and "exit" is 2.
std::string Report(const ConversationResult& r) {
  if (!json) return r.exit == kExitDone || r.error.empty() ? "" : "talvo-dde: " + r.error + "\n";
  std::string out = "{\"server\": " + (r.server == 0 ? std::string("null") : std::to_string(r.server));
  out += ", \"status\": " + (r.status < 0 ? std::string("null") : std::to_string(r.status));
  out += ", \"exit\": " + std::to_string(r.exit);
  out += ", \"error\": " + (r.error.empty() ? std::string("null") : JsonText(r.error)) + "}\n";
  return out;
}

// JSON goes to standard output whether the run succeeded or not; plain text goes to standard
// error.
int Finish(const ConversationResult& result) {
  const std::string text = Report(result);
  std::fputs(text.c_str(), json ? stdout : stderr);
  return result.exit;
}

// Leaves server and status at their defaults, so an early failure prints the same JSON fields as a
// conversation, with both null.
int Fail(int exit, const std::string& why) {
  ConversationResult result;
  result.exit = exit;
  result.error = why;
  return Finish(result);
}

// Runs inside a signal, so it may use only calls allowed there: write and _exit are, stdio is not.
// That is why the report is formatted beforehand.
void OnDeadline(int) {
  const ssize_t ignored = write(json ? 1 : 2, timeout_report, std::strlen(timeout_report));
  (void)ignored;
  _exit(kExitTimeout);
}

// Past the deadline the process ends even inside a call that waits for a deaf task.
void ArmDeadline(double seconds) {
  // The report takes its form from `json`, so the command line must be parsed before this runs.
  ConversationResult timed_out;
  timed_out.exit = kExitTimeout;
  timed_out.error = "no answer before the timeout";
  const std::string text = Report(timed_out);
  std::snprintf(timeout_report, sizeof timeout_report, "%s", text.c_str());
  // Installed before the timer starts, because an unhandled SIGALRM would end the process without
  // a report.
  signal(SIGALRM, OnDeadline);
  itimerval timer{};
  // A little after the deadline, so that the waits that can end cleanly do so first.
  const double at = seconds + 0.5;
  // Splits the time into whole seconds and microseconds: a timeout of 60 gives 60.5, so 60 and
  // 500000.
  timer.it_value.tv_sec = static_cast<time_t>(at);
  timer.it_value.tv_usec = static_cast<suseconds_t>((at - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
  // The repeat interval stays zero, so the alarm comes once. The timer runs on real time and so
  // also counts while a call is blocked.
  setitimer(ITIMER_REAL, &timer, nullptr);
}

// Reads to the end in either case. An empty input is a success with empty text; only a named file
// can fail.
bool ReadInput(const std::string& name, std::string* text) {
  if (name == "-") {
    text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The command line split at the verb: the options before it, then the verb, then its own words,
// not yet checked.
struct Parsed {
  std::string service = "CORTALVO", topic = "SENDMAIL";
  double timeout = 60;
  std::string verb;
  std::vector<std::string> rest;
};

// The first word that is not a global option becomes the verb. An option lacking its value also
// ends up there: a last word "--timeout" is taken as the verb, and main answers with the usage.
bool ParseGlobal(std::vector<std::string> words, Parsed* parsed) {
  size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--json") {
      json = true;
    } else if ((w == "--service" || w == "--topic" || w == "--timeout") && i + 1 < words.size()) {
      const std::string& value = words[++i];
      if (w == "--service") parsed->service = value;
      if (w == "--topic") parsed->topic = value;
      if (w == "--timeout") {
        char* end = nullptr;
        parsed->timeout = std::strtod(value.c_str(), &end);
        // Refuses a value with no number, one with trailing text such as "5s", and anything not
        // above 0 or beyond 86400 seconds. Writing the test as !(x > 0) also catches NaN, which a
        // plain x <= 0 would let through.
        if (end == value.c_str() || *end != '\0' || !(parsed->timeout > 0) || parsed->timeout > 86400) return false;
      }
    } else {
      break;
    }
  }
  if (i == words.size()) return false;
  parsed->verb = words[i];
  parsed->rest.assign(words.begin() + static_cast<long>(i) + 1, words.end());
  return true;
}

// The execute string of `send`, or an exit code with its report.
int BuildSend(const std::vector<std::string>& args, std::string* execute) {
  SendOptions options;
  std::string message_file, password_file;
  bool have_to = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    // The options without a value are tested before has_value, so that they may stand last.
    if (a == "--certified") {
      options.certified = true;
    } else if (a == "--bulk") {
      options.bulk = true;
    } else if (a == "--keep-copy") {
      options.keep_copy = true;
    } else if (a == "--attach") {
      // Every word up to the next option is a file.
      bool any = false;
      // A file whose name begins with "--" would end the list; written as "./--name" it is taken.
      while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
        options.attachments.push_back(args[++i]);
        any = true;
      }
      if (!any) return Usage();
    } else if (!has_value) {
      // Every option tested below takes the next word, so args[++i] there stays within the list.
      return Usage();
    } else if (a == "--to") {
      options.to = args[++i];
      have_to = true;
    } else if (a == "--cc") {
      options.cc = args[++i];
    } else if (a == "--bcc") {
      options.bcc = args[++i];
    } else if (a == "--from") {
      options.from = args[++i];
    } else if (a == "--subject") {
      options.subject = args[++i];
    } else if (a == "--class") {
      options.message_class = args[++i];
      const std::string& c = options.message_class;
      if (c != "1" && c != "2" && c != "3" && c != "!") return Fail(kExitUsage, "--class takes 1, 2, 3 or !");
    } else if (a == "--password-file") {
      password_file = args[++i];
    } else if (a == "--message-file") {
      message_file = args[++i];
    } else {
      return Usage();
    }
  }
  // have_to records that the option was given, not that it has text, so an empty recipient passes
  // this check.
  if (!have_to || message_file.empty()) return Usage();
  if (!ReadInput(message_file, &options.message)) return Fail(kExitUsage, "cannot read " + message_file);
  if (!password_file.empty()) {
    std::string password;
    // A password from standard input is refused, which leaves that stream to the message.
    if (password_file == "-" || !ReadInput(password_file, &password))
      return Fail(kExitUsage, "cannot read the password file " + password_file);
    // Only the first line counts, so the line end an editor adds is dropped: "abc\n" gives "abc".
    // Without a line end the whole text is kept.
    options.password = password.substr(0, password.find_first_of("\r\n"));
  }
  std::string why;
  if (!BuildSendString(options, execute, &why)) return Fail(kExitUsage, why);
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  Parsed parsed;
  if (!ParseGlobal(std::vector<std::string>(argv + 1, argv + argc), &parsed)) return Usage();
  Transaction transaction = Transaction::kExecute;
  std::string text, data;
  const std::vector<std::string>& rest = parsed.rest;
  if (parsed.verb == "execute" && rest.size() == 1) {
    if (rest[0] == "-") {
      if (!ReadInput("-", &text)) return Fail(kExitUsage, "cannot read the standard input");
    } else {
      text = rest[0];
    }
    // The server gets a zero-terminated string, and a zero inside it would cut the command short.
    // Standard input can deliver one; a command-line word cannot.
    if (text.find('\0') != std::string::npos) return Fail(kExitUsage, "the execute string holds a NUL byte");
  } else if (parsed.verb == "send") {
    const int built = BuildSend(rest, &text);
    // BuildSend has already printed its report, so only the code is passed on.
    if (built != kExitDone) return built;
  } else if (parsed.verb == "poke" && rest.size() == 2) {
    transaction = Transaction::kPoke;
    text = rest[0];
    if (!ReadInput(rest[1], &data)) return Fail(kExitUsage, "cannot read " + rest[1]);
  } else if (parsed.verb == "request" && rest.size() == 1) {
    transaction = Transaction::kRequest;
    text = rest[0];
  } else {
    return Usage();
  }
  // Converse turns the item into a global atom, whose name can have at most 255 characters. An
  // execute string travels in a block and has no such limit here.
  if (transaction != Transaction::kExecute && (text.empty() || text.size() > 255))
    return Fail(kExitUsage, "an item name has 1 to 255 characters");

  // Taken before joining, so the time spent on that counts against the timeout. 1.5 seconds become
  // 1500 milliseconds.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(parsed.timeout * 1000));
  // Armed before the join, so that a join that hangs is ended as well.
  ArmDeadline(parsed.timeout);
  const int joined = platform::user::JoinDesktopSession({});
  if (joined != 0) return Fail(kExitNoDesktop, "cannot join the desktop (" + std::to_string(joined) + ")");
  const ConversationResult result = Converse(parsed.service, parsed.topic, transaction, text, data, deadline);
  platform::user::LeaveDesktopSession();
  return Finish(result);
}
