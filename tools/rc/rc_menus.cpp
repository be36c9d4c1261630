// MENU and ACCELERATORS statements.
#include <cctype>
#include <optional>

#include "platform/kernel/resource_types.h"
#include "tools/rc/rc_statements.h"

namespace rc {
namespace {

// The outermost item list is depth 0, so eight popups may sit inside one another and a ninth
// fails. This also bounds the recursion of ParseMenuItems.
constexpr int kMaxMenuDepth = 8;

// Options after an item's identifier or a popup's text, with or without commas between.
bool ParseMenuOptions(TokenStream& tokens, uint16_t* flags) {
  static const struct {
    const char* word;
    uint16_t flag;
  } kOptions[] = {{"GRAYED", res::kMenuGrayed}, {"INACTIVE", res::kMenuDisabled}, {"CHECKED", res::kMenuChecked},
                  {"HELP", res::kMenuHelp}, {"MENUBREAK", res::kMenuBreak}};
  // The first token that is not an option ends the list, but only if no comma came before it: "5,
  // GRAYED CHECKED" sets both flags, while "5," followed by MENUITEM is an error.
  while (true) {
    bool comma = tokens.PeekPunct(",");
    if (comma) tokens.Take();
    const Token& token = tokens.Peek();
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
      tokens.Take();
      continue;
    }
    if (comma) return tokens.Fail(token, "unknown menu option " + Describe(token));
    return true;
  }
}

// Reads BEGIN, the items and END, calling itself one level deeper for a popup's body. A failure at
// any level returns straight up through the callers.
bool ParseMenuItems(TokenStream& tokens, std::vector<MenuItem>* items, int depth) {
  if (depth > kMaxMenuDepth) return tokens.Fail(tokens.Peek(), "popups nested too deeply");
  if (!tokens.ExpectBegin("menu")) return false;
  while (!tokens.AtEnd()) {
    if (tokens.EndOfFileIn("menu")) return false;
    MenuItem item;
    if (tokens.PeekWord("MENUITEM")) {
      tokens.Take();
      if (tokens.PeekWord("SEPARATOR")) {
        tokens.Take();
        // A separator keeps the default empty text and id 0, and takes no options.
        item.flags = res::kMenuSeparator;
      } else if (!tokens.ExpectString("menu item text", &item.text) || !tokens.Expect(",") ||
                 !tokens.ParseId(&item.id) || !ParseMenuOptions(tokens, &item.flags)) {
        return false;
      }
    } else if (tokens.PeekWord("POPUP")) {
      tokens.Take();
      if (!tokens.ExpectString("popup text", &item.text) || !ParseMenuOptions(tokens, &item.flags)) return false;
      // Added with |= so that options already read, such as GRAYED, stay set. A popup has no
      // identifier in the script, so its id stays 0.
      item.flags |= res::kMenuPopup;
      if (!ParseMenuItems(tokens, &item.children, depth + 1)) return false;
    } else {
      return tokens.Fail(tokens.Peek(), "expected MENUITEM or POPUP but found " + Describe(tokens.Peek()));
    }
    // One list holds at most 65535 items; a popup's children are counted apart from the list the
    // popup is in.
    if (items->size() >= kMaxCount) return tokens.Fail(tokens.Peek(), "too many menu items");
    items->push_back(std::move(item));
  }
  tokens.Take();
  return true;
}

// One line: a key ("^C", "a" or a number), the command, then options.
bool ParseAccelerator(TokenStream& tokens, Accelerator* entry) {
  // Copied because the token is consumed before its text can be judged, and errors about the key
  // must still point here.
  Token key_token = tokens.Peek();
  std::optional<std::string> key_text;
  int64_t key = 0;
  if (key_token.kind == TokenKind::kString) {
    key_text = tokens.Take().text;
  } else if (!tokens.ParseRanged(0, 65535, "key", &key)) {
    return false;
  }
  if (!tokens.Expect(",") || !tokens.ParseId(&entry->id)) return false;
  static const struct {
    const char* word;
    uint8_t flag;
  } kOptions[] = {{"ASCII", 0}, {"VIRTKEY", res::kAccelVirtKey}, {"NOINVERT", res::kAccelNoInvert},
                  {"SHIFT", res::kAccelShift}, {"CONTROL", res::kAccelControl}, {"ALT", res::kAccelAlt}};
  // Unlike menu options, an option here needs its own comma. ASCII carries no bit, so it neither
  // sets nor clears anything.
  while (tokens.PeekPunct(",")) {
    tokens.Take();
    Token option = tokens.Take();
    bool found = false;
    for (const auto& known : kOptions) {
      if (option.kind == TokenKind::kName && SameWord(option.text, known.word)) {
        entry->flags |= known.flag;
        found = true;
      }
    }
    if (!found) return tokens.Fail(option, "unknown accelerator option " + Describe(option));
  }
  // Worked out only after the options, because VIRTKEY comes later in the line than the key text
  // yet decides how that text is read.
  bool virtkey = (entry->flags & res::kAccelVirtKey) != 0;
  if (key_text) {
    const std::string& text = *key_text;
    // "^C" and "^c" both give 'C' - '@' = 67 - 64 = 3. "^1" fails because '1' (49) lies below '@'.
    // With VIRTKEY the caret form drops to the error branch.
    if (text.size() == 2 && text[0] == '^' && !virtkey) {
      int letter = std::toupper(static_cast<unsigned char>(text[1]));
      if (letter < '@' || letter > '_') return tokens.Fail(key_token, "bad control key \"" + text + "\"");
      key = letter - '@';
    } else if (text.size() == 1) {
      // Through unsigned char a byte such as 0xE9 becomes 233 and not a negative number. "a" gives
      // 97 as a character and 65 with VIRTKEY.
      unsigned char c = static_cast<unsigned char>(text[0]);
      key = virtkey ? std::toupper(c) : c;
    } else {
      return tokens.Fail(key_token, "bad accelerator key \"" + text + "\"");
    }
  }
  entry->key = static_cast<uint16_t>(key);
  return true;
}

}  // namespace

bool ParseMenu(TokenStream& tokens, Menu* menu) {
  tokens.SkipMemoryOptions();
  return ParseMenuItems(tokens, &menu->items, 0);
}

bool ParseAccelerators(TokenStream& tokens, AcceleratorTable* table) {
  tokens.SkipMemoryOptions();
  if (!tokens.ExpectBegin("accelerators")) return false;
  while (!tokens.AtEnd()) {
    if (tokens.EndOfFileIn("accelerators")) return false;
    Accelerator entry;
    if (!ParseAccelerator(tokens, &entry)) return false;
    if (table->entries.size() >= kMaxCount) return tokens.Fail(tokens.Peek(), "too many accelerators");
    table->entries.push_back(entry);
  }
  tokens.Take();
  return true;
}

}  // namespace rc
