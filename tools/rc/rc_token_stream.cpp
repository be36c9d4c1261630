/*
 * Feeds the statement parsers with one flat run of tokens and evaluates the numbers, styles and
 * names written in them. Open files form a stack: an include pushes one, its end pops it, and
 * Fetch carries out directives on the way, so callers of Peek and Take do not see them. While a
 * #define is evaluated, Peek and Take read from its saved tokens instead of the files, which lets
 * the same expression code serve both. The first error is kept and later ones are ignored.
 */
#include "tools/rc/rc_token_stream.h"

#include <strings.h>

#include <fstream>
#include <sstream>

#include "tools/rc/rc_symbols.h"

namespace rc {
namespace {

// Counts open files with the main script among them, so includes can go 15 deep.
constexpr int kMaxIncludeDepth = 16;

// Words accepted before a statement's body and then dropped; they leave no mark in the Script.
const char* const kMemoryOptions[] = {"PRELOAD", "LOADONCALL", "FIXED", "MOVEABLE", "DISCARDABLE", "PURE", "IMPURE"};

bool ReadDiskFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  *text = content.str();
  return true;
}

// Keeps the slash so that a file name can be appended directly: "inc/more.rc" gives "inc/", and
// "t.rc" gives an empty string.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// Keywords are compared without regard to case, so "begin" and "BEGIN" are the same. Directive
// names do not go through here.
bool SameWord(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string Describe(const Token& token) {
  switch (token.kind) {
    case TokenKind::kName: return token.text;
    case TokenKind::kNumber: return token.text;
    case TokenKind::kString: return "\"" + token.text + "\"";
    case TokenKind::kPunct: return "'" + token.text + "'";
    case TokenKind::kEnd: return "end of file";
    case TokenKind::kError: return token.text;
  }
  return "?";
}

// Sources are held by pointer, so a Source& stays valid when an include is pushed on the stack
// above it.
struct TokenStream::Source {
  Source(std::string p, std::string text) : path(std::move(p)), lexer(std::move(text)) {}
  std::string path;
  Lexer lexer;
  std::optional<Token> pending;  // the token read past the end of a #define line
};

TokenStream::TokenStream(const ParseOptions& options, std::vector<std::string>* files_read)
    : options_(options), files_read_(files_read) {
  // Changes the stream's own copy of the options; the caller's stay as they were.
  if (!options_.read_file) options_.read_file = ReadDiskFile;
}

// Defined here and not in the header because destroying the sources needs the complete Source
// type.
TokenStream::~TokenStream() = default;

bool TokenStream::Open(const std::string& path) {
  std::string text;
  if (!options_.read_file(path, &text)) {
    error_ = path + ": cannot read the file";
    return false;
  }
  // Recorded only after a successful read, so the list holds no file that could not be opened.
  files_read_->push_back(path);
  sources_.push_back(std::make_unique<Source>(path, std::move(text)));
  last_file_ = path;
  return true;
}

// Reads from one file without acting on directives. The directive code uses it, as going through
// Peek would enter Fetch again. The pending token goes first because it was read before whatever
// the lexer gives next.
Token TokenStream::RawNext(Source& source) {
  if (source.pending) {
    Token token = *source.pending;
    source.pending.reset();
    return token;
  }
  Token token = source.lexer.Next();
  token.file = source.path;
  return token;
}

// The next token of the script, with directives carried out and finished includes left.
Token TokenStream::Fetch() {
  while (!sources_.empty()) {
    // Looked up afresh on each round, since an include may have put a new file on top and a
    // finished one may have been removed.
    Source& source = *sources_.back();
    Token token = RawNext(source);
    if (token.kind == TokenKind::kEnd) {
      // The main script is popped last, so the final end token carries its path and last line.
      // That is how a missing END is reported at the end of the file.
      last_file_ = token.file;
      last_line_ = token.line;
      sources_.pop_back();
      continue;
    }
    if (token.kind == TokenKind::kPunct && token.text == "#") {
      if (!token.line_start) return ErrorToken(token, "'#' must begin a line");
      // The empty message tells ErrorToken that Directive has already recorded the error.
      if (!Directive(source, token)) return ErrorToken(token, "");
      continue;
    }
    return token;
  }
  // With no file left, each further call builds the same end token, so reading past the end does
  // no harm.
  Token end;
  end.kind = TokenKind::kEnd;
  end.file = last_file_;
  end.line = last_line_;
  return end;
}

Token TokenStream::ErrorToken(const Token& at, const std::string& message) {
  if (!message.empty()) Fail(at, message);
  Token token = at;
  token.kind = TokenKind::kError;
  token.text = message;
  return token;
}

// The reference is good only until the next Take, which may discard the token. Callers that need
// the token later copy it.
const Token& TokenStream::Peek() {
  if (replay_ != nullptr) {
    if (replay_pos_ < replay_->size()) return (*replay_)[replay_pos_];
    return replay_end_;
  }
  if (!peeked_) {
    peeked_ = Fetch();
    // Lexer errors arrive as tokens and are recorded here. Errors from Fetch were recorded on the
    // way, and the test for an empty error_ leaves them alone.
    if (peeked_->kind == TokenKind::kError && error_.empty()) Fail(*peeked_, peeked_->text);
  }
  return *peeked_;
}

Token TokenStream::Take() {
  Token token = Peek();
  if (replay_ != nullptr) {
    if (replay_pos_ < replay_->size()) ++replay_pos_;
  } else if (token.kind != TokenKind::kError) {
    // An error token is not dropped, so later calls keep meeting it and parsing cannot continue
    // beyond it.
    peeked_.reset();
  }
  return token;
}

// Only the first message is kept. After a bad character, a caller's "expected ','" is ignored and
// the bad character is what gets reported. The result is false in any case, so callers can return
// it directly.
bool TokenStream::Fail(const Token& at, const std::string& message) {
  if (error_.empty()) error_ = at.file + ":" + std::to_string(at.line) + ": " + message;
  return false;
}

bool TokenStream::PeekPunct(const char* punct) {
  const Token& token = Peek();
  return token.kind == TokenKind::kPunct && token.text == punct;
}

// Matches bare words only: "END" in quotes is text and does not close a block.
bool TokenStream::PeekWord(const char* word) {
  const Token& token = Peek();
  return token.kind == TokenKind::kName && SameWord(token.text, word);
}

bool TokenStream::Expect(const char* punct) {
  if (PeekPunct(punct)) {
    Take();
    return true;
  }
  // The unexpected token is left unread, so the message can describe it.
  return Fail(Peek(), std::string("expected '") + punct + "' but found " + Describe(Peek()));
}

bool TokenStream::ExpectString(const char* what, std::string* text) {
  if (Peek().kind != TokenKind::kString) {
    return Fail(Peek(), std::string("expected ") + what + " in quotes but found " + Describe(Peek()));
  }
  *text = Take().text;
  return true;
}

bool TokenStream::ExpectBegin(const char* what) {
  if (PeekWord("BEGIN") || PeekPunct("{")) {
    Take();
    return true;
  }
  return Fail(Peek(), std::string("expected BEGIN of ") + what + " but found " + Describe(Peek()));
}

// Either closing form ends a block, whichever form opened it.
bool TokenStream::AtEnd() { return PeekWord("END") || PeekPunct("}"); }

bool TokenStream::EndOfFileIn(const char* what) {
  if (Peek().kind != TokenKind::kEnd) return false;
  // Fail returns false, so the negation makes this true: the caller learns that the file ended and
  // the error is already set.
  return !Fail(Peek(), std::string("missing END of ") + what);
}

void TokenStream::SkipMemoryOptions() {
  // Options may come in any order and number. The first other name, normally BEGIN or a clause of
  // the statement, ends the loop unread.
  while (Peek().kind == TokenKind::kName) {
    bool skipped = false;
    for (const char* option : kMemoryOptions) {
      if (SameWord(Peek().text, option)) {
        Take();
        skipped = true;
        break;
      }
    }
    if (!skipped) return;
  }
}


bool TokenStream::Directive(Source& source, const Token& hash) {
  Token name = RawNext(source);
  if (name.kind == TokenKind::kError) return Fail(name, name.text);
  // A '#' alone on its line must not take its directive name from the line below, hence the
  // comparison of lines.
  if (name.kind != TokenKind::kName || name.line != hash.line) return Fail(hash, "expected a directive after '#'");
  if (name.text == "include") return Include(source, hash);
  if (name.text == "define") return Define(source, hash);
  if (name.text == "pragma") {
    source.lexer.SkipLine();
    return true;
  }
  return Fail(name, "unknown directive #" + name.text);
}

bool TokenStream::Include(Source& source, const Token& hash) {
  Token file = RawNext(source);
  if (file.kind == TokenKind::kError) return Fail(file, file.text);
  if (file.kind != TokenKind::kString || file.line != hash.line) return Fail(hash, "expected a file name in quotes after #include");
  if (sources_.size() >= static_cast<size_t>(kMaxIncludeDepth)) return Fail(hash, "includes nested too deeply");
  // The folder of the including file is tried first, then the include folders in their given
  // order. The first file that can be read wins, and failures before it are not errors.
  std::vector<std::string> candidates = {FolderOf(source.path) + file.text};
  for (const std::string& dir : options_.include_dirs) candidates.push_back(dir + "/" + file.text);
  for (const std::string& candidate : candidates) {
    std::string text;
    if (!options_.read_file(candidate, &text)) continue;
    files_read_->push_back(candidate);
    sources_.push_back(std::make_unique<Source>(candidate, std::move(text)));
    return true;
  }
  return Fail(hash, "cannot find include file \"" + file.text + "\"");
}

bool TokenStream::Define(Source& source, const Token& hash) {
  Token name = RawNext(source);
  if (name.kind == TokenKind::kError) return Fail(name, name.text);
  if (name.kind != TokenKind::kName || name.line != hash.line) return Fail(hash, "expected a name after #define");
  std::vector<Token> value;
  while (true) {
    Token token = RawNext(source);
    if (token.kind == TokenKind::kError) return Fail(token, token.text);
    // The end of the line shows only when a token of the next line, or the end of the file, has
    // been read. That token is kept in pending, or the next statement would lose its first word.
    if (token.kind == TokenKind::kEnd || token.line != hash.line) {
      source.pending = token;
      break;
    }
    value.push_back(token);
  }
  if (value.empty()) {
    // A name without a value is allowed, as include guards need. Using it in an expression fails,
    // and as a resource name it stays a plain word.
    defines_[name.text] = std::nullopt;
    return true;
  }
  // From here Peek and Take read the saved tokens. The value is worked out now, so redefining a
  // name used in it later does not change this one.
  replay_ = &value;
  replay_pos_ = 0;
  replay_end_ = Token();
  replay_end_.kind = TokenKind::kEnd;
  // Gives the end of the value the line of the #define, so that "#define A 1 +" is reported there.
  replay_end_.file = name.file;
  replay_end_.line = name.line;
  int64_t result = 0;
  bool ok = ParseExpr(&result);
  if (ok && replay_pos_ < value.size()) ok = Fail(value[replay_pos_], "unexpected " + Describe(value[replay_pos_]) + " in #define " + name.text);
  // Must happen before either return, because value is a local vector and replay_ would otherwise
  // point to freed memory.
  replay_ = nullptr;
  if (!ok) return false;
  defines_[name.text] = result;
  return true;
}

// The weakest operator is outermost: '|', then '&', then '+' and '-', then the unary ones. So 1 |
// 6 & 3 is 1 | 2 = 3. The mask keeps a result joined by '|' within 32 bits, even if an operand was
// negative.
bool TokenStream::ParseExpr(int64_t* value) {
  if (!ParseAnd(value)) return false;
  while (PeekPunct("|")) {
    Take();
    int64_t right = 0;
    if (!ParseAnd(&right)) return false;
    *value = (*value | right) & 0xFFFFFFFFLL;
  }
  return true;
}

bool TokenStream::ParseAnd(int64_t* value) {
  if (!ParseAdd(value)) return false;
  while (PeekPunct("&")) {
    Take();
    int64_t right = 0;
    if (!ParseAdd(&right)) return false;
    *value &= right;
  }
  return true;
}

bool TokenStream::ParseAdd(int64_t* value) {
  if (!ParseUnary(value)) return false;
  while (PeekPunct("+") || PeekPunct("-")) {
    bool plus = Take().text == "+";
    int64_t right = 0;
    if (!ParseUnary(&right)) return false;
    *value = plus ? *value + right : *value - right;
    // Checked after each step and not once at the end, so a long sum cannot creep towards overflow
    // of the 64-bit value. 0xFFFFFFFF + 1 is refused.
    if (*value > 0xFFFFFFFFLL || *value < -0xFFFFFFFFLL) return Fail(Peek(), "value out of range");
  }
  return true;
}

bool TokenStream::ParseUnary(int64_t* value) {
  // Every nesting (a bracket or a unary operator) passes here: bound it, so a hostile script
  // gets an error instead of exhausting the stack.
  if (expression_depth_ >= kMaxExpressionDepth) return Fail(Peek(), "expression nested too deeply");
  ++expression_depth_;
  bool ok = ParseUnaryNested(value);
  // Reached on success and failure alike, since the result is held in ok first. The counter must
  // return to its old value or later expressions would hit the limit early.
  --expression_depth_;
  return ok;
}

bool TokenStream::ParseUnaryNested(int64_t* value) {
  if (PeekPunct("-")) {
    Take();
    if (!ParseUnary(value)) return false;
    *value = -*value;
    return true;
  }
  // In an ordinary expression NOT is the same as '~', and the mask makes ~0 equal 0xFFFFFFFF
  // instead of -1. ParseStyle gives a leading NOT another meaning.
  if (PeekPunct("~") || PeekWord("NOT")) {
    Take();
    if (!ParseUnary(value)) return false;
    *value = ~*value & 0xFFFFFFFFLL;
    return true;
  }
  return ParsePrimary(value);
}

bool TokenStream::ParsePrimary(int64_t* value) {
  Token token = Take();
  switch (token.kind) {
    case TokenKind::kNumber:
      *value = token.value;
      return true;
    case TokenKind::kName: {
      // The script's own definitions are looked up before the built-in names, so a script can
      // replace a built-in constant.
      auto defined = defines_.find(token.text);
      if (defined != defines_.end()) {
        if (!defined->second) return Fail(token, token.text + " has no value");
        *value = *defined->second;
        return true;
      }
      if (std::optional<int64_t> builtin = BuiltinConstant(token.text)) {
        *value = *builtin;
        return true;
      }
      return Fail(token, "unknown name " + token.text);
    }
    case TokenKind::kPunct:
      if (token.text == "(") {
        // A bracket starts again at the weakest operator, so any expression may stand inside it.
        if (!ParseExpr(value)) return false;
        return Expect(")");
      }
      break;
    default:
      break;
  }
  return Fail(token, "expected a number but found " + Describe(token));
}

// A style: terms joined by '|', where NOT term removes bits from the defaults.
bool TokenStream::ParseStyle(uint32_t defaults, uint32_t* style) {
  int64_t set = defaults;
  int64_t cleared = 0;
  while (true) {
    bool negate = false;
    // NOT is taken here before ParseAnd can see it; otherwise it would mean the complement and
    // switch on nearly all the bits.
    if (PeekWord("NOT")) {
      Take();
      negate = true;
    }
    int64_t term = 0;
    // Reads one term without '|', which is left for this loop. Removed bits are applied at the
    // end, so NOT X wins over X wherever it stands: defaults 0x50020000 with NOT 0x20000 give
    // 0x50000000.
    if (!ParseAnd(&term)) return false;
    (negate ? cleared : set) |= term;
    if (!PeekPunct("|")) break;
    Take();
  }
  *style = static_cast<uint32_t>((set & ~cleared) & 0xFFFFFFFFLL);
  return true;
}

bool TokenStream::ParseRanged(int64_t low, int64_t high, const char* what, int64_t* value) {
  // Keeps the first token of the expression, so a value out of range is reported where it begins.
  Token at = Peek();
  if (!ParseExpr(value)) return false;
  if (*value < low || *value > high) return Fail(at, std::string(what) + " " + std::to_string(*value) + " out of range");
  return true;
}

bool TokenStream::ParseId(uint16_t* id) {
  int64_t value = 0;
  // Negative identifiers wrap to 16 bits: -1 is stored as 0xFFFF and -32768 as 0x8000.
  if (!ParseRanged(-32768, 65535, "identifier", &value)) return false;
  *id = static_cast<uint16_t>(value & 0xFFFF);
  return true;
}

bool TokenStream::ParseCoordinate(int16_t* coordinate) {
  int64_t value = 0;
  if (!ParseRanged(-32768, 32767, "coordinate", &value)) return false;
  *coordinate = static_cast<int16_t>(value);
  return true;
}

// x, y, cx, cy with the commas between them.
bool TokenStream::ParseRect(int16_t* x, int16_t* y, int16_t* cx, int16_t* cy) {
  // Stops at the first failure, so the outputs before that point may already be written.
  return ParseCoordinate(x) && Expect(",") && ParseCoordinate(y) && Expect(",") && ParseCoordinate(cx) &&
         Expect(",") && ParseCoordinate(cy);
}

// A resource name: a word as written, or "#n" for a number or a defined name.
bool TokenStream::ParseName(std::string* name) {
  Token token = Take();
  if (token.kind == TokenKind::kString) {
    *name = token.text;
    return true;
  }
  if (token.kind == TokenKind::kNumber) {
    // No test for negative values is needed, as '-' is a token of its own and cannot begin a name.
    if (token.value > 0xFFFF) return Fail(token, "resource number " + token.text + " out of range");
    *name = "#" + std::to_string(token.value);
    return true;
  }
  if (token.kind == TokenKind::kName) {
    auto defined = defines_.find(token.text);
    // Only names defined by the script turn into numbers; built-in constants are not consulted.
    // With IDD_ME defined as 12, the names IDD_ME and 12 both become "#12" and so count as
    // duplicates within one kind.
    if (defined != defines_.end() && defined->second) {
      if (*defined->second < 0 || *defined->second > 0xFFFF) return Fail(token, "resource number of " + token.text + " out of range");
      *name = "#" + std::to_string(*defined->second);
    } else {
      *name = token.text;
    }
    return true;
  }
  return Fail(token, "expected a resource name but found " + Describe(token));
}

}  // namespace rc
