// DIALOG statements: the header, the dialog statements and the controls.
#include "tools/rc/rc_statements.h"

namespace rc {
namespace {

// The starting style of a control in all three forms: generic, icon and short.
constexpr uint32_t kChildVisible = 0x40000000 | 0x10000000;                // WS_CHILD | WS_VISIBLE
// Used only for a dialog without a STYLE statement.
constexpr uint32_t kDialogDefault = 0x80000000 | 0x00800000 | 0x00080000;  // WS_POPUP | WS_BORDER | WS_SYSMENU
constexpr uint32_t kCaptionStyle = 0x00C00000;                             // WS_CAPTION
constexpr uint32_t kGroup = 0x00020000;                                    // WS_GROUP
constexpr uint32_t kTabStop = 0x00010000;                                  // WS_TABSTOP
constexpr uint32_t kBorder = 0x00800000;                                   // WS_BORDER
constexpr uint32_t kIconStyle = 0x03;                                      // SS_ICON

// The short control statements: their class and default style.
struct ControlForm {
  const char* keyword;
  const char* class_name;
  uint32_t style;
  bool text_first;  // "text", id, ... rather than id, ...
};

// kChildVisible is left out of the table because ParseControl adds it: DEFPUSHBUTTON ends as 0x01
// + 0x00010000 + 0x50000000 = 0x50010001. Radio buttons, group boxes and list boxes get no tab
// stop unless the script asks for one.
const ControlForm kControlForms[] = {
    {"LTEXT", "STATIC", 0x00 | kGroup, true},           {"RTEXT", "STATIC", 0x02 | kGroup, true},
    {"CTEXT", "STATIC", 0x01 | kGroup, true},           {"PUSHBUTTON", "BUTTON", 0x00 | kTabStop, true},
    {"DEFPUSHBUTTON", "BUTTON", 0x01 | kTabStop, true}, {"CHECKBOX", "BUTTON", 0x02 | kTabStop, true},
    {"AUTOCHECKBOX", "BUTTON", 0x03 | kTabStop, true},  {"RADIOBUTTON", "BUTTON", 0x04, true},
    {"AUTORADIOBUTTON", "BUTTON", 0x09, true},          {"GROUPBOX", "BUTTON", 0x07, true},
    {"EDITTEXT", "EDIT", 0x0000 | kBorder | kTabStop, false},
    {"LISTBOX", "LISTBOX", 0x0001 | kBorder, false},
    {"COMBOBOX", "COMBOBOX", 0x0001 | kTabStop, false},
    {"SCROLLBAR", "SCROLLBAR", 0x00, false},
};

const char* const kStandardClasses[] = {"BUTTON", "EDIT", "LISTBOX", "STATIC", "SCROLLBAR", "COMBOBOX"};

// A standard class comes back in the table's spelling, so generic and short controls name it
// alike. Another name passes through as written and keeps its case.
std::string CanonicalClass(const std::string& name) {
  for (const char* standard : kStandardClasses) {
    if (SameWord(name, standard)) return standard;
  }
  return name;
}

// A control's text: a string, or for an icon also its name as a word or number.
bool ParseControlText(TokenStream& tokens, std::string* text) {
  if (tokens.Peek().kind == TokenKind::kString) {
    *text = tokens.Take().text;
    return true;
  }
  return tokens.ParseName(text);
}

// An optional ", style" after a short control statement, added to the control's style.
bool ParseOptionalStyle(TokenStream& tokens, uint32_t* style) {
  // Without a comma the statement is over and the default style stands.
  if (!tokens.PeekPunct(",")) return true;
  tokens.Take();
  return tokens.ParseStyle(*style, style);
}

// The form is text, id, class, style, rectangle. The style is required and builds on kChildVisible
// alone, so a tab stop, group or border that a short form would supply must be written out.
bool ParseGenericControl(TokenStream& tokens, Control* control) {
  // The class comes after the text and is not known yet, so the text is read in the wider form
  // that also allows a name or number.
  if (!ParseControlText(tokens, &control->text) || !tokens.Expect(",") || !tokens.ParseId(&control->id) ||
      !tokens.Expect(",")) {
    return false;
  }
  // The class may be quoted or a bare word; a number is refused.
  Token class_token = tokens.Take();
  if (class_token.kind != TokenKind::kString && class_token.kind != TokenKind::kName) {
    return tokens.Fail(class_token, "expected a control class but found " + Describe(class_token));
  }
  control->class_name = CanonicalClass(class_token.text);
  if (!tokens.Expect(",") || !tokens.ParseStyle(kChildVisible, &control->style) || !tokens.Expect(",")) return false;
  return tokens.ParseRect(&control->x, &control->y, &control->cx, &control->cy);
}

// ICON name, id, x, y [, cx, cy [, style]]
bool ParseIconControl(TokenStream& tokens, Control* control, std::vector<Reference>* references) {
  control->class_name = "STATIC";
  control->style = kChildVisible | kIconStyle;
  Reference reference;
  // The token is kept before ParseControlText consumes it, so the reference carries the place
  // where the name stands.
  reference.at = tokens.Peek();
  if (!ParseControlText(tokens, &control->text)) return false;
  reference.name = control->text;
  references->push_back(reference);
  if (!tokens.Expect(",") || !tokens.ParseId(&control->id) || !tokens.Expect(",") ||
      !tokens.ParseCoordinate(&control->x) || !tokens.Expect(",") || !tokens.ParseCoordinate(&control->y)) {
    return false;
  }
  // A statement may end after y; cx and cy then keep the values a new Control has.
  if (!tokens.PeekPunct(",")) return true;
  tokens.Take();
  // Once a comma follows y, both sizes are required. A style can come only after them, since a
  // single number there is read as cx.
  if (!tokens.ParseCoordinate(&control->cx) || !tokens.Expect(",") || !tokens.ParseCoordinate(&control->cy)) {
    return false;
  }
  return ParseOptionalStyle(tokens, &control->style);
}

// Takes one control, keyword first. CONTROL and ICON have layouts of their own and are handled
// before the table, which covers the forms that differ only in class, style and leading text.
bool ParseControl(TokenStream& tokens, Control* control, std::vector<Reference>* references) {
  Token keyword = tokens.Take();
  if (keyword.kind != TokenKind::kName) {
    return tokens.Fail(keyword, "expected a control but found " + Describe(keyword));
  }
  if (SameWord(keyword.text, "CONTROL")) return ParseGenericControl(tokens, control);
  if (SameWord(keyword.text, "ICON")) return ParseIconControl(tokens, control, references);
  for (const ControlForm& form : kControlForms) {
    if (!SameWord(keyword.text, form.keyword)) continue;
    control->class_name = form.class_name;
    control->style = form.style | kChildVisible;
    // Forms without a leading text, such as EDITTEXT, skip this part and go straight to the id.
    // Where a text is due it must be a quoted string, unlike the name of an ICON.
    if (form.text_first && (!tokens.ExpectString("control text", &control->text) || !tokens.Expect(","))) {
      return false;
    }
    if (!tokens.ParseId(&control->id) || !tokens.Expect(",") ||
        !tokens.ParseRect(&control->x, &control->y, &control->cx, &control->cy)) {
      return false;
    }
    return ParseOptionalStyle(tokens, &control->style);
  }
  return tokens.Fail(keyword, "unknown control " + keyword.text);
}

// STYLE, CAPTION, MENU and FONT between the header and BEGIN.
bool ParseDialogStatements(TokenStream& tokens, Dialog* dialog, std::vector<Reference>* references) {
  // A flag is needed because STYLE 0 is a valid choice that the value alone could not tell from a
  // missing STYLE.
  bool style_given = false;
  // Stops in front of BEGIN or { and leaves it for ParseDialog to take. The statements may come in
  // any order, and for a repeated one the later value stays.
  while (!tokens.PeekWord("BEGIN") && !tokens.PeekPunct("{")) {
    Token statement = tokens.Take();
    bool word = statement.kind == TokenKind::kName;
    if (word && SameWord(statement.text, "STYLE")) {
      if (!tokens.ParseStyle(0, &dialog->style)) return false;
      style_given = true;
    } else if (word && SameWord(statement.text, "CAPTION")) {
      std::string caption;
      if (!tokens.ExpectString("caption", &caption)) return false;
      dialog->caption = caption;
    } else if (word && SameWord(statement.text, "MENU")) {
      Reference reference;
      reference.at = tokens.Peek();
      // Marks the name as that of a menu; the references of icons leave this field at its default.
      reference.menu = true;
      if (!tokens.ParseName(&reference.name)) return false;
      dialog->menu = reference.name;
      references->push_back(reference);
    } else if (word && SameWord(statement.text, "FONT")) {
      int64_t size = 0;
      std::string face;
      // The size must be present and in range, but only the face name is kept in the dialog.
      if (!tokens.ParseRanged(0, 255, "font size", &size) || !tokens.Expect(",") ||
          !tokens.ExpectString("font name", &face)) {
        return false;
      }
      dialog->font = face;
    } else if (statement.kind == TokenKind::kEnd) {
      return tokens.Fail(statement, "missing BEGIN of dialog");
    } else {
      return tokens.Fail(statement, "unknown dialog statement " + Describe(statement));
    }
  }
  // The style is completed after the loop, since CAPTION may come before STYLE. A STYLE of
  // 0x80000080 with a caption becomes 0x80C00080.
  if (!style_given) dialog->style = kDialogDefault;
  if (dialog->caption) dialog->style |= kCaptionStyle;
  return true;
}

}  // namespace

// Starts after the DIALOG keyword and reads through the closing END. At the first fault it returns
// false, and the dialog and the references may then be partly filled.
bool ParseDialog(TokenStream& tokens, Dialog* dialog, std::vector<Reference>* references) {
  tokens.SkipMemoryOptions();
  if (!tokens.ParseRect(&dialog->x, &dialog->y, &dialog->cx, &dialog->cy)) return false;
  if (!ParseDialogStatements(tokens, dialog, references)) return false;
  tokens.Take();  // BEGIN
  while (!tokens.AtEnd()) {
    // Tested before a control is read, so a script that breaks off is reported as an unfinished
    // dialog.
    if (tokens.EndOfFileIn("dialog")) return false;
    Control control;
    if (!ParseControl(tokens, &control, references)) return false;
    // The limit is tested before the control is added, so the list never holds more than
    // kMaxCount. The surplus control is already parsed, and the error points at the token behind
    // it.
    if (dialog->controls.size() >= kMaxCount) return tokens.Fail(tokens.Peek(), "too many controls");
    dialog->controls.push_back(std::move(control));
  }
  tokens.Take();
  return true;
}

}  // namespace rc
