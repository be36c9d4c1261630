/*
 * Turns a token stream into a Script in two passes. The first loops over the statements, hands
 * menu, accelerator and dialog bodies to their own parsers and reads icons and string tables
 * itself, recording names and references on the way. The second looks up the recorded references,
 * which has to wait for the end because a dialog may name a menu or icon declared after it. The
 * first error stops the work and empties the result.
 */
#include "tools/rc/rc_parser.h"

#include <cctype>
#include <set>

#include "tools/rc/rc_statements.h"
#include "tools/rc/rc_token_stream.h"

namespace rc {
namespace {

// Names of one kind of resource, in lower case, as they are compared.
using NameSet = std::set<std::string>;

std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// The statement loop: each statement is `NAME TYPE ...` or STRINGTABLE.
class ScriptParser {
 public:
  ScriptParser(TokenStream& tokens, Script* script) : tokens_(tokens), script_(script) {}

  bool Run() { return ParseStatements() && CheckReferences(); }

 private:
  bool ParseStatements() {
    while (true) {
      // Peek comes before the failure test because fetching a token can itself record an error,
      // from a bad directive for instance.
      const Token& token = tokens_.Peek();
      if (tokens_.failed()) return false;
      if (token.kind == TokenKind::kEnd) return true;
      // Tested before ParseName because this statement has no name in front. A quoted
      // "STRINGTABLE" is a string token and still works as a resource name.
      if (tokens_.PeekWord("STRINGTABLE")) {
        if (!ParseStringTable()) return false;
        continue;
      }
      Token at = tokens_.Peek();
      std::string name;
      if (!tokens_.ParseName(&name)) return false;
      Token type = tokens_.Take();
      if (type.kind != TokenKind::kName) {
        return tokens_.Fail(type, "expected a resource type after " + Describe(at) + " but found " + Describe(type));
      }
      if (!ParseResource(at, type, name)) return false;
    }
  }

  bool ParseResource(const Token& at, const Token& type, const std::string& name) {
    if (SameWord(type.text, "MENU")) {
      Menu menu;
      menu.name = name;
      // The name is checked before the body is read, so a duplicate is reported at its own line.
      // Names are compared within one kind only: a menu and an icon may share one.
      if (!CheckUnique(menu_names_, name, at, "menu") || !ParseMenu(tokens_, &menu)) return false;
      script_->menus.push_back(std::move(menu));
    } else if (SameWord(type.text, "ACCELERATORS")) {
      AcceleratorTable table;
      table.name = name;
      if (!CheckUnique(accelerator_names_, name, at, "accelerator table") || !ParseAccelerators(tokens_, &table)) {
        return false;
      }
      script_->accelerators.push_back(std::move(table));
    } else if (SameWord(type.text, "DIALOG")) {
      Dialog dialog;
      dialog.name = name;
      if (!CheckUnique(dialog_names_, name, at, "dialog") || !ParseDialog(tokens_, &dialog, &references_)) return false;
      script_->dialogs.push_back(std::move(dialog));
    } else if (SameWord(type.text, "ICON")) {
      Icon icon;
      icon.name = name;
      if (!CheckUnique(icon_names_, name, at, "icon")) return false;
      tokens_.SkipMemoryOptions();
      if (!tokens_.ExpectString("icon glyph", &icon.glyph)) return false;
      script_->icons.push_back(std::move(icon));
    } else {
      return tokens_.Fail(type, "unknown resource type " + type.text);
    }
    return true;
  }

  // STRINGTABLE BEGIN id [,] "text" ... END
  bool ParseStringTable() {
    tokens_.Take();
    tokens_.SkipMemoryOptions();
    if (!tokens_.ExpectBegin("string table")) return false;
    while (!tokens_.AtEnd()) {
      if (tokens_.EndOfFileIn("string table")) return false;
      Token at = tokens_.Peek();
      StringEntry entry;
      int64_t id = 0;
      if (!tokens_.ParseRanged(0, 65535, "string id", &id)) return false;
      entry.id = static_cast<uint16_t>(id);
      if (tokens_.PeekPunct(",")) tokens_.Take();
      if (!tokens_.ExpectString("string", &entry.text)) return false;
      // The set spans all string tables of the script, so an id used in one table cannot return in
      // another. Duplicates are tested before the limit.
      if (string_ids_.count(entry.id) != 0) return tokens_.Fail(at, "duplicate string id " + std::to_string(id));
      if (string_ids_.size() >= kMaxCount) return tokens_.Fail(at, "too many strings");
      string_ids_.insert(entry.id);
      script_->strings.push_back(std::move(entry));
    }
    tokens_.Take();
    return true;
  }

  bool CheckUnique(NameSet& names, const std::string& name, const Token& at, const char* what) {
    if (names.size() >= kMaxCount) return tokens_.Fail(at, std::string("too many resources of the kind ") + what);
    // Folding makes "M" and "m" the same name, while the message shows the name as written.
    if (!names.insert(Folded(name)).second) return tokens_.Fail(at, std::string("duplicate ") + what + " \"" + name + "\"");
    return true;
  }

  bool CheckReferences() {
    for (const Reference& reference : references_) {
      const NameSet& names = reference.menu ? menu_names_ : icon_names_;
      if (names.count(Folded(reference.name)) == 0) {
        return tokens_.Fail(reference.at, std::string(reference.menu ? "no menu" : "no icon") + " \"" + reference.name + "\"");
      }
    }
    return true;
  }

  TokenStream& tokens_;
  Script* script_;
  std::vector<Reference> references_;
  NameSet menu_names_, accelerator_names_, dialog_names_, icon_names_;
  std::set<uint16_t> string_ids_;
};

}  // namespace

bool ParseScript(const std::string& path, const ParseOptions& options, Script* script, std::string* error) {
  *script = Script();
  // The stream appends file names directly to the result, so the script must be reset before this
  // and must outlive the stream.
  TokenStream tokens(options, &script->files_read);
  if (tokens.Open(path) && ScriptParser(tokens, script).Run()) return true;
  *error = tokens.error();
  *script = Script();
  // The reset above also drops files_read, so a failed parse leaves no list of files either.
  return false;
}

}  // namespace rc
