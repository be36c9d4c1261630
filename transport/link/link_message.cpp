/*
 * Turns a link message into mail text and back, and computes the keyed tag that binds its sender,
 * route, Message-ID and stream together. On the way out, LinkMessageText holds the header as
 * pending text, then refills it with base64 lines from a reader as Read drains it, so a large
 * stream need not be in memory. On the way in, LinkMessageBody finds where the header ends,
 * ParseLinkHeader fills the fields, and Base64Decoder takes the body in pieces of any size until
 * Finish. Parsing does not check the tag: the caller does that with TagMatches or a TagState once
 * the stream is there.
 */
#include "transport/link/link_message.h"

#include <sodium.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "transport/post_office.h"

namespace transport::link {

namespace {

// Goes into every tag first, so a tag made with the same key for another purpose does not fit
// here. Both ends of a link must use the same text.
constexpr const char kTagContext[] = "talvo-link 1";
constexpr size_t kBase64Line = 76;

bool SodiumReady() {
  // sodium_init gives 1 when the library was already initialised, hence >= 0. The static makes it
  // run once, even with several threads.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

void UpdateField(crypto_auth_hmacsha512256_state* state, const std::string& field) {
  uint8_t length[8];
  // Lowest byte first, whatever the machine's own order: a size of 300 (0x12C) gives 2C 01 and six
  // zeros.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(static_cast<uint64_t>(field.size()) >> (8 * i));
  // Each field goes in with its length, so no two different messages hash alike.
  crypto_auth_hmacsha512256_update(state, length, sizeof length);
  crypto_auth_hmacsha512256_update(state, reinterpret_cast<const uint8_t*>(field.data()), field.size());
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which bytes from 0x80 up would be where char is
  // signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

std::string DateText(int64_t unix_time) {
  time_t seconds = static_cast<time_t>(unix_time);
  struct tm utc;
  // Broken down as UTC, so the fixed +0000 is right in any time zone of the host.
  gmtime_r(&seconds, &utc);
  char text[64];
  strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return text;
}

}  // namespace

// Escapes spaces, control and non-ASCII bytes and the percent sign itself, so the result is one
// unbroken word and no line break can start a header of its own: "A B%" becomes "A%20B%25".
std::string EncodeHeaderText(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool DecodeHeaderText(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7F) return false;
    if (c != '%') {
      out->push_back(static_cast<char>(c));
      continue;
    }
    // Refuses an escape cut short: "%4" has size 2 and fails, "%41" has size 3 and gives "A". The
    // digit tests are needed because stoi would throw on other text, or accept a sign or a space.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return false;
    }
    out->push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  return true;
}

// Depends on nothing but the sender and the queued id, so sending the same queued message again
// gives the same id.
std::string LinkMessageId(const std::string& sender, const std::string& queued_id) {
  SodiumReady();
  uint8_t hash[8];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const uint8_t*>(sender.data()), sender.size(), nullptr, 0);
  char hex[2 * sizeof hash + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  // "42.msg" gives "42"; an id without the suffix is used whole, since rfind then returns npos.
  std::string stem = queued_id.substr(0, queued_id.rfind(".msg"));
  return stem + "." + hex + "@talvo";
}

// The order of the fields is part of the tag and must be the same at both ends. The stream follows
// through Update, in pieces of any size, and Finish closes the tag.
TagState::TagState(const LinkKey& key, const LinkMessage& message) {
  SodiumReady();
  crypto_auth_hmacsha512256_init(&state_, key.data(), key.size());
  UpdateField(&state_, kTagContext);
  UpdateField(&state_, message.sender);
  UpdateField(&state_, message.route);
  UpdateField(&state_, message.message_id);
}

void TagState::Update(const uint8_t* data, size_t size) {
  crypto_auth_hmacsha512256_update(&state_, data, size);
  size_ += size;
}

// The stream's length comes last because it is known only after the final piece. Call this once,
// after all Updates, as it uses the state up.
std::string TagState::Finish() {
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(size_ >> (8 * i));
  crypto_auth_hmacsha512256_update(&state_, length, sizeof length);
  uint8_t tag[crypto_auth_hmacsha512256_BYTES];
  crypto_auth_hmacsha512256_final(&state_, tag);
  char hex[2 * sizeof tag + 1];
  sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
  return hex;
}

std::string ComputeTag(const LinkKey& key, const LinkMessage& message) {
  TagState state(key, message);
  state.Update(message.stream);
  return state.Finish();
}

bool TagMatches(const LinkKey& key, const LinkMessage& message) {
  std::string expected = ComputeTag(key, message);
  // The sizes must agree first, since the comparison reads expected.size() bytes of both.
  // sodium_memcmp takes the same time wherever they differ, so timing does not tell how much of a
  // tag was right.
  return message.tag.size() == expected.size() &&
         sodium_memcmp(expected.data(), message.tag.data(), expected.size()) == 0;
}

LinkMessageText::LinkMessageText(const LinkMessage& message, const LinkKey& key, const std::string& from,
                                 const std::string& to, int64_t unix_time, const char* eol)
    : size_(message.stream.size()), eol_(eol) {
  // Only a pointer to the stream is kept, so the message must outlive this object and its stream
  // must not change meanwhile.
  const std::string* stream = &message.stream;
  reader_ = [stream](uint8_t* out, size_t size, uint64_t offset) {
    size_t n = std::min<uint64_t>(size, stream->size() - offset);
    std::memcpy(out, stream->data() + offset, n);
    return static_cast<long>(n);
  };
  Begin(message, ComputeTag(key, message), from, to, unix_time);
}

// For a stream that is not in memory: the caller has computed the tag beforehand, and `reader`
// must deliver exactly `size` bytes, or Read fails.
LinkMessageText::LinkMessageText(const LinkMessage& message, const std::string& tag, StreamReader reader,
                                 uint64_t size, const std::string& from, const std::string& to, int64_t unix_time,
                                 const char* eol)
    : reader_(std::move(reader)), size_(size), eol_(eol) {
  Begin(message, tag, from, to, unix_time);
}

void LinkMessageText::Begin(const LinkMessage& message, const std::string& tag, const std::string& from,
                            const std::string& to, int64_t unix_time) {
  SodiumReady();
  // The encoded forms go into the headers while the tag covers the plain ones; ParseLinkHeader
  // decodes them again before the tag is compared.
  std::string sender = EncodeHeaderText(message.sender);
  std::string route = EncodeHeaderText(message.route);
  const std::string lines[] = {
      "From: <" + from + ">",
      "To: <" + to + ">",
      "Subject: Talvo mail from " + sender + " for " + route,
      "Date: " + DateText(unix_time),
      "Message-ID: <" + message.message_id + ">",
      "MIME-Version: 1.0",
      "X-Talvo-Sender: " + sender,
      "X-Talvo-Route: " + route,
      "X-Talvo-Tag: " + tag,
      "Content-Type: application/x-talvo-stream",
      "Content-Transfer-Encoding: base64",
      "",
  };
  for (const std::string& line : lines) pending_ += line + eol_;
}

size_t LinkMessageText::Read(char* out, size_t size) {
  // 57 bytes of the stream make one line of 76 characters; a block is a thousand lines.
  constexpr size_t kBytesPerLine = kBase64Line / 4 * 3;
  // A multiple of 57, so that a short or padded line can only be the last of the whole stream. A
  // stream of 100 bytes gives one line of 76 characters and one of 60, for the remaining 43 bytes.
  constexpr size_t kBlock = 1024 * kBytesPerLine;
  size_t filled = 0;
  while (filled < size && !failed_) {
    if (pending_at_ == pending_.size()) {
      if (at_ == size_) break;
      size_t take = static_cast<size_t>(std::min<uint64_t>(kBlock, size_ - at_));
      std::vector<uint8_t> block(take);
      // A short read counts as a failure, because the header already carries a tag for the full
      // stream. What was copied so far is still returned and later calls return 0, so only failed_
      // tells this from the end.
      if (reader_(block.data(), take, at_) != static_cast<long>(take)) {
        failed_ = true;
        break;
      }
      at_ += take;
      pending_.clear();
      pending_at_ = 0;
      for (size_t line_at = 0; line_at < take; line_at += kBytesPerLine) {
        char line[kBase64Line + 1];
        sodium_bin2base64(line, sizeof line, block.data() + line_at, std::min(kBytesPerLine, take - line_at),
                          sodium_base64_VARIANT_ORIGINAL);
        pending_ += line;
        pending_ += eol_;
      }
    }
    // Copies what fits; the rest stays in pending_ for the next call, so a line may be split
    // between two buffers.
    size_t n = std::min(size - filled, pending_.size() - pending_at_);
    std::memcpy(out + filled, pending_.data() + pending_at_, n);
    pending_at_ += n;
    filled += n;
  }
  return filled;
}

std::string BuildLinkMessage(const LinkMessage& message, const LinkKey& key, const std::string& from,
                             const std::string& to, int64_t unix_time) {
  LinkMessageText text(message, key, from, to, unix_time);
  std::string out;
  char buffer[16384];
  for (size_t got; (got = text.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, got);
  return out;
}

// Finds the first empty line, with LF or CRLF line ends. In "A: b\r\n\r\nQUJD" the header size is
// 6, including its line end, and the body starts at 8. Without an empty line the result is npos
// and `header_size` is not set.
size_t LinkMessageBody(const std::string& text, size_t* header_size) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || (at == 1 && text[0] == '\r')) {  // no header at all: the body starts at once
      *header_size = 0;
      return at + 1;
    }
    size_t next = at + 1;
    if (next < text.size() && text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n') {
      *header_size = at + 1;
      return next + 1;
    }
  }
  return std::string::npos;
}

