/*
 * Carries out one administration command on a post office directory and returns its exit code.
 * RunPostOfficeCommand sorts the arguments into a Command, and Runner::Run picks the handler from
 * the first two words. Apart from create and receive, which are handled before that point,
 * handlers work on the office_ that Run has opened. They end in Result or Fail, or print a table
 * or JSON list themselves. Exit codes are 0 for success, 1 for a failed command and 2 for wrong
 * usage, while receive returns codes of its own.
 */
#include "tools/talvo-postoffice/admin.h"

#include <sodium.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "platform/kernel/text.h"
#include "transport/message_summary.h"
#include "transport/post_office.h"
#include "tools/talvo-postoffice/route_check.h"
#include "tools/talvo-postoffice/receive.h"
#include "transport/link/link_config.h"
#include "transport/link/link_queue.h"
#include "transport/session_registry.h"
#include "transport/spool.h"

using namespace transport;

// LinkTest hands this to posix_spawnp, so talvo-link runs with the same environment as this
// program.
extern char** environ;

namespace {

constexpr const char kUsage[] =
    "usage: talvo-postoffice [--json] create DIR --name NAME [--group GROUP]\n"
    "       talvo-postoffice [--dir DIR] [--json] user add NAME [--password-stdin | --no-password]\n"
    "       talvo-postoffice [--dir DIR] [--json] user remove NAME [--force]\n"
    "       talvo-postoffice [--dir DIR] [--json] user list\n"
    "       talvo-postoffice [--dir DIR] [--json] user passwd NAME [--password-stdin]\n"
    "       talvo-postoffice [--dir DIR] [--json] route set DEST ROUTE [--gateway]\n"
    "       talvo-postoffice [--dir DIR] [--json] route remove DEST\n"
    "       talvo-postoffice [--dir DIR] [--json] route list\n"
    "       talvo-postoffice [--dir DIR] [--json] spool list [USER]\n"
    "       talvo-postoffice [--dir DIR] [--json] queue list\n"
    "       talvo-postoffice [--dir DIR] [--json] link set PO --to ADDRESS [--relay HOST:PORT | --sendmail PATH]\n"
    "                        [--starttls required|opportunistic|none] [--auth-user NAME --password-stdin]\n"
    "                        [--from ADDRESS] [--key-file FILE]\n"
    "       talvo-postoffice [--dir DIR] [--json] link list | link remove PO | link test PO | link key PO\n"
    "       talvo-postoffice receive --post-office DIR     (one message on standard input, from an MTA)\n"
    "       talvo-postoffice --help\n"
    "The post office is --dir DIR or $TALVO_POSTOFFICE. It is private to its creator unless\n"
    "created with --group: then every member of GROUP can read and forge all of its mail.\n";

// The command line after parsing. Plain arguments land in words in the order given, and an empty
// string means the option was not given; LinkSet relies on that to leave stored values alone.
struct Command {
  std::vector<std::string> words;
  std::string dir;
  std::string name;
  std::string group;
  bool json = false;
  bool help = false;
  bool password_stdin = false;
  bool no_password = false;
  bool gateway = false;
  bool force = false;
  // link set
  std::string to, relay, sendmail, starttls, auth_user, from, key_file;
};

// Runs one parsed command. It holds the Command by reference, so the Command must outlive it.
class Runner {
 public:
  Runner(const Command& command, std::FILE* in, std::FILE* out, std::FILE* err)
      : c_(command), in_(in), out_(out), err_(err) {}
  int Run();

