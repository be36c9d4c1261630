// The tokens of a resource script and of the files it includes, with the directives carried
// out (#include, #define, #pragma), and the constant expressions built from them. The first
// failure is kept as "file:line: message"; the statement parsers stop at it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/rc/rc_lexer.h"
#include "tools/rc/rc_parser.h"

namespace rc {

// Keywords compare without letter case.
bool SameWord(const std::string& a, const char* b);
// A token as an error message shows it.
std::string Describe(const Token& token);

class TokenStream {
 public:
  TokenStream(const ParseOptions& options, std::vector<std::string>* files_read);
  ~TokenStream();

  // Starts reading the script; false (with the error) when it cannot be read.
  bool Open(const std::string& path);

  const Token& Peek();
  Token Take();
  // Keeps the first failure only; always returns false.
  bool Fail(const Token& at, const std::string& message);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  bool PeekPunct(const char* punct);
  bool PeekWord(const char* word);
  bool Expect(const char* punct);
  bool ExpectString(const char* what, std::string* text);
  bool ExpectBegin(const char* what);  // BEGIN or {
  bool AtEnd();                        // END or } is next
  bool EndOfFileIn(const char* what);  // true (and failed) when the files end inside a block
  void SkipMemoryOptions();            // PRELOAD, DISCARDABLE and the like mean nothing here

  // Constant expressions: numbers, names, ( ), unary - ~ NOT, then + -, then &, then |.
  bool ParseExpr(int64_t* value);
  // A style: terms joined by '|' added to the defaults; NOT term removes bits.
  bool ParseStyle(uint32_t defaults, uint32_t* style);
  bool ParseRanged(int64_t low, int64_t high, const char* what, int64_t* value);
  bool ParseId(uint16_t* id);                   // 16-bit; -1 is 65535
  bool ParseCoordinate(int16_t* coordinate);
  bool ParseRect(int16_t* x, int16_t* y, int16_t* cx, int16_t* cy);
  // A resource name: a word as written, a quoted string, or "#n" for a number or defined name.
  bool ParseName(std::string* name);

 private:
  struct Source;

  Token RawNext(Source& source);
  Token Fetch();
  Token ErrorToken(const Token& at, const std::string& message);
  bool Directive(Source& source, const Token& hash);
  bool Include(Source& source, const Token& hash);
  bool Define(Source& source, const Token& hash);
  bool ParseAnd(int64_t* value);
  bool ParseAdd(int64_t* value);
  bool ParseUnary(int64_t* value);
  bool ParseUnaryNested(int64_t* value);
  bool ParsePrimary(int64_t* value);

  ParseOptions options_;
  std::vector<std::string>* files_read_;
  std::vector<std::unique_ptr<Source>> sources_;
  std::optional<Token> peeked_;
  std::string error_;
  std::map<std::string, std::optional<int64_t>> defines_;
  std::string last_file_;
  int last_line_ = 1;
  // While a #define's value is evaluated, tokens come from here instead of the files.
  static constexpr int kMaxExpressionDepth = 200;
  int expression_depth_ = 0;
  const std::vector<Token>* replay_ = nullptr;
  size_t replay_pos_ = 0;
  Token replay_end_;
};

}  // namespace rc
