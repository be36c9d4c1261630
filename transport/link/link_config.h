// The links of a post office to other post offices: how mail queued for each one leaves
// (an SMTP relay or a sendmail program, and the address the other side's MTA takes it at),
// and the key both sides share to tag each message.
//
//   LINKS            one line per link: NAME, TO, VIA, STARTTLS, AUTH USER, FROM (tab-separated)
//                    VIA is "relay HOST:PORT" or "sendmail PATH"
//   links/NAME.key   the shared key, 64 hex digits, mode 0600
//   links/NAME.auth  the SMTP password of the link, mode 0600 (only with an auth user)
//
// LINKS is changed under the post office's LOCK and replaced whole.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace transport::link {

enum class StartTls { kOpportunistic, kRequired, kNone };
const char* StartTlsName(StartTls mode);
bool ParseStartTls(const std::string& text, StartTls* mode);

struct LinkRecord {
  std::string name;                   // the post office at the other end
  std::string to;                     // the address its MTA pipes into talvo-postoffice receive
  std::string relay = "localhost:25"; // HOST:PORT of the SMTP server, when no sendmail
  std::string sendmail;               // a sendmail program to hand the message to instead
  StartTls starttls = StartTls::kOpportunistic;
  std::string auth_user;
  std::string from = "talvo@localhost";  // the envelope sender and From of the messages
};

using LinkKey = std::array<uint8_t, crypto_auth_KEYBYTES>;

// "a\tb" split at each `separator`: {"a", "b"}; the links' files are lines of such fields.
std::vector<std::string> SplitFields(const std::string& text, char separator);

// An address as MTAs take it: local@domain of printable ASCII, no spaces, brackets or quotes.
bool IsValidAddress(const std::string& address);
// HOST:PORT with a port of 1 to 65535.
bool IsValidRelay(const std::string& relay);

// Each returns 0 (PO_OK) or a post office error (transport/post_office.h).
int16_t ReadLinks(const std::string& post_office, std::vector<LinkRecord>* links);
int16_t FindLink(const std::string& post_office, const std::string& name, LinkRecord* link);
// Adds or replaces the link to record.name.
int16_t SetLink(const std::string& post_office, const LinkRecord& record);
// Removes the link, its key and its password; PO_ERR_NO_ROUTE when there is none.
int16_t RemoveLink(const std::string& post_office, const std::string& name);

std::string KeyPath(const std::string& post_office, const std::string& name);
// A key from its 64 hex digits (surrounding white space ignored).
bool ParseKey(const std::string& text, LinkKey* key);
std::string KeyText(const LinkKey& key);
bool ReadLinkKey(const std::string& post_office, const std::string& name, LinkKey* key);
bool WriteLinkKey(const std::string& post_office, const std::string& name, const LinkKey& key);
// The password of the link's auth user; empty when none is kept.
bool ReadLinkPassword(const std::string& post_office, const std::string& name, std::string* password);
bool WriteLinkPassword(const std::string& post_office, const std::string& name, const std::string& password);

}  // namespace transport::link