 private:
  // With --json the error goes to out_, so a caller reads success and failure from the same
  // stream; otherwise it goes to err_. Returns 1, so a handler can leave with "return Fail(...)".
  int Fail(const std::string& text) {
    if (c_.json)
      std::fprintf(out_, "{\"ok\":false,\"error\":%s}\n", JsonText(text).c_str());
    else
      std::fprintf(err_, "talvo-postoffice: %s\n", ShownText(text).c_str());
    return 1;
  }
  // Turns a post office result code into output and an exit code. The text in done is dropped
  // unless the result is PO_OK, so callers may build it before they know how the call went.
  int Result(int16_t result, const std::string& done) {
    if (result != PO_OK) return Fail(PostOfficeErrorText(result));
    if (c_.json)
      std::fprintf(out_, "{\"ok\":true}\n");
    else
      std::fprintf(out_, "%s\n", ShownText(done).c_str());
    return 0;
  }
  // Prints plain text even under --json; exit code 2 sets wrong usage apart from a failed command.
  int Usage() {
    std::fputs(kUsage, err_);
    return 2;
  }
  bool ReadPassword(std::string* password, std::string* problem);
  int Create();
  int UserAdd();
  int UserRemove();
  int UserList();
  int UserPasswd();
  int RouteSet();
  int RouteList();
  int SpoolList();
  int QueueList();
  int LinkSet();
  int LinkList();
  int LinkTest();
  int LinkKey();
  // `waiting`, when given, says why a queued message (owner, id) still waits.
  void PrintMessages(const std::vector<std::pair<std::string, std::string>>& dirs, const char* owner_key,
                     const std::function<std::string(const std::string&, const std::string&)>& waiting = nullptr);