// Works in two passes: folded lines are joined first, then the known headers are picked out by
// name in any letter case. Others are ignored, since mail servers add their own.
bool ParseLinkHeader(const std::string& header, LinkMessage* message, std::string* problem) {
  SodiumReady();
  *message = LinkMessage();
  // A line starting with white space continues the one before.
  std::vector<std::string> headers;
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find('\n', at);
    if (end == std::string::npos) end = header.size();
    std::string line = header.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (line.empty()) continue;
    if ((line[0] == ' ' || line[0] == '\t') && !headers.empty())
      headers.back() += " " + Trim(line);
    else
      headers.push_back(line);
  }
  std::string sender, route, message_id, tag, type, encoding;
  // The link's own headers must each come exactly once, as two would leave open which is meant.
  // For the headers that are not counted the last one wins.
  int seen_sender = 0, seen_route = 0, seen_tag = 0;
  for (const std::string& line : headers) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = Lower(Trim(line.substr(0, colon)));
    std::string value = Trim(line.substr(colon + 1));
    if (name == "x-talvo-sender") sender = value, ++seen_sender;
    else if (name == "x-talvo-route") route = value, ++seen_route;
    else if (name == "x-talvo-tag") tag = Lower(value), ++seen_tag;
    else if (name == "message-id") message_id = value;
    else if (name == "content-type") type = Lower(value);
    else if (name == "content-transfer-encoding") encoding = Lower(value);
  }
  if (seen_sender != 1 || seen_route != 1 || seen_tag != 1) {
    *problem = "the message is not one of a post office link (its X-Talvo headers are missing or doubled)";
    return false;
  }
  // The type is compared by its beginning, so parameters may follow it; the encoding must match
  // exactly.
  if (type.rfind("application/x-talvo-stream", 0) != 0 || encoding != "base64") {
    *problem = "the message does not carry a base64 application/x-talvo-stream part";
    return false;
  }
  if (!DecodeHeaderText(sender, &message->sender) || !IsValidMailName(message->sender) ||
      !DecodeHeaderText(route, &message->route) || message->route.empty()) {
    *problem = "the sender or route header is not valid";
    return false;
  }
  // The shortest id is one character between the brackets, "<x>"; the limit of 200 includes both
  // brackets.
  if (message_id.size() < 3 || message_id.front() != '<' || message_id.back() != '>' || message_id.size() > 200) {
    *problem = "the message has no valid Message-ID";
    return false;
  }
  message->message_id = message_id.substr(1, message_id.size() - 2);
  message->tag = tag;
  return true;
}

