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

constexpr const char kTagContext[] = "talvo-link 1";
constexpr size_t kBase64Line = 76;

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

void UpdateField(crypto_auth_hmacsha512256_state* state, const std::string& field) {
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(static_cast<uint64_t>(field.size()) >> (8 * i));
  // Each field goes in with its length, so no two different messages hash alike.
  crypto_auth_hmacsha512256_update(state, length, sizeof length);
  crypto_auth_hmacsha512256_update(state, reinterpret_cast<const uint8_t*>(field.data()), field.size());
}

std::string Lower(std::string text) {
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
  gmtime_r(&seconds, &utc);
  char text[64];
  strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return text;
}

}  // namespace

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
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return false;
    }
    out->push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  return true;
}

std::string LinkMessageId(const std::string& sender, const std::string& queued_id) {
  SodiumReady();
  uint8_t hash[8];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const uint8_t*>(sender.data()), sender.size(), nullptr, 0);
  char hex[2 * sizeof hash + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  std::string stem = queued_id.substr(0, queued_id.rfind(".msg"));
  return stem + "." + hex + "@talvo";
}

std::string ComputeTag(const LinkKey& key, const LinkMessage& message) {
  SodiumReady();
  crypto_auth_hmacsha512256_state state;
  crypto_auth_hmacsha512256_init(&state, key.data(), key.size());
  UpdateField(&state, kTagContext);
  UpdateField(&state, message.sender);
  UpdateField(&state, message.route);
  UpdateField(&state, message.message_id);
  UpdateField(&state, message.stream);
  uint8_t tag[crypto_auth_hmacsha512256_BYTES];
  crypto_auth_hmacsha512256_final(&state, tag);
  char hex[2 * sizeof tag + 1];
  sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
  return hex;
}

bool TagMatches(const LinkKey& key, const LinkMessage& message) {
  std::string expected = ComputeTag(key, message);
  return message.tag.size() == expected.size() &&
         sodium_memcmp(expected.data(), message.tag.data(), expected.size()) == 0;
}

LinkMessageText::LinkMessageText(const LinkMessage& message, const LinkKey& key, const std::string& from,
                                 const std::string& to, int64_t unix_time, const char* eol)
    : stream_(&message.stream), eol_(eol) {
  SodiumReady();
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
      "X-Talvo-Tag: " + ComputeTag(key, message),
      "Content-Type: application/x-talvo-stream",
      "Content-Transfer-Encoding: base64",
      "",
  };
  for (const std::string& line : lines) pending_ += line + eol_;
}

size_t LinkMessageText::Read(char* out, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    if (pending_at_ == pending_.size()) {
      if (stream_at_ == stream_->size()) break;
      // The next line: 57 bytes of the stream make 76 characters.
      constexpr size_t kBytesPerLine = kBase64Line / 4 * 3;
      size_t take = std::min(kBytesPerLine, stream_->size() - stream_at_);
      char line[kBase64Line + 1];
      sodium_bin2base64(line, sizeof line, reinterpret_cast<const uint8_t*>(stream_->data()) + stream_at_, take,
                        sodium_base64_VARIANT_ORIGINAL);
      stream_at_ += take;
      pending_.assign(line);
      pending_ += eol_;
      pending_at_ = 0;
    }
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

bool ParseLinkMessage(const std::string& text, LinkMessage* message, std::string* problem) {
  SodiumReady();
  *message = LinkMessage();
  // The header: up to the first empty line; a line starting with white space continues the one before.
  size_t body = std::string::npos;
  std::vector<std::string> headers;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (line.empty()) {
      body = at;
      break;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !headers.empty())
      headers.back() += " " + Trim(line);
    else
      headers.push_back(line);
  }
  if (body == std::string::npos) {
    *problem = "the message has no body";
    return false;
  }
  std::string sender, route, message_id, tag, type, encoding;
  int seen_sender = 0, seen_route = 0, seen_tag = 0;
  for (const std::string& header : headers) {
    size_t colon = header.find(':');
    if (colon == std::string::npos) continue;
    std::string name = Lower(Trim(header.substr(0, colon)));
    std::string value = Trim(header.substr(colon + 1));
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
  if (type.rfind("application/x-talvo-stream", 0) != 0 || encoding != "base64") {
    *problem = "the message does not carry a base64 application/x-talvo-stream part";
    return false;
  }
  if (!DecodeHeaderText(sender, &message->sender) || !IsValidMailName(message->sender) ||
      !DecodeHeaderText(route, &message->route) || message->route.empty()) {
    *problem = "the sender or route header is not valid";
    return false;
  }
  if (message_id.size() < 3 || message_id.front() != '<' || message_id.back() != '>' || message_id.size() > 200) {
    *problem = "the message has no valid Message-ID";
    return false;
  }
  message->message_id = message_id.substr(1, message_id.size() - 2);
  message->tag = tag;
  // Only the base64 alphabet, its padding and line breaks may follow; anything else, or a
  // part cut short (its last group incomplete), is damage. Decoded in place of a copy: the
  // line breaks are skipped as the decoder meets them.
  size_t groups = 0;
  for (size_t i = body; i < text.size(); ++i) groups += text[i] != '\r' && text[i] != '\n';
  if (groups % 4 != 0) {
    *problem = "the base64 part is truncated";
    return false;
  }
  message->stream.resize(groups / 4 * 3);
  size_t decoded = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<uint8_t*>(message->stream.data()), message->stream.size(),
                        text.data() + body, text.size() - body, "\r\n", &decoded, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    *problem = "the base64 part is damaged";
    return false;
  }
  message->stream.resize(decoded);
  return true;
}

}  // namespace transport::link
