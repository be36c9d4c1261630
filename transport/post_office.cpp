/*
 * Keeps a post office as a directory: an INI file with its name, tab-separated USERS and ROUTES
 * files, and folders for spools, queues and sessions. Create lays the directory out; Open checks
 * it and sets the dir_ and name_ that the work on users and routes depends on. ReadUsers,
 * WriteUsers and their route counterparts take no lock themselves, so their callers must hold it.
 * A change reads the list, edits it and replaces the whole file under one exclusive lock, so two
 * writers cannot undo each other's work.
 */
#include "transport/post_office.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/kernel/profile.h"
#include "transport/files.h"
#include "transport/spool.h"

namespace transport {

namespace {

constexpr const char kIniName[] = "POSTOFFICE.INI";
constexpr const char kSection[] = "postoffice";
constexpr size_t kRouteLimit = 199;

bool SodiumReady() {
  // The static runs sodium_init once, even with several threads. It returns 1 when the library was
  // initialised before, which also counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The resulting text carries its own salt and cost settings, so CheckPassword needs nothing else
// to verify against it. Hashing is slow and takes much memory by design, and it fails when that
// memory cannot be had.
bool HashPassword(const std::string& password, std::string* hash) {
  if (!SodiumReady()) return false;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return false;
  }
  *hash = out;
  return true;
}

// Splits "a\tb\tc" into its fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    // A tab at the end yields an empty last field: "ANN\t" gives "ANN" and "", the line of a user
    // without a password.
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    // Empty lines are dropped, and a last line without a newline still counts.
    if (end > start) lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool ParseRouteKind(const std::string& text, RouteKind* kind) {
  if (text == "link")
    *kind = RouteKind::kLink;
  else if (text == "gateway")
    *kind = RouteKind::kGateway;
  else if (text == "route")
    *kind = RouteKind::kRoute;
  else
    return false;
  return true;
}

// The size limit leaves room for the closing NUL within crypto_pwhash_STRBYTES. Spaces and control
// characters are refused, so a hash cannot break the tab-separated line it stands in.
bool IsHashText(const std::string& hash) {
  if (hash.size() >= crypto_pwhash_STRBYTES) return false;
  return std::all_of(hash.begin(), hash.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

bool GroupId(const std::string& name, gid_t* gid) {
  struct group entry;
  struct group* found = nullptr;
  char buffer[4096];
  // An unknown group and a failed lookup both give false, which Create reports as PO_ERR_NO_GROUP.
  if (::getgrnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return false;
  *gid = found->gr_gid;
  return true;
}

// Works one level deep: unlink does not remove a directory, so one found inside stops the removal
// with the rest still there.
bool RemoveDirectoryTree(const std::string& dir) {
  std::vector<std::string> names;
  if (!ListDirectory(dir, &names)) return false;
  for (const std::string& name : names) {
    if (::unlink((dir + "/" + name).c_str()) != 0) return false;
  }
  return ::rmdir(dir.c_str()) == 0;
}

}  // namespace

const char* PostOfficeErrorText(int16_t result) {
  switch (result) {
    case PO_OK:
      return "Done.";
    case PO_ERR_IO:
      return "The post office cannot be read or written.";
    case PO_ERR_NOT_POST_OFFICE:
      return "The directory is not a post office.";
    case PO_ERR_NO_USER:
      return "No such user.";
    case PO_ERR_EXISTS:
      return "The name is in use already.";
    case PO_ERR_BAD_NAME:
      return "Invalid name.";
    case PO_ERR_BAD_PASSWORD:
      return "Invalid password.";
    case PO_ERR_BUSY:
      return "The user still has mail waiting or is logged in.";
    case PO_ERR_NO_ROUTE:
      return "No such route.";
    case PO_ERR_CORRUPT:
      return "A post office file is damaged.";
    case PO_ERR_BAD_ROUTE:
      return "Invalid route text.";
    case PO_ERR_NO_GROUP:
      return "No such group.";
    default:
      return "Post office error.";
  }
}

bool IsValidMailName(const std::string& name) {
  // The 23 characters and a NUL fill the 24-byte name fields of a message's H record. A leading
  // dot is refused, which also rules out "." and "..".
  if (name.empty() || name.size() > 23 || name.front() == ' ' || name.back() == ' ' || name.front() == '.') {
    return false;
  }
  for (unsigned char c : name) {
    // Lower case is refused, not converted, so callers pass names through UpperName first where
    // needed. Refusing control characters keeps tabs and newlines out of the USERS and ROUTES
    // lines.
    if (c < 0x20 || c == 0x7F || (c >= 'a' && c <= 'z')) return false;
    // The NUL was refused above; strchr would otherwise match it against the end of the list. The
    // slash is in the list, so a name cannot reach into another directory.
    if (std::strchr("\"()*,/:;?\\", c) != nullptr) return false;
  }
  return true;
}

std::string UpperName(std::string name) {
  for (char& c : name) {
    // Changes only ASCII letters, whatever the locale; other bytes stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

bool IsValidRouteText(const std::string& text) {
  if (text.empty() || text.size() > kRouteLimit) return false;
  // Tabs and newlines are among the refused characters, as either would split the text's line in
  // ROUTES.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7F; });
}

std::string DesktopNetworkLogin() {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return "";
  // A longer login is cut to 23 characters. If the result still breaks the name rules, the caller
  // gets an empty string.
  std::string name = UpperName(entry.pw_name).substr(0, 23);
  return IsValidMailName(name) ? name : "";
}

const char* RouteKindName(RouteKind kind) {
  switch (kind) {
    case RouteKind::kLink:
      return "link";
    case RouteKind::kGateway:
      return "gateway";
    case RouteKind::kRoute:
      return "route";
  }
  return "route";
}

int16_t PostOffice::Create(const std::string& dir, const std::string& name, const std::string& group) {
  if (!IsValidMailName(name)) return PO_ERR_BAD_NAME;
  gid_t gid = 0;
  // Looked up before anything is made, so an unknown group leaves no directory behind.
  if (!group.empty() && !GroupId(group, &gid)) return PO_ERR_NO_GROUP;
  // A directory that exists already is taken over; the next check turns away anything else of that
  // name.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return PO_ERR_IO;
  if (!IsDirectory(dir)) return PO_ERR_IO;
  std::string ini = dir + "/" + kIniName;
  struct stat info;
  // lstat does not follow links, so even a dangling link under the INI's name counts as an
  // existing post office.
  if (::lstat(ini.c_str(), &info) == 0) return PO_ERR_EXISTS;
  // Private to its owner, or shared by one group, whose members all can read and forge mail;
  // what is made inside takes these bits (files.h), whatever the umask.
  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return PO_ERR_IO;
  // The -1 leaves the owner alone. The group and mode are set through the open descriptor, so they
  // apply to the folder opened above even if the path changes meanwhile.
  if (!group.empty() && ::fchown(folder.get(), static_cast<uid_t>(-1), gid) != 0) return PO_ERR_IO;
  // The leading 2 is the set-group-ID bit, which makes entries created inside take the directory's
  // group.
  if (!SetMode(folder.get(), group.empty() ? 0700 : 02770)) return PO_ERR_IO;
  for (const char* sub : {"/spool", "/queue", "/sessions"}) {
    if (!MakeDirectory(dir + sub)) return PO_ERR_IO;
  }
  if (!ReplaceFile(dir + "/USERS", "") || !ReplaceFile(dir + "/ROUTES", "")) return PO_ERR_IO;
  // The INI comes last: a directory is a post office only once all of it is there.
  std::string content = std::string("[") + kSection + "]\nname=" + name + "\nversion=1\n";
  return ReplaceFile(ini, content) ? PO_OK : PO_ERR_IO;
}

int16_t PostOffice::Open(const std::string& dir) {
  std::string ini = dir + "/" + kIniName;
  // The profile reader would follow a link or wait on a FIFO.
  struct stat info;
  if (::lstat(ini.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return PO_ERR_NOT_POST_OFFICE;
  char name[64] = {};
  GetPrivateProfileString(kSection, "name", "", name, sizeof name, ini.c_str());
  // A name too long for the buffer is cut to 63 characters, still over the limit of 23, so it
  // fails here.
  if (!IsValidMailName(name) || !IsDirectory(dir + "/spool") || !IsDirectory(dir + "/queue")) {
    return PO_ERR_NOT_POST_OFFICE;
  }
  // Unlike spool and queue, which must be there already, sessions is made when it is lacking.
  if (!MakeDirectory(dir + "/sessions")) return PO_ERR_IO;
  // What a program that ended while replacing a file left behind.
  RemoveStaleTemporaries(dir, 60);
  // Set only when all checks have passed, so a failed Open leaves the earlier values in place.
  dir_ = dir;
  name_ = name;
  return PO_OK;
}

// The caller must hold the lock. One bad line fails the whole read: skipping it would make the
// next WriteUsers drop that user for good. On PO_ERR_CORRUPT the list may hold the users read
// before the bad line.
int16_t PostOffice::ReadUsers(std::vector<UserRecord>* users) const {
  users->clear();
  std::string content;
  if (!ReadWholeFile(dir_ + "/USERS", &content, true)) return PO_ERR_IO;
  for (const std::string& line : Lines(content)) {
    std::vector<std::string> fields = Fields(line);
    if (fields.size() != 2 || !IsValidMailName(fields[0]) || (!fields[1].empty() && !IsHashText(fields[1]))) {
      return PO_ERR_CORRUPT;
    }
    users->push_back({fields[0], fields[1]});
  }
  return PO_OK;
}

// Writes the whole list, so it must come from a ReadUsers under the same exclusive lock.
int16_t PostOffice::WriteUsers(const std::vector<UserRecord>& users) const {
  std::string content;
  for (const UserRecord& user : users) content += user.name + "\t" + user.hash + "\n";
  return ReplaceFile(dir_ + "/USERS", content) ? PO_OK : PO_ERR_IO;
}

// Follows the rules of ReadUsers: the caller holds the lock, and a damaged line fails the read as
// a whole.
int16_t PostOffice::ReadRoutes(std::vector<RouteRecord>* routes) const {
  routes->clear();
  std::string content;
  if (!ReadWholeFile(dir_ + "/ROUTES", &content, true)) return PO_ERR_IO;
  for (const std::string& line : Lines(content)) {
    std::vector<std::string> fields = Fields(line);
    RouteRecord route;
    if (fields.size() != 3 || !IsValidMailName(fields[0]) || !ParseRouteKind(fields[1], &route.kind) ||
        !IsValidRouteText(fields[2])) {
      return PO_ERR_CORRUPT;
    }
    route.destination = fields[0];
    route.text = fields[2];
    routes->push_back(route);
  }
  return PO_OK;
}

int16_t PostOffice::WriteRoutes(const std::vector<RouteRecord>& routes) const {
  std::string content;
  for (const RouteRecord& route : routes) {
    content += route.destination + "\t" + RouteKindName(route.kind) + "\t" + route.text + "\n";
  }
  return ReplaceFile(dir_ + "/ROUTES", content) ? PO_OK : PO_ERR_IO;
}

int16_t PostOffice::Users(std::vector<UserRecord>* users) const {
  DirectoryLock lock;
  if (!lock.Acquire(LockPath(), LockKind::kShared)) return PO_ERR_IO;
  return ReadUsers(users);
}

// Gives a copy taken under the shared lock; the user may be changed or removed once this returns.
// Names are compared exactly, so the caller brings them to upper case.
int16_t PostOffice::FindUser(const std::string& name, UserRecord* user) const {
  std::vector<UserRecord> users;
  int16_t result = Users(&users);
  if (result != PO_OK) return result;
  for (const UserRecord& candidate : users) {
    if (candidate.name == name) {
      *user = candidate;
      return PO_OK;
    }
  }
  return PO_ERR_NO_USER;
}

int16_t PostOffice::AddUser(const std::string& name, const std::string& password) {
  if (!IsValidMailName(name) || name == name_) return PO_ERR_BAD_NAME;
  if (password.size() > kPasswordLimit) return PO_ERR_BAD_PASSWORD;
  std::string hash;
  // Hashing comes before the lock, so its slowness does not hold up others waiting for the files.
  // An empty password is stored as an empty hash.
  if (!password.empty() && !HashPassword(password, &hash)) return PO_ERR_IO;
  DirectoryLock lock;
  if (!lock.Acquire(LockPath(), LockKind::kExclusive)) return PO_ERR_IO;
  std::vector<UserRecord> users;
  std::vector<RouteRecord> routes;
  int16_t result = ReadUsers(&users);
  if (result == PO_OK) result = ReadRoutes(&routes);
  if (result != PO_OK) return result;
  // Users and route destinations share one set of names. Both files are checked under the lock
  // that also covers the write, so two callers cannot add the same name at once.
  bool taken =
      std::any_of(users.begin(), users.end(), [&](const UserRecord& u) { return u.name == name; }) ||
      std::any_of(routes.begin(), routes.end(), [&](const RouteRecord& r) { return r.destination == name; });
  if (taken) return PO_ERR_EXISTS;
  // The spool is made before the user is listed: if the write fails, an unused directory is left,
  // not a user without a spool.
  if (!MakeDirectory(SpoolDir(name))) return PO_ERR_IO;
  users.push_back({name, hash});
  std::sort(users.begin(), users.end(),
            [](const UserRecord& a, const UserRecord& b) { return a.name < b.name; });
  return WriteUsers(users);
}

int16_t PostOffice::RemoveUser(const std::string& name, bool force) {
  DirectoryLock lock;
  if (!lock.Acquire(LockPath(), LockKind::kExclusive)) return PO_ERR_IO;
  std::vector<UserRecord> users;
  int16_t result = ReadUsers(&users);
  if (result != PO_OK) return result;
  auto found = std::find_if(users.begin(), users.end(), [&](const UserRecord& u) { return u.name == name; });
  if (found == users.end()) return PO_ERR_NO_USER;
  std::vector<SpoolEntry> waiting;
  // The lock is held from this look to the end, but without force a single waiting entry is enough
  // to refuse.
  if (!ListSpool(SpoolDir(name), &waiting)) return PO_ERR_IO;
  if (!waiting.empty() && !force) return PO_ERR_BUSY;
  users.erase(found);
  // The user leaves the list before the spool goes. If removing the spool then fails, the result
  // is PO_ERR_IO although the user is already gone.
  result = WriteUsers(users);
  if (result != PO_OK) return result;
  if (IsDirectory(SpoolDir(name)) && !RemoveDirectoryTree(SpoolDir(name))) return PO_ERR_IO;
  return PO_OK;
}

int16_t PostOffice::SetPassword(const std::string& name, const std::string& password) {
  if (password.size() > kPasswordLimit) return PO_ERR_BAD_PASSWORD;
  std::string hash;
  // An empty password skips the hashing and leaves the hash empty, which takes the password away.
  if (!password.empty() && !HashPassword(password, &hash)) return PO_ERR_IO;
  DirectoryLock lock;
  if (!lock.Acquire(LockPath(), LockKind::kExclusive)) return PO_ERR_IO;
  std::vector<UserRecord> users;
  int16_t result = ReadUsers(&users);
  if (result != PO_OK) return result;
  for (UserRecord& user : users) {
    if (user.name == name) {
      user.hash = hash;
      return WriteUsers(users);
    }
  }
  return PO_ERR_NO_USER;
}

bool PostOffice::CheckPassword(const UserRecord& user, const std::string& password) {
  // A user without a password is let in whatever was typed.
  if (user.hash.empty()) return true;
  // An empty password cannot match here, since AddUser and SetPassword never hash one, so the
  // costly verification is skipped.
  if (!SodiumReady() || password.empty()) return false;
  return crypto_pwhash_str_verify(user.hash.c_str(), password.data(), password.size()) == 0;
}

int16_t PostOffice::Routes(std::vector<RouteRecord>* routes) const {
  DirectoryLock lock;
  if (!lock.Acquire(LockPath(), LockKind::kShared)) return PO_ERR_IO;
  return ReadRoutes(routes);
}

// Returns a copy read under the shared lock, matched by exact name; a destination without a record
// gives PO_ERR_NO_ROUTE.
int16_t PostOffice::FindRoute(const std::string& destination, RouteRecord* route) const {
  std::vector<RouteRecord> routes;
  int16_t result = Routes(&routes);
  if (result != PO_OK) return result;
  for (const RouteRecord& candidate : routes) {
    if (candidate.destination == destination) {
      *route = candidate;
      return PO_OK;
    }
  }
  return PO_ERR_NO_ROUTE;
}

int16_t PostOffice::SetRoute(const std::string& destination, const std::string& text, bool gateway) {
  if (!IsValidMailName(destination) || destination == name_) return PO_ERR_BAD_NAME;
  if (!IsValidRouteText(text)) return PO_ERR_BAD_ROUTE;
  RouteRecord route{destination, RouteKind::kRoute, text};
  // A text equal to the destination means a direct connection: "PO2" for "PO2" becomes a link, or
  // a gateway when asked. With "PO2:PO3" for "PO3" the kind stays kRoute and the gateway flag has
  // no effect.
  if (text == destination) route.kind = gateway ? RouteKind::kGateway : RouteKind::kLink;
  DirectoryLock lock;
  if (!lock.Acquire(LockPath(), LockKind::kExclusive)) return PO_ERR_IO;
  std::vector<UserRecord> users;
  std::vector<RouteRecord> routes;
  int16_t result = ReadUsers(&users);
  if (result == PO_OK) result = ReadRoutes(&routes);
  if (result != PO_OK) return result;
  // Only users are checked for the name: an existing route to the destination is not an error but
  // is replaced below.
  if (std::any_of(users.begin(), users.end(), [&](const UserRecord& u) { return u.name == destination; })) {
    return PO_ERR_EXISTS;
  }
  // Links and gateways have a queue of their own, made before the route is written so that a
  // listed one has its directory. A plain route gets none.
  if (route.kind != RouteKind::kRoute && !MakeDirectory(QueueDir(destination))) return PO_ERR_IO;
  auto found = std::find_if(routes.begin(), routes.end(),
                            [&](const RouteRecord& r) { return r.destination == destination; });
  // Replacing in place keeps the list sorted, as the destination is the same; only a new entry
  // calls for a sort.
  if (found != routes.end()) {
    *found = route;
  } else {
    routes.push_back(route);
    std::sort(routes.begin(), routes.end(),
              [](const RouteRecord& a, const RouteRecord& b) { return a.destination < b.destination; });
  }
  return WriteRoutes(routes);
}

// Looks up and rewrites under one exclusive lock, so a SetRoute running at the same time is not
// lost.
int16_t PostOffice::RemoveRoute(const std::string& destination) {
  DirectoryLock lock;
  if (!lock.Acquire(LockPath(), LockKind::kExclusive)) return PO_ERR_IO;
  std::vector<RouteRecord> routes;
  int16_t result = ReadRoutes(&routes);
  if (result != PO_OK) return result;
  auto found = std::find_if(routes.begin(), routes.end(),
                            [&](const RouteRecord& r) { return r.destination == destination; });
  if (found == routes.end()) return PO_ERR_NO_ROUTE;
  routes.erase(found);
  // The queue stays: mail already waiting in it still leaves when the links run.
  return WriteRoutes(routes);
}

}  // namespace transport
