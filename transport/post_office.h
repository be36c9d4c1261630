// A post office: a directory, local or on a network drive, that several Dispatchers share.
//
//   POSTOFFICE.INI   [postoffice] name=..., version=1
//   LOCK             lock file guarding USERS and ROUTES (shared to read, exclusive to change)
//   USERS            one line per user: NAME, a tab, the password hash (empty: no password)
//   ROUTES           one line per destination: NAME, a tab, link|gateway|route, a tab, route text
//   spool/NAME/      the messages waiting for local user NAME
//   queue/NAME/      the messages waiting to leave for post office or gateway NAME
//   sessions/        which Dispatcher has which users logged in (session_registry.h)
//
// Passwords are kept only as libsodium password hashes. Whoever can write the folder can do
// anything with it: it is private to one user or shared by one trusted group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace transport {

// Results of the post office's operations; 0 is success.
constexpr int16_t PO_OK = 0;
constexpr int16_t PO_ERR_IO = -1;
constexpr int16_t PO_ERR_NOT_POST_OFFICE = -2;
constexpr int16_t PO_ERR_NO_USER = -3;
constexpr int16_t PO_ERR_EXISTS = -4;
constexpr int16_t PO_ERR_BAD_NAME = -5;
constexpr int16_t PO_ERR_BAD_PASSWORD = -6;
constexpr int16_t PO_ERR_BUSY = -7;
constexpr int16_t PO_ERR_NO_ROUTE = -9;
constexpr int16_t PO_ERR_CORRUPT = -10;
constexpr int16_t PO_ERR_BAD_ROUTE = -11;
constexpr int16_t PO_ERR_NO_GROUP = -12;

const char* PostOfficeErrorText(int16_t result);

// Mail names of users and post offices: 1 to 23 characters, no lower-case letters, none of
// the route separators " ( ) * , / : ; ? \, no control characters, no leading or trailing
// space and no leading dot (each name is also the name of a directory).
bool IsValidMailName(const std::string& name);
// Upper-cases the letters a to z, as names typed by people are.
std::string UpperName(std::string name);
// Route texts of the route table: 1 to 199 characters of 0x20 and above, no 0x7F.
bool IsValidRouteText(const std::string& text);

// The login name of the user running this process, upper-cased and cut to a mail name's 23
// characters: the desktop's network login, which answers a login as "*". Empty when unknown.
std::string DesktopNetworkLogin();

constexpr size_t kPasswordLimit = 23;  // what the block's 24-byte password fields can hold

struct UserRecord {
  std::string name;
  std::string hash;  // empty: the user needs no password
};

enum class RouteKind { kLink, kGateway, kRoute };

struct RouteRecord {
  std::string destination;
  RouteKind kind = RouteKind::kRoute;
  std::string text;  // for kRoute the route that reaches the destination, else its own name
};

const char* RouteKindName(RouteKind kind);

class PostOffice {
 public:
  // Makes `dir` (when missing) a post office private to this user (0700, its files 0600), or
  // shared by the members of `group` (02770 and 0660): each of them can read and write all of
  // it. PO_ERR_EXISTS when `dir` is a post office already.
  static int16_t Create(const std::string& dir, const std::string& name, const std::string& group = "");
  int16_t Open(const std::string& dir);

  const std::string& name() const { return name_; }
  const std::string& dir() const { return dir_; }
  std::string SpoolDir(const std::string& user) const { return dir_ + "/spool/" + user; }
  std::string QueueDir(const std::string& destination) const { return dir_ + "/queue/" + destination; }
  std::string SessionsDir() const { return dir_ + "/sessions"; }

  int16_t Users(std::vector<UserRecord>* users) const;
  int16_t FindUser(const std::string& name, UserRecord* user) const;
  int16_t AddUser(const std::string& name, const std::string& password);
  // Refuses (PO_ERR_BUSY) while mail waits for the user, unless `force`.
  int16_t RemoveUser(const std::string& name, bool force);
  int16_t SetPassword(const std::string& name, const std::string& password);
  static bool CheckPassword(const UserRecord& user, const std::string& password);

  int16_t Routes(std::vector<RouteRecord>* routes) const;
  int16_t FindRoute(const std::string& destination, RouteRecord* route) const;
  // A route text equal to the destination makes it a direct link (or gateway).
  int16_t SetRoute(const std::string& destination, const std::string& text, bool gateway);
  int16_t RemoveRoute(const std::string& destination);

 private:
  std::string LockPath() const { return dir_ + "/LOCK"; }
  int16_t ReadUsers(std::vector<UserRecord>* users) const;
  int16_t WriteUsers(const std::vector<UserRecord>& users) const;
  int16_t ReadRoutes(std::vector<RouteRecord>* routes) const;
  int16_t WriteRoutes(const std::vector<RouteRecord>& routes) const;

  std::string dir_;
  std::string name_;
};

}  // namespace transport
