// One message stream as one RFC 5322 message between two post offices:
//
//   From: <link's from>            To: <link's to>
//   Subject, Date, Message-ID: <QUEUED-ID.SENDER-HASH@talvo>   (the same for every retry)
//   X-Talvo-Sender: PO1            the sending post office
//   X-Talvo-Route: PO2:B           the route from the receiving post office on
//   X-Talvo-Tag: 64 hex digits     HMAC-SHA-512-256 under the link's key over the sender, the
//                                  route, the Message-ID and the stream
//   Content-Type: application/x-talvo-stream, base64
//
// Names and routes are Windows-1252 bytes; in the headers every byte outside 0x21-0x7E and
// every '%' is written as %XX.
#pragma once

#include <sodium.h>

#include <cstdint>
#include <functional>
#include <string>

#include "transport/link/link_config.h"

namespace transport::link {

struct LinkMessage {
  std::string sender;      // the sending post office
  std::string route;       // the destination route, its first element the receiving post office
  std::string message_id;  // without the angle brackets
  std::string stream;      // the message stream, exactly as queued
  std::string tag;         // 64 hex digits (parsed messages only)
};

// The Message-ID of queued message `queued_id` of post office `sender`.
std::string LinkMessageId(const std::string& sender, const std::string& queued_id);
// The tag of a message whose stream comes piece by piece: the sender, route and Message-ID of
// `message` each with its length, then the stream's bytes and its length.
class TagState {
 public:
  TagState(const LinkKey& key, const LinkMessage& message);
  void Update(const uint8_t* data, size_t size);
  void Update(const std::string& bytes) { Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
  std::string Finish();  // 64 hex digits

 private:
  crypto_auth_hmacsha512256_state state_;
  uint64_t size_ = 0;
};
std::string ComputeTag(const LinkKey& key, const LinkMessage& message);
// Reads the stream piece by piece: fills `out` with up to `size` bytes from `offset` on and
// returns the count (fewer only at its end), or -1.
using StreamReader = std::function<long(uint8_t* out, size_t size, uint64_t offset)>;

// The message as it is handed on, made line by line while it is read, so that neither it nor
// its stream need be held whole. Lines end with `eol` (CRLF for SMTP, LF for a sendmail
// program); `unix_time` is its Date.
class LinkMessageText {
 public:
  // From the stream of `message`, tagged with `key`; the message must outlive the text.
  LinkMessageText(const LinkMessage& message, const LinkKey& key, const std::string& from, const std::string& to,
                  int64_t unix_time, const char* eol = "\r\n");
  // From a stream of `size` bytes that `reader` gives, whose tag is known already.
  LinkMessageText(const LinkMessage& message, const std::string& tag, StreamReader reader, uint64_t size,
                  const std::string& from, const std::string& to, int64_t unix_time, const char* eol);
  // Fills up to `size` bytes; 0 at the end, or once the stream could not be read.
  size_t Read(char* out, size_t size);
  // The stream could not be read: the text is cut short and must not be sent.
  bool failed() const { return failed_; }

 private:
  void Begin(const LinkMessage& message, const std::string& tag, const std::string& from, const std::string& to,
             int64_t unix_time);

  std::string pending_;  // the headers, then the lines of one block of the stream
  size_t pending_at_ = 0;
  StreamReader reader_;
  uint64_t size_ = 0;
  uint64_t at_ = 0;
  bool failed_ = false;
  std::string eol_;
};

// The whole message at once, lines ending CRLF.
std::string BuildLinkMessage(const LinkMessage& message, const LinkKey& key, const std::string& from,
                             const std::string& to, int64_t unix_time);
// Takes a message apart as an MTA delivers it (LF or CRLF lines, headers possibly folded,
// others added in front). False with `problem` when it is not one of ours or is damaged.
bool ParseLinkMessage(const std::string& text, LinkMessage* message, std::string* problem);
// The same in two steps, for a message read piece by piece: its header (everything before
// the empty line, without it) fills all but the stream...
bool ParseLinkHeader(const std::string& header, LinkMessage* message, std::string* problem);
// ...and its body goes through a decoder, which refuses anything but the base64 alphabet, its
// padding at the end and line breaks.
class Base64Decoder {
 public:
  // Appends what `text` completes to `out`; false with `problem` when it is damaged.
  bool Feed(const char* text, size_t size, std::string* out, std::string* problem);
  // At the end of the body: false when its last group is cut short.
  bool Finish(std::string* out, std::string* problem);

 private:
  bool Decode(size_t count, std::string* out, std::string* problem);
  std::string pending_;  // alphabet characters not decoded yet
  bool padded_ = false;  // a group ended with '=': nothing may follow
};
// Where the header of `text` ends (its empty line), and the body begins; npos when not yet.
size_t LinkMessageBody(const std::string& text, size_t* header_size);
bool TagMatches(const LinkKey& key, const LinkMessage& message);

std::string EncodeHeaderText(const std::string& text);
bool DecodeHeaderText(const std::string& text, std::string* out);

}  // namespace transport::link