// `count` must be a multiple of 4. Space is made for 3 bytes per group and cut back afterwards: 8
// characters ending in "==" reserve 6 bytes and decode to 4. On failure `out` gets back its former
// size.
bool Base64Decoder::Decode(size_t count, std::string* out, std::string* problem) {
  size_t start = out->size();
  out->resize(start + count / 4 * 3);
  size_t decoded = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium may stop early at a character it cannot use and still report
  // success, so the end must be compared as well.
  if (sodium_base642bin(reinterpret_cast<uint8_t*>(out->data()) + start, count / 4 * 3, pending_.data(), count,
                        nullptr, &decoded, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != pending_.data() + count) {
    out->resize(start);
    *problem = "the base64 part is damaged";
    return false;
  }
  out->resize(start + decoded);
  pending_.erase(0, count);
  return true;
}

bool Base64Decoder::Feed(const char* text, size_t size, std::string* out, std::string* problem) {
  static constexpr size_t kChunk = 1 << 16;
  for (size_t i = 0; i < size; ++i) {
    char c = text[i];
    // Line ends are skipped wherever they fall, so neither the line length nor the split between
    // calls matters. Other white space is refused.
    if (c == '\r' || c == '\n') continue;
    bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/';
    // After the padding of the last group nothing but more padding may come.
    if ((!alphabet && c != '=') || (padded_ && c != '=' && pending_.size() % 4 == 0)) {
      *problem = "the base64 part is damaged";
      return false;
    }
    padded_ |= c == '=';
    pending_.push_back(c);
  }
  // Whole groups are decoded as they come, but never the one that may still be padded.
  if (pending_.size() >= kChunk + 4 && !padded_) return Decode((pending_.size() - 4) / 4 * 4, out, problem);
  return true;
}

bool Base64Decoder::Finish(std::string* out, std::string* problem) {
  // Decode removes whole groups only, so this remainder is that of the entire body.
  if (pending_.size() % 4 != 0) {
    *problem = "the base64 part is truncated";
    return false;
  }
  return Decode(pending_.size(), out, problem);
}

// True means well formed, not genuine: the tag is still to be compared. When the body is damaged,
// `message` may already hold its header fields and part of the stream.
bool ParseLinkMessage(const std::string& text, LinkMessage* message, std::string* problem) {
  size_t header_size = 0;
  size_t body = LinkMessageBody(text, &header_size);
  if (body == std::string::npos) {
    *problem = "the message has no body";
    *message = LinkMessage();
    return false;
  }
  if (!ParseLinkHeader(text.substr(0, header_size), message, problem)) return false;
  Base64Decoder decoder;
  return decoder.Feed(text.data() + body, text.size() - body, &message->stream, problem) &&
         decoder.Finish(&message->stream, problem);
}

}  // namespace transport::link
