/*
 * Keeps the table of links in one tab-separated text file, and each link's key and password in
 * files of their own beside it. Readers take the post office's lock shared; SetLink and RemoveLink
 * take it exclusively and hold it from reading the table to replacing it, so that two changes
 * cannot overwrite each other. The functions ending in Locked take no lock and rely on their
 * caller for it. Records are checked before they are written and again when they are read, and one
 * bad line makes the whole table unreadable rather than being dropped.
 */
#include "transport/link/link_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "transport/files.h"
#include "transport/post_office.h"

namespace transport::link {

namespace {

// Paths and names in LINKS: no tab, no line break, no control character.
bool IsFieldText(const std::string& text) {
  // The cast matters: where char is signed, bytes from 0x80 up would be negative and fail the
  // test, which would refuse UTF-8 paths.
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string LinksPath(const std::string& post_office) { return post_office + "/LINKS"; }
std::string LinksDir(const std::string& post_office) { return post_office + "/links"; }
std::string AuthPath(const std::string& post_office, const std::string& name) {
  return LinksDir(post_office) + "/" + name + ".auth";
}

// The sendmail program wins when both are set, since relay has a default value and is seldom
// empty.
std::string Via(const LinkRecord& link) {
  return link.sendmail.empty() ? "relay " + link.relay : "sendmail " + link.sendmail;
}

// Six fields are required even when the auth user is empty, because SplitFields keeps empty parts.
// The link may be half filled when this returns false, so the caller must discard it.
bool ParseLine(const std::string& line, LinkRecord* link) {
  std::vector<std::string> fields = SplitFields(line, '\t');
  if (fields.size() != 6 || !IsValidMailName(fields[0]) || !IsValidAddress(fields[1]) ||
      !ParseStartTls(fields[3], &link->starttls) || !IsValidAddress(fields[5])) {
    return false;
  }
  link->name = fields[0];
  link->to = fields[1];
  link->auth_user = fields[4];
  link->from = fields[5];
  const std::string& via = fields[2];
  if (via.rfind("relay ", 0) == 0 && IsValidRelay(via.substr(6))) {
    link->relay = via.substr(6);
    link->sendmail.clear();
  } else if (via.rfind("sendmail /", 0) == 0) {
    // The prefix test includes the slash but the cut does not: "sendmail /usr/sbin/sendmail" loses
    // its first 9 characters and leaves "/usr/sbin/sendmail".
    link->sendmail = via.substr(9);
  } else {
    return false;
  }
  return true;
}

// The caller must hold LOCK, shared or exclusive. A missing LINKS file is a post office without
// links, not an error.
int16_t ReadLinksLocked(const std::string& post_office, std::vector<LinkRecord>* links) {
  links->clear();
  std::string content;
  if (!ReadWholeFile(LinksPath(post_office), &content, true)) return PO_ERR_IO;
  for (const std::string& line : SplitFields(content, '\n')) {
    // The line break that ends the last line leaves an empty part after it.
    if (line.empty()) continue;
    LinkRecord link;
    if (!ParseLine(line, &link)) return PO_ERR_CORRUPT;
    links->push_back(link);
  }
  return PO_OK;
}

// The caller must hold LOCK exclusively. The fields are written unchecked, in the order ParseLine
// reads them; SetLink has already refused tabs and line breaks in the texts it takes.
int16_t WriteLinksLocked(const std::string& post_office, const std::vector<LinkRecord>& links) {
  std::string content;
  for (const LinkRecord& link : links) {
    content += link.name + "\t" + link.to + "\t" + Via(link) + "\t" + StartTlsName(link.starttls) + "\t" +
               link.auth_user + "\t" + link.from + "\n";
  }
  return ReplaceFile(LinksPath(post_office), content) ? PO_OK : PO_ERR_IO;
}

// A secret file of the link, readable by its owner alone whatever the folder shares.
bool WriteSecret(const std::string& post_office, const std::string& path, const std::string& content) {
  // The folder is made on the first secret; one that already exists is accepted.
  if (!MakeDirectory(LinksDir(post_office))) return false;
  return platform::host::ReplaceFileAtomically(path, content, 0600, true);
}

}  // namespace

// N separators give N + 1 parts, empty ones included: "a::b" split at ':' is {"a", "", "b"}, and
// an empty text is one empty part.
std::vector<std::string> SplitFields(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

const char* StartTlsName(StartTls mode) {
  switch (mode) {
    case StartTls::kRequired: return "required";
    case StartTls::kNone: return "none";
    default: return "opportunistic";
  }
}

bool ParseStartTls(const std::string& text, StartTls* mode) {
  if (text == "required")
    *mode = StartTls::kRequired;
  else if (text == "opportunistic")
    *mode = StartTls::kOpportunistic;
  else if (text == "none")
    *mode = StartTls::kNone;
  else
    return false;
  return true;
}

bool IsValidAddress(const std::string& address) {
  size_t at = address.rfind('@');
  if (address.empty() || address.size() > 254 || at == 0 || at == std::string::npos || at + 1 == address.size())
    return false;
  // Shutting out everything up to 0x20 also keeps tabs and line breaks away, so an address can
  // break neither a line of LINKS nor a mail header.
  return std::all_of(address.begin(), address.end(), [](char c) {
    return c > 0x20 && c < 0x7F && c != '<' && c != '>' && c != '"' && c != '(' && c != ')' && c != ',' &&
           c != ';' && c != '\\';
  });
}

bool IsValidRelay(const std::string& relay) {
  size_t colon = relay.rfind(':');
  // The last test limits the port to five characters: "mail:65535" has its colon at 4 and a size
  // of 10, which just passes. That also keeps the number well within a long.
  if (colon == 0 || colon == std::string::npos || colon + 1 == relay.size() || colon + 6 < relay.size()) return false;
  std::string host = relay.substr(0, colon);
  if (!IsFieldText(host) || host.find(' ') != std::string::npos || host.find('/') != std::string::npos) return false;
  std::string port = relay.substr(colon + 1);
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  long number = std::strtol(port.c_str(), nullptr, 10);
  return number >= 1 && number <= 65535;
}

int16_t ReadLinks(const std::string& post_office, std::vector<LinkRecord>* links) {
  DirectoryLock lock;
  if (!lock.Acquire(post_office + "/LOCK", LockKind::kShared)) return PO_ERR_IO;
  return ReadLinksLocked(post_office, links);
}

// The lock is released before the search, so the record is a copy that another program may since
// have changed. On any error `link` is left untouched.
int16_t FindLink(const std::string& post_office, const std::string& name, LinkRecord* link) {
  std::vector<LinkRecord> links;
  int16_t result = ReadLinks(post_office, &links);
  if (result != PO_OK) return result;
  for (const LinkRecord& candidate : links) {
    if (candidate.name == name) {
      *link = candidate;
      return PO_OK;
    }
  }
  return PO_ERR_NO_ROUTE;
}

int16_t SetLink(const std::string& post_office, const LinkRecord& record) {
  // The relay is checked only when there is no sendmail, as only then is it written. A sendmail
  // path must be absolute, because ParseLine accepts no other and would call the table corrupt.
  if (!IsValidMailName(record.name) || !IsValidAddress(record.to) || !IsValidAddress(record.from) ||
      !IsFieldText(record.auth_user) || !IsFieldText(record.sendmail) ||
      (record.sendmail.empty() ? !IsValidRelay(record.relay) : record.sendmail[0] != '/')) {
    return PO_ERR_BAD_NAME;
  }
  DirectoryLock lock;
  if (!lock.Acquire(post_office + "/LOCK", LockKind::kExclusive)) return PO_ERR_IO;
  std::vector<LinkRecord> links;
  // Read under the same exclusive lock as the write below; a list read earlier could undo another
  // program's change.
  int16_t result = ReadLinksLocked(post_office, &links);
  if (result != PO_OK) return result;
  // Removing every record of this name first makes adding and replacing the same operation and
  // leaves one line per name.
  links.erase(std::remove_if(links.begin(), links.end(), [&](const LinkRecord& l) { return l.name == record.name; }),
              links.end());
  links.push_back(record);
  std::sort(links.begin(), links.end(), [](const LinkRecord& a, const LinkRecord& b) { return a.name < b.name; });
  return WriteLinksLocked(post_office, links);
}

int16_t RemoveLink(const std::string& post_office, const std::string& name) {
  DirectoryLock lock;
  if (!lock.Acquire(post_office + "/LOCK", LockKind::kExclusive)) return PO_ERR_IO;
  std::vector<LinkRecord> links;
  int16_t result = ReadLinksLocked(post_office, &links);
  if (result != PO_OK) return result;
  auto kept = std::remove_if(links.begin(), links.end(), [&](const LinkRecord& l) { return l.name == name; });
  if (kept == links.end()) return PO_ERR_NO_ROUTE;
  links.erase(kept, links.end());
  // The table goes first: if it cannot be replaced, the link is still listed and keeps its key and
  // password. The unlink results are ignored, since either file may not exist.
  if (WriteLinksLocked(post_office, links) != PO_OK) return PO_ERR_IO;
  ::unlink(KeyPath(post_office, name).c_str());
  ::unlink(AuthPath(post_office, name).c_str());
  SyncDirectory(LinksDir(post_office));
  return PO_OK;
}

std::string KeyPath(const std::string& post_office, const std::string& name) {
  return LinksDir(post_office) + "/" + name + ".key";
}

// White space is allowed around the digits but not between them, as no characters to ignore are
// passed to sodium. `key` may be partly written on failure, so use it only after true.
bool ParseKey(const std::string& text, LinkKey* key) {
  size_t start = text.find_first_not_of(" \t\r\n");
  size_t end = text.find_last_not_of(" \t\r\n");
  if (start == std::string::npos) return false;
  std::string digits = text.substr(start, end - start + 1);
  size_t length = 0;
  return digits.size() == 2 * key->size() &&
         sodium_hex2bin(key->data(), key->size(), digits.data(), digits.size(), nullptr, &length, nullptr) == 0 &&
         length == key->size();
}

std::string KeyText(const LinkKey& key) {
  // Two digits for each byte and a terminating zero: 65 characters for a key of 32 bytes.
  char hex[2 * crypto_auth_KEYBYTES + 1];
  sodium_bin2hex(hex, sizeof hex, key.data(), key.size());
  return hex;
}

bool ReadLinkKey(const std::string& post_office, const std::string& name, LinkKey* key) {
  std::string content;
  // Unlike a password, a missing key is a failure: without it no message can be tagged or checked.
  if (!ReadWholeFile(KeyPath(post_office, name), &content, false)) return false;
  bool parsed = ParseKey(content, key);
  sodium_memzero(content.data(), content.size());
  return parsed;
}

bool WriteLinkKey(const std::string& post_office, const std::string& name, const LinkKey& key) {
  std::string text = KeyText(key) + "\n";
  bool written = WriteSecret(post_office, KeyPath(post_office, name), text);
  // sodium_memzero is not optimised away, as a plain memset of a string about to be destroyed may
  // be.
  sodium_memzero(text.data(), text.size());
  return written;
}

bool ReadLinkPassword(const std::string& post_office, const std::string& name, std::string* password) {
  password->clear();
  // No file means no password and still succeeds. Only line ends are stripped below; spaces belong
  // to the password.
  if (!ReadWholeFile(AuthPath(post_office, name), password, true)) return false;
  while (!password->empty() && (password->back() == '\n' || password->back() == '\r')) password->pop_back();
  return true;
}

bool WriteLinkPassword(const std::string& post_office, const std::string& name, const std::string& password) {
  return WriteSecret(post_office, AuthPath(post_office, name), password + "\n");
}

}  // namespace transport::link