  const Command& c_;
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  // Opened by Run before any handler that uses it; Create works without it.
  PostOffice office_;
};

// Reads one line from `in` without showing it when `in` is a terminal.
bool ReadSecretLine(std::FILE* in, std::FILE* prompt_to, const char* prompt, std::string* line) {
  // The prompt goes to prompt_to, which callers set to err_, so that standard output holds just
  // the command's result.
  int fd = ::fileno(in);
  bool terminal = ::isatty(fd);
  struct termios saved;
  if (terminal) {
    std::fputs(prompt, prompt_to);
    std::fflush(prompt_to);
    ::tcgetattr(fd, &saved);
    struct termios quiet = saved;
    // Clears ECHO alone and keeps the other terminal settings. TCSAFLUSH also throws away input
    // typed before the prompt, so stray keys do not become part of the password.
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  line->clear();
  line->reserve(256);  // a password grows in place: no copy of it is left behind in freed memory
  int ch;
  // Tells an empty line from no input: a lone newline returns true with an empty line, while end
  // of file at once returns false. A last line without a newline still counts.
  bool got = false;
  while ((ch = std::fgetc(in)) != EOF) {
    got = true;
    if (ch == '\n') break;
    line->push_back(static_cast<char>(ch));
  }
  // Input with DOS line ends works too: "pw" followed by CR LF gives "pw".
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (terminal) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the cursor is moved to a new line here.
    std::fputc('\n', prompt_to);
  }
  return got;
}

// Gets a new password from one line of piped input, or from a terminal where it is typed twice. On
// success the caller holds the plain text and has to wipe it after use.
bool Runner::ReadPassword(std::string* password, std::string* problem) {
  if (c_.password_stdin) {
    if (!ReadSecretLine(in_, err_, "", password)) {
      *problem = "No password on standard input.";
      return false;
    }
  } else {
    // Without this check a script that forgot --password-stdin would have its input read as the
    // answers to two prompts.
    if (!::isatty(::fileno(in_))) {
      *problem = "No terminal to ask for the password; use --password-stdin.";
      return false;
    }
    std::string again;
    // The order of the tests matters: the second prompt appears only after the first line was
    // read, and the comparison needs both.
    if (!ReadSecretLine(in_, err_, "New password: ", password) ||
        !ReadSecretLine(in_, err_, "Repeat the password: ", &again) || again != *password) {
      sodium_memzero(again.data(), again.size());
      *problem = "The passwords do not match.";
      return false;
    }
    sodium_memzero(again.data(), again.size());
  }
  // Applies to both ways of reading, so a blank line never turns into a user without a password by
  // accident.
  if (password->empty()) {
    *problem = "An empty password is not a password; use --no-password for a user without one.";
    return false;
  }
  return true;
}

int Runner::Run() {
  const std::vector<std::string>& w = c_.words;
  // Help comes before every other check, so it works without a post office directory.
  if (c_.help) {
    std::fputs(kUsage, out_);
    return 0;
  }
  if (w.empty()) return Usage();
  // create is handled before the directory lookup and Open below, because its post office does not
  // exist yet and its directory is a plain argument.
  if (w[0] == "create") return w.size() == 2 && !c_.name.empty() ? Create() : Usage();
  std::string dir = c_.dir;
  if (w[0] == "receive") {
    // receive takes its directory from --post-office or --dir and does not fall back to the
    // environment. A wrong call returns kReceiveUsage instead of the usual 2, and prints no usage
    // text.
    if (w.size() != 1 || dir.empty()) return kReceiveUsage;
    return ReceiveLinkMessage(dir, in_, err_);
  }
  // The option wins over the environment variable.
  if (dir.empty() && std::getenv("TALVO_POSTOFFICE")) dir = std::getenv("TALVO_POSTOFFICE");
  if (dir.empty()) return Usage();
  // The directory is opened before the verb is checked, so with a bad directory and an unknown
  // verb the user hears about the directory.
  int16_t opened = office_.Open(dir);
  if (opened != PO_OK) return Fail(dir + ": " + PostOfficeErrorText(opened));
  if (w.size() < 2) return Usage();
  // The word counts below include both verb words: "user add NAME" is 3 and "route set DEST ROUTE"
  // is 4.
  const std::string verb = w[0] + " " + w[1];
  if (verb == "user add" && w.size() == 3) return UserAdd();
  if (verb == "user remove" && w.size() == 3) return UserRemove();
  if (verb == "user list" && w.size() == 2) return UserList();
  if (verb == "user passwd" && w.size() == 3) return UserPasswd();
  if (verb == "route set" && w.size() == 4) return RouteSet();
  if (verb == "route remove" && w.size() == 3) {
    return Result(office_.RemoveRoute(UpperName(w[2])), "Route removed.");
  }
  if (verb == "route list" && w.size() == 2) return RouteList();
  // Two words list every user's spool, three list one user's; fewer than two were turned away
  // above.
  if (verb == "spool list" && w.size() <= 3) return SpoolList();
  if (verb == "queue list" && w.size() == 2) return QueueList();
  if (verb == "link set" && w.size() == 3) return LinkSet();
  if (verb == "link list" && w.size() == 2) return LinkList();
  if (verb == "link remove" && w.size() == 3) {
    return Result(link::RemoveLink(office_.dir(), UpperName(w[2])), "Link removed.");
  }
  if (verb == "link test" && w.size() == 3) return LinkTest();
  if (verb == "link key" && w.size() == 3) return LinkKey();
  return Usage();
}

int Runner::Create() {
  std::string name = UpperName(c_.name);
  const std::string& dir = c_.words[1];
  int16_t result = PostOffice::Create(dir, name, c_.group);
  // These two results get a message that names the directory or group; any other failure falls
  // through to Result, which uses the general error text.
  if (result == PO_ERR_EXISTS) return Fail(dir + " is a post office already.");
  if (result == PO_ERR_NO_GROUP) return Fail("No such group: " + c_.group + ".");
  std::string done = "Created post office " + name + " in " + dir + ", ";
  if (c_.group.empty()) {
    done += "private to you (mode 0700).";
  } else {
    done += "shared by the group " + c_.group +
            " (mode 2770): every member can read, change and forge all of its mail, and read the password hashes.";
  }
  return Result(result, done);
}

int Runner::UserAdd() {
  std::string name = UpperName(c_.words[2]);
  // Checked before the password is asked for, so nobody types one twice for a name that will be
  // refused.
  if (!IsValidMailName(name)) return Fail(PostOfficeErrorText(PO_ERR_BAD_NAME));
  std::string password, problem;
  // With --no-password the password stays empty and goes to AddUser that way.
  if (!c_.no_password && !ReadPassword(&password, &problem)) return Fail(problem);
  int16_t result = office_.AddUser(name, password);
  // Wiped whether or not AddUser succeeded, before Result prints anything.
  sodium_memzero(password.data(), password.size());
  return Result(result, "Added user " + name + ".");
}

int Runner::UserRemove() {
  std::string name = UpperName(c_.words[2]);
  std::vector<SessionEntry> sessions;
  // An unreadable session list counts as a reason to refuse, since a logged-in user could not be
  // ruled out.
  if (!ListSessions(office_.SessionsDir(), &sessions)) {
    return Fail("Who is logged in cannot be read from the post office; " + name + " is not removed.");
  }
  for (const SessionEntry& session : sessions) {
    if (session.user == name) return Fail(name + " is logged in (Dispatcher " + session.dispatcher + ").");
  }
  // --force reaches RemoveUser only; it does not get past the login check above.
  return Result(office_.RemoveUser(name, c_.force), "Removed user " + name + ".");
}

int Runner::UserPasswd() {
  std::string name = UpperName(c_.words[2]);
  UserRecord user;
  // Looks the user up first, so an unknown name fails before any password prompt.
  int16_t found = office_.FindUser(name, &user);
  if (found != PO_OK) return Fail(PostOfficeErrorText(found));
  std::string password, problem;
  if (!ReadPassword(&password, &problem)) return Fail(problem);
  int16_t result = office_.SetPassword(name, password);
  sodium_memzero(password.data(), password.size());
  return Result(result, "Password of " + name + " set.");
}

int Runner::UserList() {
  std::vector<UserRecord> users;
  int16_t result = office_.Users(&users);
  if (result != PO_OK) return Fail(PostOfficeErrorText(result));
  std::vector<SessionEntry> sessions;
  // A failure here does not stop the listing, unlike in UserRemove, where the answer decides
  // whether a user may go.
  ListSessions(office_.SessionsDir(), &sessions);
  std::map<std::string, std::vector<std::string>> where;
  // One user can have several sessions, so the dispatchers are collected per user name.
  for (const SessionEntry& session : sessions) where[session.user].push_back(session.dispatcher);
  if (c_.json)
    std::fprintf(out_, "{\"ok\":true,\"users\":[");
  else
    std::fprintf(out_, "%-23s %-8s %7s  %s\n", "USER", "PASSWORD", "WAITING", "LOGGED IN AT");
  bool first = true;
  for (const UserRecord& user : users) {
    std::vector<SpoolEntry> waiting;
    ListSpool(office_.SpoolDir(user.name), &waiting, false);
    std::string at;
    // Joins the dispatchers with spaces: X and Y become "X Y". A user with no session gets an
    // empty entry from the map and so an empty column.
    for (const std::string& id : where[user.name]) at += (at.empty() ? "" : " ") + id;
    if (c_.json) {
      std::string list;
      // The same dispatchers as quoted JSON strings with commas between them; the brackets come
      // from the format below, so no sessions gives [].
      for (const std::string& id : where[user.name]) list += (list.empty() ? "" : ",") + JsonText(id);
      std::fprintf(out_, "%s{\"name\":%s,\"password\":%s,\"waiting\":%zu,\"logged_in_at\":[%s]}",
                   first ? "" : ",", JsonText(user.name).c_str(), user.hash.empty() ? "false" : "true",
                   waiting.size(), list.c_str());
    } else {
      std::fprintf(out_, "%-23s %-8s %7zu  %s\n", ShownText(user.name).c_str(), user.hash.empty() ? "none" : "set",
                   waiting.size(), ShownText(at).c_str());
    }
    first = false;
  }
  if (c_.json) std::fprintf(out_, "]}\n");
  return 0;
}

int Runner::RouteSet() {
  std::string destination = UpperName(c_.words[2]);
  std::string text = c_.words[3];
  // "route set sales Sales" has destination SALES and text Sales; both fold to SALES, so the text
  // is stored in the destination's own spelling.
  if (UpperName(text) == destination) text = destination;  // a direct link, however typed
  // A route the client's own parser refuses would fail every message sent along it.
  std::string problem;
  // CheckRouteText sees only text that IsValidRouteText accepts. Other text goes on to SetRoute,
  // and its result code decides what is reported.
  if (IsValidRouteText(text) && !CheckRouteText(text, &problem)) {
    return Fail("Invalid route text: " + problem);
  }
  return Result(office_.SetRoute(destination, text, c_.gateway), "Route to " + destination + " set.");
}

int Runner::RouteList() {
  std::vector<RouteRecord> routes;
  int16_t result = office_.Routes(&routes);
  if (result != PO_OK) return Fail(PostOfficeErrorText(result));
  if (c_.json)
    std::fprintf(out_, "{\"ok\":true,\"routes\":[");
  else
    std::fprintf(out_, "%-23s %-8s %s\n", "DESTINATION", "KIND", "ROUTE");
  bool first = true;
  for (const RouteRecord& route : routes) {
    if (c_.json) {
      std::fprintf(out_, "%s{\"destination\":%s,\"kind\":%s,\"route\":%s}", first ? "" : ",",
                   JsonText(route.destination).c_str(), JsonText(RouteKindName(route.kind)).c_str(),
                   JsonText(route.text).c_str());
    } else {
      std::fprintf(out_, "%-23s %-8s %s\n", ShownText(route.destination).c_str(), RouteKindName(route.kind),
                   ShownText(route.text).c_str());
    }
    first = false;
  }
  if (c_.json) std::fprintf(out_, "]}\n");
  return 0;
}

// Lists the messages of (owner, directory) pairs.
void Runner::PrintMessages(const std::vector<std::pair<std::string, std::string>>& dirs, const char* owner_key,
                           const std::function<std::string(const std::string&, const std::string&)>& waiting) {
  // The header and the rows have three matching forms: JSON, a table with a WAITING column when
  // the callback is given, and a table without it. A change to one column width must be made in
  // both header and row.
  if (c_.json)
    std::fprintf(out_, "{\"ok\":true,\"messages\":[");
  else if (waiting)
    std::fprintf(out_, "%-23s %-37s %10s  %-23s %-29s  %s\n", owner_key, "MESSAGE", "BYTES", "FROM", "SUBJECT",
                 "WAITING");
  else
    std::fprintf(out_, "%-23s %-37s %10s  %-23s %s\n", owner_key, "MESSAGE", "BYTES", "FROM", "SUBJECT");
  bool first = true;
  for (const auto& [owner, dir] : dirs) {
    std::vector<SpoolEntry> entries;
    // A directory that cannot be listed is passed over, so the others still appear and the JSON
    // stays well formed.
    if (!ListSpool(dir, &entries)) continue;
    for (const SpoolEntry& entry : entries) {
      MessageSummary summary;
      // The result is not checked, so a message whose summary cannot be read still gets a row with
      // its id and size.
      ReadMessageSummary(dir + "/" + entry.id, &summary);
      std::string why = waiting ? waiting(owner, entry.id) : "";
      if (c_.json) {
        // The JSON key comes from the first letter of the table heading: USER gives "user",
        // anything not starting with U gives "destination". The "waiting" key is present only when
        // the callback was given.
        std::fprintf(out_, "%s{\"%s\":%s,\"id\":%s,\"size\":%llu,\"from\":%s,\"to\":%s,\"subject\":%s%s%s}",
                     first ? "" : ",", owner_key[0] == 'U' ? "user" : "destination", JsonText(owner).c_str(),
                     JsonText(entry.id).c_str(), static_cast<unsigned long long>(entry.size),
                     JsonText(summary.from).c_str(), JsonText(summary.to).c_str(), JsonText(summary.subject).c_str(),
                     waiting ? ",\"waiting\":" : "", waiting ? JsonText(why).c_str() : "");
      } else if (waiting) {
        std::fprintf(out_, "%-23s %-37s %10llu  %-23s %-29s  %s\n", ShownText(owner).c_str(), entry.id.c_str(),
                     static_cast<unsigned long long>(entry.size), ShownText(summary.from).c_str(),
                     ShownText(summary.subject).c_str(), ShownText(why).c_str());
      } else {
        std::fprintf(out_, "%-23s %-37s %10llu  %-23s %s\n", ShownText(owner).c_str(), entry.id.c_str(),
                     static_cast<unsigned long long>(entry.size), ShownText(summary.from).c_str(),
                     ShownText(summary.subject).c_str());
      }
      // Set after a printed message, not after each directory, so empty directories leave no stray
      // commas.
      first = false;
    }
  }
  if (c_.json) std::fprintf(out_, "]}\n");
}

int Runner::SpoolList() {
  std::vector<std::pair<std::string, std::string>> dirs;
  if (c_.words.size() == 3) {
    std::string name = UpperName(c_.words[2]);
    UserRecord user;
    int16_t found = office_.FindUser(name, &user);
    // A named user must exist; otherwise a mistyped name would look like an empty spool.
    if (found != PO_OK) return Fail(PostOfficeErrorText(found));
    dirs.push_back({name, office_.SpoolDir(name)});
  } else {
    std::vector<UserRecord> users;
    int16_t result = office_.Users(&users);
    if (result != PO_OK) return Fail(PostOfficeErrorText(result));
    for (const UserRecord& user : users) dirs.push_back({user.name, office_.SpoolDir(user.name)});
  }
  PrintMessages(dirs, "USER");
  return 0;
}

int Runner::QueueList() {
  std::vector<std::string> names;
  if (!ListDirectory(office_.dir() + "/queue", &names)) return Fail(PostOfficeErrorText(PO_ERR_IO));
  // The set puts the destinations in name order, whatever order the directory listing had.
  std::set<std::string> sorted(names.begin(), names.end());
  std::vector<std::pair<std::string, std::string>> dirs;
  for (const std::string& name : sorted) {
    // Entries whose names are not valid mail names are not taken for destinations.
    if (IsValidMailName(name)) dirs.push_back({name, office_.QueueDir(name)});
  }
  // Why each message waits: no route or link, the MTA's last answer, or its turn to go.
  std::map<std::string, std::string> blocked;
  std::map<std::string, std::map<std::string, link::RetryState>> retries;
  // Read once per destination before printing, so the callback below needs just map lookups for
  // each message.
  for (const auto& [name, dir] : dirs) {
    blocked[name] = link::WaitingReason(office_.dir(), name);
    retries[name] = link::ReadRetryStates(office_.dir(), name);
  }
  PrintMessages(dirs, "DESTINATION", [&](const std::string& owner, const std::string& id) -> std::string {
    // A reason that holds up the whole destination wins over the message's own state. After that,
    // a message with no retry record has not been put off yet, and one with a record shows its
    // next time, its count and the last reason, as in "(try 3): ...".
    if (!blocked[owner].empty()) return blocked[owner];
    auto retry = retries[owner].find(id);
    if (retry == retries[owner].end()) return "to be sent";
    return "retry at " + link::LocalTimeText(retry->second.next_try_ms) + " (try " + std::to_string(retry->second.attempts) +
           "): " + retry->second.reason;
  });
  return 0;
}

int Runner::LinkSet() {
  link::LinkRecord record;
  record.name = UpperName(c_.words[2]);
  if (!IsValidMailName(record.name)) return Fail(PostOfficeErrorText(PO_ERR_BAD_NAME));
  link::LinkRecord old;
  const bool existed = link::FindLink(office_.dir(), record.name, &old) == PO_OK;
  // An existing link is the starting point and the options given replace single fields, so "link
  // set PO --starttls none" keeps the address, relay and user. For a new link the defaults of
  // LinkRecord stay.
  if (existed) record = old;
  if (!c_.to.empty()) record.to = c_.to;
  // Giving a relay drops a stored sendmail path, because LinkList shows the sendmail path whenever
  // one is set. Giving --sendmail leaves the relay in place, and it must still pass the check
  // below.
  if (!c_.relay.empty()) record.relay = c_.relay, record.sendmail.clear();
  if (!c_.sendmail.empty()) record.sendmail = c_.sendmail;
  if (!c_.from.empty()) record.from = c_.from;
  if (!c_.auth_user.empty()) record.auth_user = c_.auth_user;
  // This and the checks that follow look at the merged record and run before anything is written,
  // so a refused value leaves the stored link, key and password as they were.
  if (!c_.relay.empty() && !c_.sendmail.empty()) return Fail("Give --relay or --sendmail, not both.");
  if (!link::IsValidAddress(record.to)) return Fail("--to needs the address the other post office's MTA takes its mail at.");
  if (!link::IsValidAddress(record.from)) return Fail("--from needs an address.");
  if (!link::IsValidRelay(record.relay)) return Fail("--relay needs HOST:PORT.");
  if (!record.sendmail.empty() && record.sendmail[0] != '/') return Fail("--sendmail needs an absolute path.");
  if (!c_.starttls.empty() && !link::ParseStartTls(c_.starttls, &record.starttls))
    return Fail("--starttls takes required, opportunistic or none.");
  // The user name may come from the stored link, so a password can be replaced without repeating
  // --auth-user.
  if (c_.password_stdin && record.auth_user.empty()) return Fail("A password needs --auth-user.");
  link::LinkKey key;
  // The key comes from --key-file if given, else the stored one is kept, else a random one is
  // made. Running "link set" again therefore does not change a key already in use.
  if (!c_.key_file.empty()) {
    std::string text;
    bool read = ReadWholeFile(c_.key_file, &text, false) && link::ParseKey(text, &key);
    // The file's text holds the key in hex, so it is wiped before the result is looked at, on
    // failure too.
    sodium_memzero(text.data(), text.size());
    if (!read) return Fail(c_.key_file + " does not hold a link key (64 hex digits).");
    if (!link::WriteLinkKey(office_.dir(), record.name, key)) return Fail(PostOfficeErrorText(PO_ERR_IO));
  } else if (!link::ReadLinkKey(office_.dir(), record.name, &key)) {
    randombytes_buf(key.data(), key.size());
    if (!link::WriteLinkKey(office_.dir(), record.name, key)) return Fail(PostOfficeErrorText(PO_ERR_IO));
  }
  sodium_memzero(key.data(), key.size());
  if (c_.password_stdin) {
    std::string password;
    if (!ReadSecretLine(in_, err_, "", &password)) return Fail("No password on standard input.");
    bool written = link::WriteLinkPassword(office_.dir(), record.name, password);
    sodium_memzero(password.data(), password.size());
    if (!written) return Fail(PostOfficeErrorText(PO_ERR_IO));
  }
  // The link record is written last, once its key and any password are stored, so a failure in
  // either write leaves no new link without them.
  return Result(link::SetLink(office_.dir(), record), "Link to " + record.name + " set; its key is in " +
                                                          link::KeyPath(office_.dir(), record.name) + ".");
}

int Runner::LinkList() {
  std::vector<link::LinkRecord> links;
  int16_t result = link::ReadLinks(office_.dir(), &links);
  if (result != PO_OK) return Fail(PostOfficeErrorText(result));
  if (c_.json)
    std::fprintf(out_, "{\"ok\":true,\"links\":[");
  else
    std::fprintf(out_, "%-23s %-30s %-30s %-13s %s\n", "POST OFFICE", "TO", "VIA", "STARTTLS", "AUTH USER");
  bool first = true;
  for (const link::LinkRecord& record : links) {
    // A sendmail path takes precedence over the relay in the VIA column.
    std::string via = record.sendmail.empty() ? record.relay : "sendmail " + record.sendmail;
    if (c_.json) {
      std::fprintf(out_, "%s{\"name\":%s,\"to\":%s,\"via\":%s,\"starttls\":%s,\"auth_user\":%s,\"from\":%s}",
                   first ? "" : ",", JsonText(record.name).c_str(), JsonText(record.to).c_str(),
                   JsonText(via).c_str(), JsonText(link::StartTlsName(record.starttls)).c_str(),
                   JsonText(record.auth_user).c_str(), JsonText(record.from).c_str());
    } else {
      std::fprintf(out_, "%-23s %-30s %-30s %-13s %s\n", ShownText(record.name).c_str(), record.to.c_str(),
                   ShownText(via).c_str(), link::StartTlsName(record.starttls), ShownText(record.auth_user).c_str());
    }
    first = false;
  }
  if (c_.json) std::fprintf(out_, "]}\n");
  return 0;
}

// talvo-link beside this program, where the build and an install put both; else on the PATH.
std::string LinkRunnerProgram() {
  char self[4096];
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink adds no terminating NUL, so the string is built from the returned length.
  if (length > 0) {
    std::string path(self, static_cast<size_t>(length));
    // Keeps everything up to and including the last slash: /opt/bin/talvo-postoffice gives
    // /opt/bin/talvo-link.
    path = path.substr(0, path.rfind('/') + 1) + "talvo-link";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  // A name without a slash makes posix_spawnp search the PATH.
  return "talvo-link";
}

// The link is tried by talvo-link, which has the SMTP client: this program, which the MTA
// starts for every message it brings, stays without it and starts fast.
int Runner::LinkTest() {
  std::string program = LinkRunnerProgram();
  std::vector<std::string> words = {program, "--post-office", office_.dir(), "--test", c_.words[2]};
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change until the child has been
  // started.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps both pipe ends from leaking into the child. The copies made on descriptors
  // 1 and 2 do not carry the flag, so its output and errors both arrive here.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(PostOfficeErrorText(PO_ERR_IO));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  pid_t pid = -1;
  // Returns an error number directly instead of setting errno; it is kept until the pipe has been
  // closed.
  int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string said;
  char buffer[512];
  ssize_t got;
  // This process has closed its own write end, so the read reports end of file once the child's
  // copies are closed, or at once if nothing was started. Reading comes before waitpid because a
  // child that fills the pipe would otherwise block while this side waits for it. A read broken
  // off by a signal is tried again.
  while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) said.append(buffer, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  if (spawned != 0) return Fail("talvo-link cannot be run: " + std::string(std::strerror(spawned)));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  // The prefix "talvo-link: " is 12 characters long; it is cut off because Fail puts this
  // program's own name in front.
  if (said.rfind("talvo-link: ", 0) == 0) said.erase(0, 12);
  // A child ended by a signal has no exit status and counts as a failure, as does any code other
  // than 0. Its own words become the error text when it said something.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail(said.empty() ? "talvo-link failed." : said);
  return Result(PO_OK, said);
}

int Runner::LinkKey() {
  std::string name = UpperName(c_.words[2]);
  link::LinkKey key;
  // Looks for the key alone and does not ask whether the link itself is still set.
  if (!link::ReadLinkKey(office_.dir(), name, &key)) return Fail("No key for a link to " + name + ".");
  std::string text = link::KeyText(key);
  sodium_memzero(key.data(), key.size());
  if (c_.json)
    std::fprintf(out_, "{\"ok\":true,\"key\":\"%s\"}\n", text.c_str());
  else
    std::fprintf(out_, "%s\n", text.c_str());
  // The printed hex text is as secret as the key, so both copies held here are wiped.
  sodium_memzero(text.data(), text.size());
  return 0;
}

}  // namespace

// Parses the arguments and runs the command. Options may stand before, between or after the plain
// words, and a repeated option keeps its last value. Errors found while parsing are plain text on
// err with code 2, even under --json.
int RunPostOfficeCommand(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  Command command;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool has_value = i + 1 < args.size();
    bool takes_value = arg == "--dir" || arg == "--name" || arg == "--group" || arg == "--post-office" ||
                       arg == "--to" || arg == "--relay" || arg == "--sendmail" || arg == "--starttls" ||
                       arg == "--auth-user" || arg == "--from" || arg == "--key-file";
    // Checked ahead of the chain below, so each args[++i] there has an element to read. The value
    // is taken as it stands: "--name --json" makes the name "--json".
    if (takes_value && !has_value) {
      std::fprintf(err, "talvo-postoffice: %s needs a value.\n", arg.c_str());
      return 2;
    }
    if (arg == "--help" || arg == "-h")
      command.help = true;
    else if (arg == "--json")
      command.json = true;
    else if (arg == "--password-stdin")
      command.password_stdin = true;
    else if (arg == "--no-password")
      command.no_password = true;
    else if (arg == "--gateway")
      command.gateway = true;
    else if (arg == "--force")
      command.force = true;
    else if (arg == "--dir")
      command.dir = args[++i];
    else if (arg == "--name")
      command.name = args[++i];
    else if (arg == "--group")
      command.group = args[++i];
    else if (arg == "--post-office")
      command.dir = args[++i];
    else if (arg == "--to")
      command.to = args[++i];
    else if (arg == "--relay")
      command.relay = args[++i];
    else if (arg == "--sendmail")
      command.sendmail = args[++i];
    else if (arg == "--starttls")
      command.starttls = args[++i];
    else if (arg == "--auth-user")
      command.auth_user = args[++i];
    else if (arg == "--from")
      command.from = args[++i];
    else if (arg == "--key-file")
      command.key_file = args[++i];
    else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
      // Other users of the machine can often see a program's arguments in the process list, so
      // both "--password X" and "--password=X" are turned away, and the value is not repeated in
      // the message.
      std::fputs("talvo-postoffice: passwords are not taken from the command line; use --password-stdin.\n",
                 err);
      return 2;
    } else if (arg.rfind("--", 0) == 0) {
      // Only a leading "--" marks an unknown option; an argument with one dash, other than -h,
      // becomes a plain word.
      std::fprintf(err, "talvo-postoffice: unknown option %s\n%s", ShownText(arg).c_str(), kUsage);
      return 2;
    } else {
      command.words.push_back(arg);
    }
  }
  // One asks for a password to be read and the other for none, so neither is preferred.
  if (command.password_stdin && command.no_password) {
    std::fputs(kUsage, err);
    return 2;
  }
  return Runner(command, in, out, err).Run();
}
