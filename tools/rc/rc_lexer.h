// Splits one resource script file into tokens: names, numbers, strings and punctuation.
// Comments are skipped; string escapes are resolved here.
#pragma once

#include <cstdint>
#include <string>

namespace rc {

enum class TokenKind { kName, kNumber, kString, kPunct, kEnd, kError };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;   // the name, the string's bytes, the punctuation, or the error message
  int64_t value = 0;  // for numbers
  std::string file;  // set by the parser: the file the token came from
  int line = 0;
  bool line_start = false;  // the first token of its line (directives must be)
};

class Lexer {
 public:
  explicit Lexer(std::string text) : text_(std::move(text)) {}

  Token Next();

  // Skips the rest of the current line (after an ignored directive).
  void SkipLine();

 private:
  bool SkipSpaceAndComments(std::string* error);
  Token ReadNumber();
  Token ReadString();

  std::string text_;
  size_t pos_ = 0;
  int line_ = 1;
  int last_token_line_ = 0;
};

}  // namespace rc
