/*
 * Runs the whole parser, from file reading to reference checks, on scripts held in memory. The
 * Parse helper serves the main script and its includes from strings through the read_file hook, so
 * these tests need no disk. Most tests are tables of cases: malformed scripts are compared with
 * the exact error text, and good ones with the fields of the resulting Script. The rest cover
 * include lookup, escapes, nesting depth and count limits.
 */
#include "tools/rc/rc_parser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/kernel/resource_types.h"

namespace {

// Parses `text` as the file "t.rc"; `files` are further files the script may include.
bool Parse(const std::string& text, rc::Script* script, std::string* error,
           const std::map<std::string, std::string>& files = {}) {
  rc::ParseOptions options;
  // With this folder, an include of "more.rc" from t.rc is tried as "more.rc" first and then as
  // "inc/more.rc".
  options.include_dirs = {"inc"};
  // Capturing by reference works because the reader is used only during the ParseScript call
  // below, while text and files are still alive.
  options.read_file = [&](const std::string& path, std::string* content) {
    if (path == "t.rc") {
      *content = text;
      return true;
    }
    // The path must match a key exactly, folder included. A miss returns false, which the include
    // search takes as a reason to try its next candidate.
    auto found = files.find(path);
    if (found == files.end()) return false;
    *content = found->second;
    return true;
  };
  return rc::ParseScript("t.rc", options, script, error);
}

// One malformed script and the complete message it must give, with file and line.
struct BadCase {
  const char* script;
  const char* message;
};

TEST(RcParser, BadScriptsGiveFileLineAndMessage) {
  const BadCase cases[] = {
      {"M MENU\nBEGIN\n MENUITEM \"a\" 5\nEND", "t.rc:3: expected ',' but found 5"},
      {"M MENU\nBEGIN\n MENUITEM \"a\", 5\n", "t.rc:4: missing END of menu"},
      {"M MENU\nBEGIN\n ITEM \"a\", 5\nEND", "t.rc:3: expected MENUITEM or POPUP but found ITEM"},
      {"M MENU\nBEGIN\n MENUITEM \"a\", 5, GREYED\nEND", "t.rc:3: unknown menu option GREYED"},
      {"M MENU BEGIN MENUITEM \"a\", NOPE END", "t.rc:1: unknown name NOPE"},
      {"M MENU BEGIN MENUITEM \"a\", 70000 END", "t.rc:1: identifier 70000 out of range"},
      {"M MENU\nBEGIN\nEND\nm MENU\nBEGIN\nEND", "t.rc:4: duplicate menu \"m\""},
      {"M MENU\n MENUITEM", "t.rc:2: expected BEGIN of menu but found MENUITEM"},
      {"A ACCELERATORS\nBEGIN\n \"^CC\", 5\nEND", "t.rc:3: bad accelerator key \"^CC\""},
      {"A ACCELERATORS\nBEGIN\n \"^1\", 5\nEND", "t.rc:3: bad control key \"^1\""},
      {"A ACCELERATORS\nBEGIN\n VK_F1, 5, VIRTUAL\nEND", "t.rc:3: unknown accelerator option VIRTUAL"},
      {"D DIALOG 0, 0, 10\nBEGIN\nEND", "t.rc:2: expected ',' but found BEGIN"},
      {"D DIALOG 0, 0, 10, 40000\nBEGIN\nEND", "t.rc:1: coordinate 40000 out of range"},
      {"D DIALOG 0, 0, 10, 10\nTITLE \"x\"\nBEGIN\nEND", "t.rc:2: unknown dialog statement TITLE"},
      {"D DIALOG 0, 0, 10, 10\nCAPTION x\nBEGIN\nEND", "t.rc:2: expected caption in quotes but found x"},
      {"D DIALOG 0, 0, 10, 10\nBEGIN\n BUTTON \"x\", 1, 0, 0, 4, 4\nEND", "t.rc:3: unknown control BUTTON"},
      {"D DIALOG 0, 0, 10, 10\nBEGIN\n EDITTEXT 1, 0, 0, 4\nEND", "t.rc:4: expected ',' but found END"},
      {"D DIALOG 0, 0, 10, 10\nBEGIN\n LTEXT 5, 1, 0, 0, 4, 4\nEND",
       "t.rc:3: expected control text in quotes but found 5"},
      {"D DIALOG 0, 0, 10, 10\nBEGIN\n CONTROL \"x\", 1, 7, 0, 0, 0, 4, 4\nEND",
       "t.rc:3: expected a control class but found 7"},
      {"D DIALOG 0, 0, 10, 10\nBEGIN\n", "t.rc:3: missing END of dialog"},
      {"D DIALOG 0, 0, 10, 10\n", "t.rc:2: missing BEGIN of dialog"},
      {"STRINGTABLE\nBEGIN\n 1, \"a\"\n 1, \"b\"\nEND", "t.rc:4: duplicate string id 1"},
      {"STRINGTABLE\nBEGIN\n 1, \"a\n\"\nEND", "t.rc:3: unterminated string"},
      {"STRINGTABLE\nBEGIN\n 1, \"a\\q\"\nEND", "t.rc:3: unknown escape \\q"},
      {"STRINGTABLE\nBEGIN\n 1, \"a\\0\"\nEND", "t.rc:3: NUL byte in string"},
      {"STRINGTABLE\nBEGIN\n 1, \"\\777\"\nEND", "t.rc:3: octal escape above \\377"},
      {"STRINGTABLE\nBEGIN\n 1, \"a\"", "t.rc:3: missing END of string table"},
      {"X BITMAP \"a.bmp\"", "t.rc:1: unknown resource type BITMAP"},
      {"X", "t.rc:1: expected a resource type after X but found end of file"},
      {"I ICON 5", "t.rc:1: expected icon glyph in quotes but found 5"},
      {"/* never closed\n\n", "t.rc:1: unterminated comment"},
      {"M MENU\nBEGIN\n MENUITEM \"a\", 1 @\nEND", "t.rc:3: unexpected character '@'"},
      {"M MENU\nBEGIN\n MENUITEM \"a\", 1 \x01\nEND", "t.rc:3: unexpected byte 0x01"},
      {"M MENU BEGIN MENUITEM \"a\", 12ab END", "t.rc:1: bad number '12a'"},
      {"M MENU BEGIN MENUITEM \"a\", 99999999999 END", "t.rc:1: number too large"},
      {"#include \"missing.h\"\n", "t.rc:1: cannot find include file \"missing.h\""},
      {"#include missing.h\n", "t.rc:1: expected a file name in quotes after #include"},
      {"#define\nX ICON \"a\"", "t.rc:1: expected a name after #define"},
      {"#define A 1 +\n", "t.rc:1: expected a number but found end of file"},
      {"#define A 1 2\n", "t.rc:1: unexpected 2 in #define A"},
      {"#define A\nM MENU BEGIN MENUITEM \"a\", A END", "t.rc:2: A has no value"},
      {"#if 1\n", "t.rc:1: unknown directive #if"},
      {"M MENU BEGIN # define X 1\nEND", "t.rc:1: '#' must begin a line"},
      {"D DIALOG 0, 0, 8, 8\nMENU Nope\nBEGIN\nEND", "t.rc:2: no menu \"Nope\""},
      {"D DIALOG 0, 0, 8, 8\nBEGIN\n ICON \"Gone\", 1, 0, 0\nEND", "t.rc:3: no icon \"Gone\""},
      {"#include \"bad.h\"\n", "bad.h:2: unknown name WS_NOPE"},
      {"#include \"self.h\"\n", "self.h:1: includes nested too deeply"},
  };
  const std::map<std::string, std::string> files = {
      {"bad.h", "#define GOOD 1\n#define BAD WS_NOPE\n"},
      {"self.h", "#include \"self.h\"\n"},
  };
  for (const BadCase& c : cases) {
    rc::Script script;
    std::string error;
    EXPECT_FALSE(Parse(c.script, &script, &error, files)) << c.script;
    EXPECT_EQ(error, c.message) << c.script;
    // Nothing parsed before the error may be left over. The case with the missing menu "Nope"
    // matters here, as its dialog was already stored when the reference check failed.
    EXPECT_TRUE(script.dialogs.empty() && script.menus.empty()) << c.script;
  }
}

// The identifier of a menu item serves as a window on the expression parser, so results are seen
// after reduction to 16 bits: -1 becomes 0xFFFF.
TEST(RcParser, ExpressionsAndDefines) {
  const struct {
    const char* expression;
    uint16_t id;
  } cases[] = {
      {"WM_USER+1", 0x401}, {"A|B", 0x3},         {"(A+B)*0", 0},   {"0x10 | 0X01", 0x11}, {"-1", 0xFFFF},
      {"~0 & 0xFF", 0xFF},  {"C - 1", 1},         {"VK_F12", 0x7B}, {"VK_NUMPAD7", 0x67},  {"10L", 10},
      {"IDCANCEL", 2},      {"ES_PASSWORD", 0x20},
  };
  for (const auto& c : cases) {
    // C is worked out when it is defined: 1 + 2 - 1 = 2, so the case "C - 1" gives 1.
    std::string text = "#define A 1\n#define B 2\n#define C A+B-1\nM MENU BEGIN MENUITEM \"x\", ";
    text += c.expression;
    text += " END";
    rc::Script script;
    std::string error;
    bool ok = Parse(text, &script, &error);
    // The case with '*' must fail, and the id in its row is not looked at.
    if (std::string(c.expression).find('*') != std::string::npos) {
      EXPECT_FALSE(ok);  // multiplication is not part of the language
      continue;
    }
    // An ASSERT, because after a failed parse the script is empty and indexing menus[0] would be
    // out of bounds.
    ASSERT_TRUE(ok) << c.expression << ": " << error;
    EXPECT_EQ(script.menus[0].items[0].id, c.id) << c.expression;
  }
}

// Fifty brackets must still parse, while 20000 brackets or unary operators must give an error.
// Both operators are tried because they recurse without any bracket.
TEST(RcParser, DeepNestingIsAnErrorNotACrash) {
  const struct {
    std::string expression;
    bool ok;
  } cases[] = {
      {std::string(50, '(') + "1" + std::string(50, ')'), true},
      {std::string(20000, '(') + "1" + std::string(20000, ')'), false},
      {std::string(20000, '-') + "1", false},
      {std::string(20000, '~') + "1", false},
  };
  for (const auto& c : cases) {
    rc::Script script;
    std::string error;
    bool ok = Parse("M MENU BEGIN MENUITEM \"x\", " + c.expression + " END", &script, &error);
    // The message prints the length, since the expression itself can be 40001 characters long.
    EXPECT_EQ(ok, c.ok) << c.expression.size();
    if (!c.ok) {
      EXPECT_NE(error.find("expression nested too deeply"), std::string::npos) << error;
    }
  }
}

// A bare word keeps its upper and lower case, and quoted text may hold spaces. The number 123
// becomes "#123", and IDD_ME, defined as 12, becomes "#12".
TEST(RcParser, NamesKeepTheirSpellingOrBecomeNumbers) {
  rc::Script script;
  std::string error;
  ASSERT_TRUE(Parse("#define IDD_ME 12\naboutBox ICON \"a\"\n123 ICON \"b\"\nIDD_ME ICON \"c\"\n\"Quoted name\" ICON \"d\"",
                    &script, &error))
      << error;
  // Stops the test on a wrong count, so that the indexing below stays within the vector.
  ASSERT_EQ(script.icons.size(), 4u);
  EXPECT_EQ(script.icons[0].name, "aboutBox");
  EXPECT_EQ(script.icons[1].name, "#123");
  EXPECT_EQ(script.icons[2].name, "#12");
  EXPECT_EQ(script.icons[3].name, "Quoted name");
}

// The script's style is combined with the defaults of the control. For CTEXT, NOT WS_GROUP takes
// 0x00020000 away and leaves 0x50000001. For EDITTEXT, ES_MULTILINE and WS_VSCROLL add 0x4 and
// 0x00200000 and give 0x50A10004. An empty class name marks the case that must fail.
TEST(RcParser, ControlStylesStartFromTheirDefaults) {
  const struct {
    const char* control;
    const char* class_name;
    uint32_t style;
  } cases[] = {
      {"LTEXT \"t\", 1, 0, 0, 4, 4", "STATIC", 0x50020000},
      {"RTEXT \"t\", 1, 0, 0, 4, 4", "STATIC", 0x50020002},
      {"CTEXT \"t\", 1, 0, 0, 4, 4, NOT WS_GROUP", "STATIC", 0x50000001},
      {"PUSHBUTTON \"t\", 1, 0, 0, 4, 4", "BUTTON", 0x50010000},
      {"DEFPUSHBUTTON \"t\", 1, 0, 0, 4, 4", "BUTTON", 0x50010001},
      {"CHECKBOX \"t\", 1, 0, 0, 4, 4", "BUTTON", 0x50010002},
      {"AUTOCHECKBOX \"t\", 1, 0, 0, 4, 4", "BUTTON", 0x50010003},
      {"RADIOBUTTON \"t\", 1, 0, 0, 4, 4, WS_GROUP", "BUTTON", 0x50020004},
      {"AUTORADIOBUTTON \"t\", 1, 0, 0, 4, 4", "BUTTON", 0x50000009},
      {"GROUPBOX \"t\", 1, 0, 0, 4, 4", "BUTTON", 0x50000007},
      {"EDITTEXT 1, 0, 0, 4, 4, ES_MULTILINE | WS_VSCROLL", "EDIT", 0x50A10004},
      {"LISTBOX 1, 0, 0, 4, 4, LBS_SORT | LBS_MULTIPLESEL", "LISTBOX", 0x5080000B},
      {"COMBOBOX 1, 0, 0, 4, 4, CBS_DROPDOWNLIST", "COMBOBOX", 0x50010003},
      {"SCROLLBAR 1, 0, 0, 4, 4, SBS_VERT", "SCROLLBAR", 0x50000001},
      {"ICON Mail, 1, 0, 0", "STATIC", 0x50000003},
      {"CONTROL \"t\", 1, Edit, ES_PASSWORD | NOT WS_VISIBLE, 0, 0, 4, 4", "EDIT", 0x40000020},
      {"CONTROL \"t\", 1, \"MyClass\", 0, 0, 0, 4, 4", "MyClass", 0x50000000},
      {"control \"t\", 1, \"button\", bs_pushbutton, 0, 0, 4, 4", "", 0},  // names are case-sensitive
  };
  for (const auto& c : cases) {
    std::string text = std::string("Mail ICON \"m\"\nD DIALOG 0, 0, 10, 10\nBEGIN\n") + c.control + "\nEND";
    rc::Script script;
    std::string error;
    bool ok = Parse(text, &script, &error);
    // The lower-case keyword "control" is accepted, but the constant bs_pushbutton is not, so the
    // error is about the constant.
    if (c.class_name[0] == '\0') {
      EXPECT_EQ(error, "t.rc:4: unknown name bs_pushbutton");
      continue;
    }
    ASSERT_TRUE(ok) << c.control << ": " << error;
    ASSERT_EQ(script.dialogs[0].controls.size(), 1u);
    EXPECT_EQ(script.dialogs[0].controls[0].class_name, c.class_name) << c.control;
    EXPECT_EQ(script.dialogs[0].controls[0].style, c.style) << c.control;
  }
}

// t.rc finds more.rc only through the include folder. more.rc then finds ids.h beside itself,
// because its own folder is "inc/". The ID defined two levels down is still known back in t.rc.
TEST(RcParser, IncludesAreFoundBesideTheScriptOrInIncludeDirsAndListed) {
  rc::Script script;
  std::string error;
  const std::map<std::string, std::string> files = {{"inc/ids.h", "#define ID 7 // seven\n"},
                                                    {"inc/more.rc", "#include \"ids.h\"\nX ICON \"x\"\n"}};
  ASSERT_TRUE(Parse("#include \"more.rc\"\nM MENU { MENUITEM \"a\", ID }", &script, &error, files)) << error;
  EXPECT_EQ(script.menus[0].items[0].id, 7);
  EXPECT_EQ(script.icons.size(), 1u);
  // Files are listed in the order they were opened, and a candidate path that could not be read,
  // such as "more.rc", is left out.
  EXPECT_EQ(script.files_read, (std::vector<std::string>{"t.rc", "inc/more.rc", "inc/ids.h"}));
}

TEST(RcParser, StringEscapes) {
  rc::Script script;
  std::string error;
  // Covers the backslash escapes, a doubled quote for one quote, hex 41 and octal 101 (both 'A'),
  // octal 010 (backspace) and a raw byte 0xE9 that must come through unchanged. The id is also
  // written without a comma after it.
  ASSERT_TRUE(Parse("STRINGTABLE { 1 \"a\\tb\\nc\\\\d\\\"e\"\"f\\x41g\\101h\\010\xE9\" }", &script, &error)) << error;
  EXPECT_EQ(script.strings[0].text, "a\tb\nc\\d\"e\"fAgAh\b\xE9");
}

TEST(RcParser, UnreadableScriptIsReported) {
  rc::ParseOptions options;
  options.read_file = [](const std::string&, std::string*) { return false; };
  rc::Script script;
  std::string error;
  EXPECT_FALSE(rc::ParseScript("gone.rc", options, &script, &error));
  // No token exists yet when the main file cannot be read, so this message has a file name but no
  // line.
  EXPECT_EQ(error, "gone.rc: cannot read the file");
}

}  // namespace

namespace {

// The bundle counts are 16-bit: a string table may hold 65535 strings, not every one of the
// 65536 identifiers.
TEST(RcParser, StringTableStopsAtTheBundleLimit) {
  std::string text = "STRINGTABLE\nBEGIN\n";
  for (int id = 0; id < 65536; ++id) text += std::to_string(id) + " \"s\"\n";
  text += "END\n";
  rc::Script script;
  std::string error;
  EXPECT_FALSE(Parse(text, &script, &error));
  EXPECT_EQ(error, "t.rc:65538: too many strings");
}

}  // namespace
