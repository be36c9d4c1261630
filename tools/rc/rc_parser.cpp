#include "tools/rc/rc_parser.h"

#include <strings.h>

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "platform/kernel/resource_types.h"
#include "tools/rc/rc_lexer.h"
#include "tools/rc/rc_symbols.h"

namespace rc {
namespace {

constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxMenuDepth = 8;
constexpr size_t kMaxCount = 0xFFFF;  // the bundle counts are 16-bit

constexpr uint32_t kChildVisible = 0x40000000 | 0x10000000;  // WS_CHILD | WS_VISIBLE
constexpr uint32_t kDialogDefault = 0x80000000 | 0x00800000 | 0x00080000;  // WS_POPUP|WS_BORDER|WS_SYSMENU
constexpr uint32_t kCaptionStyle = 0x00C00000;  // WS_CAPTION

// The short control statements: their class and default style.
struct ControlForm {
  const char* keyword;
  const char* class_name;
  uint32_t style;
  bool text_first;  // "text", id, ... rather than id, ...
};

constexpr uint32_t kGroup = 0x00020000;
constexpr uint32_t kTabStop = 0x00010000;
constexpr uint32_t kBorder = 0x00800000;

const ControlForm kControlForms[] = {
    {"LTEXT", "STATIC", 0x00 | kGroup, true},
    {"RTEXT", "STATIC", 0x02 | kGroup, true},
    {"CTEXT", "STATIC", 0x01 | kGroup, true},
    {"PUSHBUTTON", "BUTTON", 0x00 | kTabStop, true},
    {"DEFPUSHBUTTON", "BUTTON", 0x01 | kTabStop, true},
    {"CHECKBOX", "BUTTON", 0x02 | kTabStop, true},
    {"AUTOCHECKBOX", "BUTTON", 0x03 | kTabStop, true},
    {"RADIOBUTTON", "BUTTON", 0x04, true},
    {"AUTORADIOBUTTON", "BUTTON", 0x09, true},
    {"GROUPBOX", "BUTTON", 0x07, true},
    {"EDITTEXT", "EDIT", 0x0000 | kBorder | kTabStop, false},
    {"LISTBOX", "LISTBOX", 0x0001 | kBorder, false},
    {"COMBOBOX", "COMBOBOX", 0x0001 | kTabStop, false},
    {"SCROLLBAR", "SCROLLBAR", 0x00, false},
};

const char* const kStandardClasses[] = {"BUTTON", "EDIT", "LISTBOX", "STATIC", "SCROLLBAR", "COMBOBOX"};

const char* const kMemoryOptions[] = {"PRELOAD", "LOADONCALL", "FIXED", "MOVEABLE", "DISCARDABLE", "PURE", "IMPURE"};

bool SameWord(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool ReadDiskFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  *text = content.str();
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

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

class Parser {
 public:
  Parser(const ParseOptions& options, Script* script) : options_(options), script_(script) {
    if (!options_.read_file) options_.read_file = ReadDiskFile;
  }

  bool Run(const std::string& path, std::string* error) {
    std::string text;
    if (!options_.read_file(path, &text)) {
      *error = path + ": cannot read the file";
      return false;
    }
    script_->files_read.push_back(path);
    sources_.push_back(std::make_unique<Source>(path, std::move(text)));
    last_file_ = path;
    bool ok = ParseStatements() && CheckReferences();
    if (!ok) *error = error_;
    return ok;
  }

 private:
  // A dialog's menu or an icon control names a resource that must exist in the script.
  struct Reference {
    Token at;
    bool menu;  // else an icon
    std::string name;
  };

  bool CheckReferences() {
    for (const Reference& reference : references_) {
      const NameSet& names = reference.menu ? menu_names_ : icon_names_;
      if (names.count(Folded(reference.name)) == 0) return Fail(reference.at, std::string(reference.menu ? "no menu" : "no icon") + " \"" + reference.name + "\"");
    }
    return true;
  }

  struct Source {
    Source(std::string p, std::string text) : path(std::move(p)), lexer(std::move(text)) {}
    std::string path;
    Lexer lexer;
    std::optional<Token> pending;
  };

  // ---- Tokens ----

  Token RawNext(Source& source) {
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
  Token Fetch() {
    while (!sources_.empty()) {
      Source& source = *sources_.back();
      Token token = RawNext(source);
      if (token.kind == TokenKind::kEnd) {
        last_file_ = token.file;
        last_line_ = token.line;
        sources_.pop_back();
        continue;
      }
      if (token.kind == TokenKind::kPunct && token.text == "#") {
        if (!token.line_start) return ErrorToken(token, "'#' must begin a line");
        if (!Directive(source, token)) return ErrorToken(token, "");
        continue;
      }
      return token;
    }
    Token end;
    end.kind = TokenKind::kEnd;
    end.file = last_file_;
    end.line = last_line_;
    return end;
  }

  Token ErrorToken(const Token& at, const std::string& message) {
    if (!message.empty()) Fail(at, message);
    Token token = at;
    token.kind = TokenKind::kError;
    token.text = message;
    return token;
  }

  const Token& Peek() {
    if (replay_ != nullptr) {
      if (replay_pos_ < replay_->size()) return (*replay_)[replay_pos_];
      return replay_end_;
    }
    if (!peeked_) {
      peeked_ = Fetch();
      if (peeked_->kind == TokenKind::kError && error_.empty()) Fail(*peeked_, peeked_->text);
    }
    return *peeked_;
  }

  Token Take() {
    Token token = Peek();
    if (replay_ != nullptr) {
      if (replay_pos_ < replay_->size()) ++replay_pos_;
    } else if (token.kind != TokenKind::kError) {
      peeked_.reset();
    }
    return token;
  }

  bool Fail(const Token& at, const std::string& message) {
    if (error_.empty()) error_ = at.file + ":" + std::to_string(at.line) + ": " + message;
    return false;
  }

  bool PeekPunct(const char* punct) {
    const Token& token = Peek();
    return token.kind == TokenKind::kPunct && token.text == punct;
  }

  bool PeekWord(const char* word) {
    const Token& token = Peek();
    return token.kind == TokenKind::kName && SameWord(token.text, word);
  }

  bool Expect(const char* punct) {
    if (PeekPunct(punct)) {
      Take();
      return true;
    }
    return Fail(Peek(), std::string("expected '") + punct + "' but found " + Describe(Peek()));
  }

  bool ExpectString(const char* what, std::string* text) {
    if (Peek().kind != TokenKind::kString) {
      return Fail(Peek(), std::string("expected ") + what + " in quotes but found " + Describe(Peek()));
    }
    *text = Take().text;
    return true;
  }

  bool ExpectBegin(const char* what) {
    if (PeekWord("BEGIN") || PeekPunct("{")) {
      Take();
      return true;
    }
    return Fail(Peek(), std::string("expected BEGIN of ") + what + " but found " + Describe(Peek()));
  }

  bool AtEnd() { return PeekWord("END") || PeekPunct("}"); }

  bool EndOfFileIn(const char* what) {
    if (Peek().kind != TokenKind::kEnd) return false;
    return !Fail(Peek(), std::string("missing END of ") + what);
  }

  void SkipMemoryOptions() {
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

  // ---- Directives ----

  bool Directive(Source& source, const Token& hash) {
    Token name = RawNext(source);
    if (name.kind == TokenKind::kError) return Fail(name, name.text);
    if (name.kind != TokenKind::kName || name.line != hash.line) return Fail(hash, "expected a directive after '#'");
    if (name.text == "include") return Include(source, hash);
    if (name.text == "define") return Define(source, hash);
    if (name.text == "pragma") {
      source.lexer.SkipLine();
      return true;
    }
    return Fail(name, "unknown directive #" + name.text);
  }

  bool Include(Source& source, const Token& hash) {
    Token file = RawNext(source);
    if (file.kind == TokenKind::kError) return Fail(file, file.text);
    if (file.kind != TokenKind::kString || file.line != hash.line) return Fail(hash, "expected a file name in quotes after #include");
    if (sources_.size() >= static_cast<size_t>(kMaxIncludeDepth)) return Fail(hash, "includes nested too deeply");
    std::vector<std::string> candidates = {FolderOf(source.path) + file.text};
    for (const std::string& dir : options_.include_dirs) candidates.push_back(dir + "/" + file.text);
    for (const std::string& candidate : candidates) {
      std::string text;
      if (!options_.read_file(candidate, &text)) continue;
      script_->files_read.push_back(candidate);
      sources_.push_back(std::make_unique<Source>(candidate, std::move(text)));
      return true;
    }
    return Fail(hash, "cannot find include file \"" + file.text + "\"");
  }

  bool Define(Source& source, const Token& hash) {
    Token name = RawNext(source);
    if (name.kind == TokenKind::kError) return Fail(name, name.text);
    if (name.kind != TokenKind::kName || name.line != hash.line) return Fail(hash, "expected a name after #define");
    std::vector<Token> value;
    while (true) {
      Token token = RawNext(source);
      if (token.kind == TokenKind::kError) return Fail(token, token.text);
      if (token.kind == TokenKind::kEnd || token.line != hash.line) {
        source.pending = token;
        break;
      }
      value.push_back(token);
    }
    if (value.empty()) {
      defines_[name.text] = std::nullopt;
      return true;
    }
    replay_ = &value;
    replay_pos_ = 0;
    replay_end_ = Token();
    replay_end_.kind = TokenKind::kEnd;
    replay_end_.file = name.file;
    replay_end_.line = name.line;
    int64_t result = 0;
    bool ok = ParseExpr(&result);
    if (ok && replay_pos_ < value.size()) ok = Fail(value[replay_pos_], "unexpected " + Describe(value[replay_pos_]) + " in #define " + name.text);
    replay_ = nullptr;
    if (!ok) return false;
    defines_[name.text] = result;
    return true;
  }

  // ---- Expressions ----

  bool ParseExpr(int64_t* value) {
    if (!ParseAnd(value)) return false;
    while (PeekPunct("|")) {
      Take();
      int64_t right = 0;
      if (!ParseAnd(&right)) return false;
      *value = (*value | right) & 0xFFFFFFFFLL;
    }
    return true;
  }

  bool ParseAnd(int64_t* value) {
    if (!ParseAdd(value)) return false;
    while (PeekPunct("&")) {
      Take();
      int64_t right = 0;
      if (!ParseAdd(&right)) return false;
      *value &= right;
    }
    return true;
  }

  bool ParseAdd(int64_t* value) {
    if (!ParseUnary(value)) return false;
    while (PeekPunct("+") || PeekPunct("-")) {
      bool plus = Take().text == "+";
      int64_t right = 0;
      if (!ParseUnary(&right)) return false;
      *value = plus ? *value + right : *value - right;
      if (*value > 0xFFFFFFFFLL || *value < -0xFFFFFFFFLL) return Fail(Peek(), "value out of range");
    }
    return true;
  }

  bool ParseUnary(int64_t* value) {
    if (PeekPunct("-")) {
      Take();
      if (!ParseUnary(value)) return false;
      *value = -*value;
      return true;
    }
    if (PeekPunct("~") || PeekWord("NOT")) {
      Take();
      if (!ParseUnary(value)) return false;
      *value = ~*value & 0xFFFFFFFFLL;
      return true;
    }
    return ParsePrimary(value);
  }

  bool ParsePrimary(int64_t* value) {
    Token token = Take();
    switch (token.kind) {
      case TokenKind::kNumber:
        *value = token.value;
        return true;
      case TokenKind::kName: {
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
  bool ParseStyle(uint32_t defaults, uint32_t* style) {
    int64_t set = defaults;
    int64_t cleared = 0;
    while (true) {
      bool negate = false;
      if (PeekWord("NOT")) {
        Take();
        negate = true;
      }
      int64_t term = 0;
      if (!ParseAnd(&term)) return false;
      (negate ? cleared : set) |= term;
      if (!PeekPunct("|")) break;
      Take();
    }
    *style = static_cast<uint32_t>((set & ~cleared) & 0xFFFFFFFFLL);
    return true;
  }

  bool ParseRanged(int64_t low, int64_t high, const char* what, int64_t* value) {
    Token at = Peek();
    if (!ParseExpr(value)) return false;
    if (*value < low || *value > high) return Fail(at, std::string(what) + " " + std::to_string(*value) + " out of range");
    return true;
  }

  bool ParseId(uint16_t* id) {
    int64_t value = 0;
    if (!ParseRanged(-32768, 65535, "identifier", &value)) return false;
    *id = static_cast<uint16_t>(value & 0xFFFF);
    return true;
  }

  bool ParseCoordinate(int16_t* coordinate) {
    int64_t value = 0;
    if (!ParseRanged(-32768, 32767, "coordinate", &value)) return false;
    *coordinate = static_cast<int16_t>(value);
    return true;
  }

  // x, y, cx, cy with the commas between them.
  bool ParseRect(int16_t* x, int16_t* y, int16_t* cx, int16_t* cy) {
    return ParseCoordinate(x) && Expect(",") && ParseCoordinate(y) && Expect(",") && ParseCoordinate(cx) &&
           Expect(",") && ParseCoordinate(cy);
  }

  // A resource name: a word as written, or "#n" for a number or a defined name.
  bool ParseName(std::string* name) {
    Token token = Take();
    if (token.kind == TokenKind::kString) {
      *name = token.text;
      return true;
    }
    if (token.kind == TokenKind::kNumber) {
      if (token.value > 0xFFFF) return Fail(token, "resource number " + token.text + " out of range");
      *name = "#" + std::to_string(token.value);
      return true;
    }
    if (token.kind == TokenKind::kName) {
      auto defined = defines_.find(token.text);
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

  // ---- Statements ----

  bool ParseStatements() {
    while (true) {
      const Token& token = Peek();
      if (!error_.empty()) return false;
      if (token.kind == TokenKind::kEnd) return true;
      bool ok;
      if (PeekWord("STRINGTABLE")) {
        ok = ParseStringTable();
      } else {
        Token at = Peek();
        std::string name;
        if (!ParseName(&name)) return false;
        Token type = Take();
        if (type.kind != TokenKind::kName) return Fail(type, "expected a resource type after " + Describe(at) + " but found " + Describe(type));
        if (SameWord(type.text, "MENU")) {
          ok = ParseMenu(at, name);
        } else if (SameWord(type.text, "ACCELERATORS")) {
          ok = ParseAccelerators(at, name);
        } else if (SameWord(type.text, "DIALOG")) {
          ok = ParseDialog(at, name);
        } else if (SameWord(type.text, "ICON")) {
          ok = ParseIcon(at, name);
        } else {
          return Fail(type, "unknown resource type " + type.text);
        }
      }
      if (!ok) return false;
    }
  }

  // Names of one kind of resource, in lower case, as they are compared.
  using NameSet = std::set<std::string>;

  static std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
  }

  bool CheckUnique(NameSet& names, const std::string& name, const Token& at, const char* what) {
    if (names.size() >= kMaxCount) return Fail(at, std::string("too many resources of the kind ") + what);
    if (!names.insert(Folded(name)).second) return Fail(at, std::string("duplicate ") + what + " \"" + name + "\"");
    return true;
  }

  bool ParseMenu(const Token& at, const std::string& name) {
    if (!CheckUnique(menu_names_, name, at, "menu")) return false;
    SkipMemoryOptions();
    Menu menu;
    menu.name = name;
    if (!ParseMenuItems(&menu.items, 0)) return false;
    script_->menus.push_back(std::move(menu));
    return true;
  }

  bool ParseMenuItems(std::vector<MenuItem>* items, int depth) {
    if (depth > kMaxMenuDepth) return Fail(Peek(), "popups nested too deeply");
    if (!ExpectBegin("menu")) return false;
    while (!AtEnd()) {
      if (EndOfFileIn("menu")) return false;
      MenuItem item;
      if (PeekWord("MENUITEM")) {
        Take();
        if (PeekWord("SEPARATOR")) {
          Take();
          item.flags = res::kMenuSeparator;
        } else {
          if (!ExpectString("menu item text", &item.text) || !Expect(",") || !ParseId(&item.id)) return false;
          if (!ParseMenuOptions(&item.flags)) return false;
        }
      } else if (PeekWord("POPUP")) {
        Take();
        if (!ExpectString("popup text", &item.text) || !ParseMenuOptions(&item.flags)) return false;
        item.flags |= res::kMenuPopup;
        if (!ParseMenuItems(&item.children, depth + 1)) return false;
      } else {
        return Fail(Peek(), "expected MENUITEM or POPUP but found " + Describe(Peek()));
      }
      if (items->size() >= kMaxCount) return Fail(Peek(), "too many menu items");
      items->push_back(std::move(item));
    }
    Take();
    return true;
  }

  bool ParseMenuOptions(uint16_t* flags) {
    static const struct {
      const char* word;
      uint16_t flag;
    } kOptions[] = {{"GRAYED", res::kMenuGrayed}, {"INACTIVE", res::kMenuDisabled}, {"CHECKED", res::kMenuChecked},
                    {"HELP", res::kMenuHelp}, {"MENUBREAK", res::kMenuBreak}};
    while (true) {
      bool comma = PeekPunct(",");
      if (comma) Take();
      const Token& token = Peek();
      bool found = false;
      if (token.kind == TokenKind::kName) {
        for (const auto& option : kOptions) {
          if (SameWord(token.text, option.word)) {
            *flags |= option.flag;
            found = true;
            break;
          }
        }
      }
      if (found) {
        Take();
        continue;
      }
      if (comma) return Fail(token, "unknown menu option " + Describe(token));
      return true;
    }
  }

  bool ParseAccelerators(const Token& at, const std::string& name) {
    if (!CheckUnique(accelerator_names_, name, at, "accelerator table")) return false;
    SkipMemoryOptions();
    AcceleratorTable table;
    table.name = name;
    if (!ExpectBegin("accelerators")) return false;
    while (!AtEnd()) {
      if (EndOfFileIn("accelerators")) return false;
      Accelerator entry;
      if (!ParseAccelerator(&entry)) return false;
      if (table.entries.size() >= kMaxCount) return Fail(Peek(), "too many accelerators");
      table.entries.push_back(entry);
    }
    Take();
    script_->accelerators.push_back(std::move(table));
    return true;
  }

  bool ParseAccelerator(Accelerator* entry) {
    Token key_token = Peek();
    std::optional<std::string> key_text;
    int64_t key = 0;
    if (key_token.kind == TokenKind::kString) {
      key_text = Take().text;
    } else if (!ParseRanged(0, 65535, "key", &key)) {
      return false;
    }
    if (!Expect(",") || !ParseId(&entry->id)) return false;
    while (PeekPunct(",")) {
      Take();
      Token option = Take();
      static const struct {
        const char* word;
        uint8_t flag;
      } kOptions[] = {{"ASCII", 0}, {"VIRTKEY", res::kAccelVirtKey}, {"NOINVERT", res::kAccelNoInvert},
                      {"SHIFT", res::kAccelShift}, {"CONTROL", res::kAccelControl}, {"ALT", res::kAccelAlt}};
      bool found = false;
      for (const auto& known : kOptions) {
        if (option.kind == TokenKind::kName && SameWord(option.text, known.word)) {
          entry->flags |= known.flag;
          found = true;
        }
      }
      if (!found) return Fail(option, "unknown accelerator option " + Describe(option));
    }
    bool virtkey = (entry->flags & res::kAccelVirtKey) != 0;
    if (key_text) {
      const std::string& text = *key_text;
      if (text.size() == 2 && text[0] == '^' && !virtkey) {
        int letter = std::toupper(static_cast<unsigned char>(text[1]));
        if (letter < '@' || letter > '_') return Fail(key_token, "bad control key \"" + text + "\"");
        key = letter - '@';
      } else if (text.size() == 1) {
        unsigned char c = static_cast<unsigned char>(text[0]);
        key = virtkey ? std::toupper(c) : c;
      } else {
        return Fail(key_token, "bad accelerator key \"" + text + "\"");
      }
    }
    entry->key = static_cast<uint16_t>(key);
    return true;
  }

  bool ParseDialog(const Token& at, const std::string& name) {
    if (!CheckUnique(dialog_names_, name, at, "dialog")) return false;
    SkipMemoryOptions();
    Dialog dialog;
    dialog.name = name;
    if (!ParseRect(&dialog.x, &dialog.y, &dialog.cx, &dialog.cy)) return false;
    bool style_given = false;
    while (!PeekWord("BEGIN") && !PeekPunct("{")) {
      Token statement = Take();
      if (statement.kind == TokenKind::kName && SameWord(statement.text, "STYLE")) {
        if (!ParseStyle(0, &dialog.style)) return false;
        style_given = true;
      } else if (statement.kind == TokenKind::kName && SameWord(statement.text, "CAPTION")) {
        std::string caption;
        if (!ExpectString("caption", &caption)) return false;
        dialog.caption = caption;
      } else if (statement.kind == TokenKind::kName && SameWord(statement.text, "MENU")) {
        Token reference = Peek();
        std::string menu;
        if (!ParseName(&menu)) return false;
        dialog.menu = menu;
        references_.push_back({reference, true, menu});
      } else if (statement.kind == TokenKind::kName && SameWord(statement.text, "FONT")) {
        int64_t size = 0;
        std::string face;
        if (!ParseRanged(0, 255, "font size", &size) || !Expect(",") || !ExpectString("font name", &face)) return false;
        dialog.font = face;
      } else if (statement.kind == TokenKind::kEnd) {
        return Fail(statement, "missing BEGIN of dialog");
      } else {
        return Fail(statement, "unknown dialog statement " + Describe(statement));
      }
    }
    if (!style_given) dialog.style = kDialogDefault;
    if (dialog.caption) dialog.style |= kCaptionStyle;
    Take();
    while (!AtEnd()) {
      if (EndOfFileIn("dialog")) return false;
      Control control;
      if (!ParseControl(&control)) return false;
      if (dialog.controls.size() >= kMaxCount) return Fail(Peek(), "too many controls");
      dialog.controls.push_back(std::move(control));
    }
    Take();
    script_->dialogs.push_back(std::move(dialog));
    return true;
  }

  bool ParseControlText(std::string* text) {
    if (Peek().kind == TokenKind::kString) {
      *text = Take().text;
      return true;
    }
    return ParseName(text);  // an icon's name
  }

  static std::string CanonicalClass(const std::string& name) {
    for (const char* standard : kStandardClasses) {
      if (SameWord(name, standard)) return standard;
    }
    return name;
  }

  bool ParseControl(Control* control) {
    Token keyword = Take();
    if (keyword.kind != TokenKind::kName) return Fail(keyword, "expected a control but found " + Describe(keyword));
    if (SameWord(keyword.text, "CONTROL")) {
      if (!ParseControlText(&control->text) || !Expect(",") || !ParseId(&control->id) || !Expect(",")) return false;
      Token class_token = Take();
      if (class_token.kind != TokenKind::kString && class_token.kind != TokenKind::kName) {
        return Fail(class_token, "expected a control class but found " + Describe(class_token));
      }
      control->class_name = CanonicalClass(class_token.text);
      if (!Expect(",") || !ParseStyle(kChildVisible, &control->style) || !Expect(",")) return false;
      return ParseRect(&control->x, &control->y, &control->cx, &control->cy);
    }
    if (SameWord(keyword.text, "ICON")) {
      control->class_name = "STATIC";
      references_.push_back({Peek(), false, ""});
      if (!ParseControlText(&references_.back().name)) return false;
      control->text = references_.back().name;
      if (!Expect(",") || !ParseId(&control->id) || !Expect(",") ||
          !ParseCoordinate(&control->x) || !Expect(",") || !ParseCoordinate(&control->y)) {
        return false;
      }
      control->style = kChildVisible | 0x03;  // SS_ICON
      if (PeekPunct(",")) {
        Take();
        if (!ParseCoordinate(&control->cx) || !Expect(",") || !ParseCoordinate(&control->cy)) return false;
        if (PeekPunct(",")) {
          Take();
          if (!ParseStyle(control->style, &control->style)) return false;
        }
      }
      return true;
    }
    for (const ControlForm& form : kControlForms) {
      if (!SameWord(keyword.text, form.keyword)) continue;
      control->class_name = form.class_name;
      if (form.text_first && (!ExpectString("control text", &control->text) || !Expect(","))) return false;
      if (!ParseId(&control->id) || !Expect(",") || !ParseRect(&control->x, &control->y, &control->cx, &control->cy)) {
        return false;
      }
      control->style = form.style | kChildVisible;
      if (PeekPunct(",")) {
        Take();
        if (!ParseStyle(control->style, &control->style)) return false;
      }
      return true;
    }
    return Fail(keyword, "unknown control " + keyword.text);
  }

  bool ParseStringTable() {
    Take();
    SkipMemoryOptions();
    if (!ExpectBegin("string table")) return false;
    while (!AtEnd()) {
      if (EndOfFileIn("string table")) return false;
      Token at = Peek();
      StringEntry entry;
      int64_t id = 0;
      if (!ParseRanged(0, 65535, "string id", &id)) return false;
      entry.id = static_cast<uint16_t>(id);
      if (PeekPunct(",")) Take();
      if (!ExpectString("string", &entry.text)) return false;
      if (string_ids_.count(entry.id) != 0) return Fail(at, "duplicate string id " + std::to_string(id));
      if (string_ids_.size() >= kMaxCount) return Fail(at, "too many strings");
      string_ids_.insert(entry.id);
      script_->strings.push_back(std::move(entry));
    }
    Take();
    return true;
  }

  bool ParseIcon(const Token& at, const std::string& name) {
    if (!CheckUnique(icon_names_, name, at, "icon")) return false;
    SkipMemoryOptions();
    Icon icon;
    icon.name = name;
    if (!ExpectString("icon glyph", &icon.glyph)) return false;
    script_->icons.push_back(std::move(icon));
    return true;
  }

  ParseOptions options_;
  Script* script_;
  std::vector<std::unique_ptr<Source>> sources_;
  std::optional<Token> peeked_;
  std::string error_;
  std::map<std::string, std::optional<int64_t>> defines_;
  std::vector<Reference> references_;
  NameSet menu_names_, accelerator_names_, dialog_names_, icon_names_;
  std::set<uint16_t> string_ids_;
  std::string last_file_;
  int last_line_ = 1;
  // While a #define's value is evaluated, tokens come from here instead of the files.
  const std::vector<Token>* replay_ = nullptr;
  size_t replay_pos_ = 0;
  Token replay_end_;
};

}  // namespace

bool ParseScript(const std::string& path, const ParseOptions& options, Script* script, std::string* error) {
  *script = Script();
  Parser parser(options, script);
  if (parser.Run(path, error)) return true;
  *script = Script();
  return false;
}

}  // namespace rc
