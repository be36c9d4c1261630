#include "tools/talvo-postoffice/admin.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "platform/kernel/text.h"
#include "transport/message_summary.h"
#include "transport/post_office.h"
#include "tools/talvo-postoffice/route_check.h"
#include "transport/session_registry.h"
#include "transport/spool.h"

using namespace transport;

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
    "       talvo-postoffice --help\n"
    "The post office is --dir DIR or $TALVO_POSTOFFICE. It is private to its creator unless\n"
    "created with --group: then every member of GROUP can read and forge all of its mail.\n";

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
};

class Runner {
 public:
  Runner(const Command& command, std::FILE* in, std::FILE* out, std::FILE* err)
      : c_(command), in_(in), out_(out), err_(err) {}
  int Run();

 private:
  int Fail(const std::string& text) {
    if (c_.json)
      std::fprintf(out_, "{\"ok\":false,\"error\":%s}\n", JsonText(text).c_str());
    else
      std::fprintf(err_, "talvo-postoffice: %s\n", ShownText(text).c_str());
    return 1;
  }
  int Result(int16_t result, const std::string& done) {
    if (result != PO_OK) return Fail(PostOfficeErrorText(result));
    if (c_.json)
      std::fprintf(out_, "{\"ok\":true}\n");
    else
      std::fprintf(out_, "%s\n", ShownText(done).c_str());
    return 0;
  }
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
  void PrintMessages(const std::vector<std::pair<std::string, std::string>>& dirs, const char* owner_key);

  const Command& c_;
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  PostOffice office_;
};

