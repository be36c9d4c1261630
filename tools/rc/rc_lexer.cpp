/*
 * Turns the text of a script into tokens, one for each call of Next, by moving a single position
 * forward. Next skips blanks and comments, chooses the kind of token by its first character, and
 * hands numbers and strings to ReadNumber and ReadString. A fault comes back as a kError token
 * whose text is the message. Lines are counted only while blanks and comments are skipped, which
 * is enough because no token may contain a newline.
 */
#include "tools/rc/rc_lexer.h"

#include <cctype>
#include <cstdio>

namespace rc {
namespace {

// The cast matters for bytes above 0x7F: a negative char must not be passed to isalpha.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The -1 also serves the number and string readers as the sign that the digits have ended.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Token Error(int line, std::string message) {
  Token token;
  token.kind = TokenKind::kError;
  token.text = std::move(message);
  token.line = line;
  return token;
}

}  // namespace

// Stops at the first character that belongs to a token, or at the end of the text, and fails only
// on an open block comment. A lone slash is left for Next, which reports it as unexpected.
bool Lexer::SkipSpaceAndComments(std::string* error) {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == '\n') {
      ++line_;
      ++pos_;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++pos_;
    } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
      int start_line = line_;
      size_t end = text_.find("*/", pos_ + 2);
      if (end == std::string::npos) {
        line_ = start_line;
        *error = "unterminated comment";
        return false;
      }
      // Newlines inside the comment are counted here, since the position then jumps over them.
      for (size_t i = pos_; i < end; ++i) {
        if (text_[i] == '\n') ++line_;
      }
      pos_ = end + 2;
    } else {
      break;
    }
  }
  return true;
}

// Leaves the position on the newline, so that the next skip counts the line.
void Lexer::SkipLine() {
  while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
}

Token Lexer::Next() {
  std::string error;
  if (!SkipSpaceAndComments(&error)) return Error(line_, error);
  Token token;
  token.line = line_;
  // last_token_line_ starts at 0 and lines at 1, so the very first token is a line start too.
  token.line_start = line_ != last_token_line_;
  last_token_line_ = line_;
  if (pos_ >= text_.size()) {
    // The position does not move at the end, so further calls return kEnd again.
    token.kind = TokenKind::kEnd;
    return token;
  }
  char c = text_[pos_];
  if (IsNameStart(c)) {
    size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    token.kind = TokenKind::kName;
    token.text = text_.substr(start, pos_ - start);
    return token;
  }
  if (std::isdigit(static_cast<unsigned char>(c))) {
    Token number = ReadNumber();
    // ReadNumber builds a token of its own, so the line start found above has to be copied over.
    number.line_start = token.line_start;
    return number;
  }
  if (c == '"') {
    Token string = ReadString();
    string.line_start = token.line_start;
    return string;
  }
  static const std::string kPunctuation = ",|&+-~(){}#";
  if (kPunctuation.find(c) != std::string::npos) {
    ++pos_;
    token.kind = TokenKind::kPunct;
    token.text = std::string(1, c);
    return token;
  }
  char message[48];
  if (std::isprint(static_cast<unsigned char>(c))) {
    std::snprintf(message, sizeof message, "unexpected character '%c'", c);
  } else {
    std::snprintf(message, sizeof message, "unexpected byte 0x%02X", static_cast<unsigned char>(c));
  }
  // The position stays on the character, so a caller must stop at the error; another call would
  // return it again.
  return Error(line_, message);
}

Token Lexer::ReadNumber() {
  Token token;
  token.kind = TokenKind::kNumber;
  token.line = line_;
  size_t start = pos_;
  int64_t value = 0;
  // Only 0x selects hex. A leading zero alone does not mean octal: 010 is ten.
  bool hex = text_[pos_] == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X');
  if (hex) {
    pos_ += 2;
    size_t digits = pos_;
    while (pos_ < text_.size() && HexDigit(text_[pos_]) >= 0) {
      value = value * 16 + HexDigit(text_[pos_]);
      // Tested after each digit, so the value is at most 32 bits wide before the next step and
      // cannot overflow 64 bits.
      if (value > 0xFFFFFFFFLL) return Error(line_, "number too large");
      ++pos_;
    }
    if (pos_ == digits) return Error(line_, "hex number without digits");
  } else {
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      value = value * 10 + (text_[pos_] - '0');
      if (value > 0xFFFFFFFFLL) return Error(line_, "number too large");
      ++pos_;
    }
  }
  // Suffixes are accepted in any number and mixture and do not change the value.
  while (pos_ < text_.size() && (text_[pos_] == 'L' || text_[pos_] == 'l' || text_[pos_] == 'U' || text_[pos_] == 'u')) {
    ++pos_;
  }
  // Keeps 12ab from splitting into a number and a name; the message shows the text up to the first
  // wrong character, '12a'.
  if (pos_ < text_.size() && IsNameChar(text_[pos_])) {
    return Error(line_, "bad number '" + text_.substr(start, pos_ + 1 - start) + "'");
  }
  token.value = value;
  token.text = text_.substr(start, pos_ - start);
  return token;
}

Token Lexer::ReadString() {
  Token token;
  token.kind = TokenKind::kString;
  token.line = line_;
  ++pos_;  // opening quote
  std::string bytes;
  while (true) {
    if (pos_ >= text_.size() || text_[pos_] == '\n') return Error(token.line, "unterminated string");
    char c = text_[pos_++];
    if (c == '"') {
      // "a""b" therefore gives a"b as one string.
      if (pos_ < text_.size() && text_[pos_] == '"') {  // "" stands for one quote
        bytes += '"';
        ++pos_;
        continue;
      }
      break;
    }
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (pos_ >= text_.size() || text_[pos_] == '\n') return Error(token.line, "unterminated string");
    char e = text_[pos_++];
    int value = -1;
    switch (e) {
      case 'n': value = '\n'; break;
      case 't': value = '\t'; break;
      case 'r': value = '\r'; break;
      case 'a': value = '\a'; break;
      case 'b': value = '\b'; break;
      case '\\': value = '\\'; break;
      case '"': value = '"'; break;
      case '\'': value = '\''; break;
      case 'x': {
        value = 0;
        int digits = 0;
        // At most two digits belong to the escape: \x414 is the letter A followed by a 4.
        while (digits < 2 && pos_ < text_.size() && HexDigit(text_[pos_]) >= 0) {
          value = value * 16 + HexDigit(text_[pos_++]);
          ++digits;
        }
        if (digits == 0) return Error(token.line, "\\x without hex digits");
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          value = e - '0';
          // Up to three octal digits count, the first already being in value: \101 gives 65, the
          // letter A.
          for (int digits = 1; digits < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++digits) {
            value = value * 8 + (text_[pos_++] - '0');
          }
          // Three digits can reach 511, and \400 is already 256, too large for one byte.
          if (value > 0xFF) return Error(token.line, "octal escape above \\377");
        } else {
          return Error(token.line, std::string("unknown escape \\") + e);
        }
    }
    // \0 and \x00 both arrive here as 0. A NUL would cut the text short wherever it is read as a C
    // string.
    if (value == 0) return Error(token.line, "NUL byte in string");
    bytes += static_cast<char>(value);
  }
  token.text = std::move(bytes);
  return token;
}

}  // namespace rc