// Reads one line from `in` without showing it when `in` is a terminal.
bool ReadSecretLine(std::FILE* in, std::FILE* prompt_to, const char* prompt, std::string* line) {
  int fd = ::fileno(in);
  bool terminal = ::isatty(fd);
  struct termios saved;
  if (terminal) {
    std::fputs(prompt, prompt_to);
    std::fflush(prompt_to);
    ::tcgetattr(fd, &saved);
    struct termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  line->clear();
  line->reserve(256);  // a password grows in place: no copy of it is left behind in freed memory
  int ch;
  bool got = false;
  while ((ch = std::fgetc(in)) != EOF) {
    got = true;
    if (ch == '\n') break;
    line->push_back(static_cast<char>(ch));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (terminal) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    std::fputc('\n', prompt_to);
  }
  return got;
}

bool Runner::ReadPassword(std::string* password, std::string* problem) {
  if (c_.password_stdin) {
    if (!ReadSecretLine(in_, err_, "", password)) {
      *problem = "No password on standard input.";
      return false;
    }
  } else {
    if (!::isatty(::fileno(in_))) {
      *problem = "No terminal to ask for the password; use --password-stdin.";
      return false;
    }
    std::string again;
    if (!ReadSecretLine(in_, err_, "New password: ", password) ||
        !ReadSecretLine(in_, err_, "Repeat the password: ", &again) || again != *password) {
      sodium_memzero(again.data(), again.size());
      *problem = "The passwords do not match.";
      return false;
    }
    sodium_memzero(again.data(), again.size());
  }
  if (password->empty()) {
    *problem = "An empty password is not a password; use --no-password for a user without one.";
    return false;
  }
  return true;
}

int Runner::Run() {
  const std::vector<std::string>& w = c_.words;
  if (c_.help) {
    std::fputs(kUsage, out_);
    return 0;
  }
  if (w.empty()) return Usage();
  if (w[0] == "create") return w.size() == 2 && !c_.name.empty() ? Create() : Usage();
  std::string dir = c_.dir;
  if (dir.empty() && std::getenv("TALVO_POSTOFFICE")) dir = std::getenv("TALVO_POSTOFFICE");
  if (dir.empty()) return Usage();
  int16_t opened = office_.Open(dir);
  if (opened != PO_OK) return Fail(dir + ": " + PostOfficeErrorText(opened));
  if (w.size() < 2) return Usage();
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
  if (verb == "spool list" && w.size() <= 3) return SpoolList();
  if (verb == "queue list" && w.size() == 2) return QueueList();
  return Usage();
}

int Runner::Create() {
  std::string name = UpperName(c_.name);
  const std::string& dir = c_.words[1];
  int16_t result = PostOffice::Create(dir, name, c_.group);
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
  if (!IsValidMailName(name)) return Fail(PostOfficeErrorText(PO_ERR_BAD_NAME));
  std::string password, problem;
  if (!c_.no_password && !ReadPassword(&password, &problem)) return Fail(problem);
  int16_t result = office_.AddUser(name, password);
  sodium_memzero(password.data(), password.size());
  return Result(result, "Added user " + name + ".");
}

int Runner::UserRemove() {
  std::string name = UpperName(c_.words[2]);
  std::vector<SessionEntry> sessions;
  if (!ListSessions(office_.SessionsDir(), &sessions)) {
    return Fail("Who is logged in cannot be read from the post office; " + name + " is not removed.");
  }
  for (const SessionEntry& session : sessions) {
    if (session.user == name) return Fail(name + " is logged in (Dispatcher " + session.dispatcher + ").");
  }
  return Result(office_.RemoveUser(name, c_.force), "Removed user " + name + ".");
}

int Runner::UserPasswd() {
  std::string name = UpperName(c_.words[2]);
  UserRecord user;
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
  ListSessions(office_.SessionsDir(), &sessions);
  std::map<std::string, std::vector<std::string>> where;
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
    for (const std::string& id : where[user.name]) at += (at.empty() ? "" : " ") + id;
    if (c_.json) {
      std::string list;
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
  if (UpperName(text) == destination) text = destination;  // a direct link, however typed
  // A route the client's own parser refuses would fail every message sent along it.
  std::string problem;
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
void Runner::PrintMessages(const std::vector<std::pair<std::string, std::string>>& dirs,
                           const char* owner_key) {
  if (c_.json)
    std::fprintf(out_, "{\"ok\":true,\"messages\":[");
  else
    std::fprintf(out_, "%-23s %-37s %10s  %-23s %s\n", owner_key, "MESSAGE", "BYTES", "FROM", "SUBJECT");
  bool first = true;
  for (const auto& [owner, dir] : dirs) {
    std::vector<SpoolEntry> entries;
    if (!ListSpool(dir, &entries)) continue;
    for (const SpoolEntry& entry : entries) {
      MessageSummary summary;
      ReadMessageSummary(dir + "/" + entry.id, &summary);
      if (c_.json) {
        std::fprintf(out_, "%s{\"%s\":%s,\"id\":%s,\"size\":%llu,\"from\":%s,\"to\":%s,\"subject\":%s}",
                     first ? "" : ",", owner_key[0] == 'U' ? "user" : "destination", JsonText(owner).c_str(),
                     JsonText(entry.id).c_str(), static_cast<unsigned long long>(entry.size),
                     JsonText(summary.from).c_str(), JsonText(summary.to).c_str(), JsonText(summary.subject).c_str());
      } else {
        std::fprintf(out_, "%-23s %-37s %10llu  %-23s %s\n", ShownText(owner).c_str(), entry.id.c_str(),
                     static_cast<unsigned long long>(entry.size), ShownText(summary.from).c_str(),
                     ShownText(summary.subject).c_str());
      }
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
  std::set<std::string> sorted(names.begin(), names.end());
  std::vector<std::pair<std::string, std::string>> dirs;
  for (const std::string& name : sorted) {
    if (IsValidMailName(name)) dirs.push_back({name, office_.QueueDir(name)});
  }
  PrintMessages(dirs, "DESTINATION");
  return 0;
}

}  // namespace

int RunPostOfficeCommand(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  Command command;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool has_value = i + 1 < args.size();
    bool takes_value = arg == "--dir" || arg == "--name" || arg == "--group";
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
    else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
      std::fputs("talvo-postoffice: passwords are not taken from the command line; use --password-stdin.\n",
                 err);
      return 2;
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(err, "talvo-postoffice: unknown option %s\n%s", ShownText(arg).c_str(), kUsage);
      return 2;
    } else {
      command.words.push_back(arg);
    }
  }
  if (command.password_stdin && command.no_password) {
    std::fputs(kUsage, err);
    return 2;
  }
  return Runner(command, in, out, err).Run();
}
