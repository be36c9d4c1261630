// The client's compiled resources hold every menu item, accelerator, template, control, icon
// and string the program's dialogs and windows look for, with the styles they depend on.
#include "resources/talvo_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/resources.h"

namespace {

// An arbitrary handle: it only has to be the same when the bundle is registered and when a
// resource is looked up.
constexpr HINSTANCE kInstance = 0x77;

// The style bits are written out as numbers, so the compiled templates are compared with fixed
// values and not with the macros they may have been built from.
constexpr uint32_t kVisible = 0x10000000;   // WS_VISIBLE
constexpr uint32_t kTabStop = 0x00010000;   // WS_TABSTOP
constexpr uint32_t kVScroll = 0x00200000;   // WS_VSCROLL
constexpr uint32_t kSysMenu = 0x00080000;   // WS_SYSMENU
// The low style bits mean different things for each control class. The value 2 is the sort bit of
// a list box but the check box kind of a button, and 1 is both LBS_NOTIFY and the default button
// kind. A bit below can therefore only be tested on a control whose class is known.
constexpr uint32_t kSorted = 0x0002;        // LBS_SORT
constexpr uint32_t kMultiSel = 0x0008;      // LBS_MULTIPLESEL
constexpr uint32_t kNotify = 0x0001;        // LBS_NOTIFY
constexpr uint32_t kPassword = 0x0020;      // ES_PASSWORD
constexpr uint32_t kMultiLine = 0x0004;     // ES_MULTILINE

// Button kinds (the low four style bits of a button).
constexpr int kPush = 0, kDefault = 1, kCheck = 2, kAutoCheck = 3, kAutoRadio = 9;
// Zero is taken by the plain push button, so "do not check" needs a value that the four masked
// bits, 0 to 15, can never give.
constexpr int kAny = -1;

// One control a template must hold. The defaults let a row stop early: {2610, "EDIT"} asks only
// that an edit field with that id exists, while {2600, "LISTBOX", nullptr, kAny, kNotify, kSorted}
// also wants bit 1 set and bit 2 clear. With bits or absent left at 0 the matching check passes
// for any style.
struct ControlSpec {
  uint16_t id;
  const char* class_name;
  const char* text = nullptr;  // checked when given
  int kind = kAny;             // button kind, when given
  uint32_t bits = 0;           // style bits that must be set
  uint32_t absent = 0;         // style bits that must be clear
};

// What one dialog template must look like. The modeless flag has no "do not check" value: it is
// compared with the template's visible bit in both directions.
struct TemplateSpec {
  const char* name;
  const char* caption;  // checked when given
  bool modeless;
  std::vector<ControlSpec> controls;
};

// Matches the id and the class together, so a control with the right id but another class counts
// as missing. The class name is compared with case. The result points into the compiled bundle and
// is not to be freed; null means no match.
const res::DialogControl* FindControl(const res::Dialog* dialog, uint16_t id, const char* class_name) {
  for (uint16_t i = 0; i < dialog->count; ++i) {
    const res::DialogControl& control = dialog->controls[i];
    if (control.id == id && std::strcmp(control.class_name, class_name) == 0) return &control;
  }
  return nullptr;
}

// Registers the client's bundle before each test. The tests reach it by name through the handle,
// or directly through TalvoResources() where they need counts or walk over every dialog.
class ClientResources : public ::testing::Test {
 protected:
  void SetUp() override { platform::RegisterResources(kInstance, TalvoResources()); }
};

// The table that the template test works through, one row for each dialog. Control ids are unique
// only within a dialog: 4200 is an edit field in extractas and a list box in EVENTLOG, and button
// 2 is "&Cancel" in most dialogs but "&Ok" in VIEWITEM and MAILALERT. A row may leave out
// controls, since the number of controls is not compared, but a template without a row makes the
// test fail.
const std::vector<TemplateSpec>& Templates() {
  // Bits are listed where a dialog's behavior hangs on them. In CHANGEPASSWORD field 4500 must
  // show its text and 4510 must hide it. A list with kSorted in the last place must keep the order
  // its program gives it, as in edittheirs, while edityours must be sorted. A kAutoCheck box
  // toggles itself when clicked; a kCheck box, as the priority and class boxes of sortmail,
  // changes only when the dialog code sets it, so the two kinds cannot be swapped without changing
  // that code.
  static const std::vector<TemplateSpec> templates = {
      {"aboutbox", nullptr, false, {{1510, "STATIC"}, {1, "BUTTON", "&Ok", kDefault}}},
      {"SAVEMACROAS", nullptr, false,
       {{2410, "STATIC"}, {2400, "EDIT", nullptr, kAny, kTabStop}, {1, "BUTTON", nullptr, kDefault}, {2, "BUTTON"}}},
      {"CHANGEPASSWORD", nullptr, false,
       {{4500, "EDIT", nullptr, kAny, 0, kPassword}, {4510, "EDIT", nullptr, kAny, kPassword},
        {1, "BUTTON", "&OK", kDefault}, {2, "BUTTON", "&Cancel"}}},
      {"ENTERPASSWORD", nullptr, false,
       {{4520, "EDIT", nullptr, kAny, kPassword}, {4530, "EDIT", nullptr, kAny, kPassword},
        {1, "BUTTON", "&OK", kDefault}, {2, "BUTTON", "&Cancel"}}},
      {"GETMAILBOX", nullptr, false,
       {{2610, "EDIT"}, {2600, "LISTBOX", nullptr, kAny, kNotify, kSorted}, {1, "BUTTON", "&Open", kDefault},
        {2, "BUTTON", "&Cancel"}}},
      {"VIEWITEM", "View Mailbox Message", false,
       {{1005, "EDIT", nullptr, kAny, kMultiLine | kVScroll}, {1020, "BUTTON", "&Reply"},
        {1030, "BUTTON", "&Forward"}, {2, "BUTTON", "&Ok"}}},
      {"sortmail", nullptr, true,
       {{2700, "EDIT"}, {2730, "EDIT"}, {2710, "EDIT"}, {2720, "EDIT"},
        {2740, "BUTTON", "Ne&w", kAutoCheck}, {2750, "BUTTON", "&Attachments", kAutoCheck},
        {2770, "BUTTON", "Secur&ity", kAutoCheck}, {2790, "BUTTON", "&CC", kAutoCheck},
        {2760, "BUTTON", "P&riority", kCheck}, {2800, "BUTTON", "&First class", kCheck},
        {2810, "BUTTON", "Sec&ond class", kCheck}, {2820, "BUTTON", "&Third class", kCheck},
        {1, "BUTTON", "&OK", kDefault}, {2, "BUTTON", "Cance&l"}}},
      {"extract", nullptr, true,
       {{4110, "EDIT"}, {4100, "LISTBOX", nullptr, kAny, kNotify, kSorted}, {1, "BUTTON", "&Save", kDefault},
        {2, "BUTTON", "&Cancel"}}},
      {"extractas", nullptr, true, {{4200, "EDIT"}, {1, "BUTTON", "&Ok", kDefault}, {2, "BUTTON", "&Cancel"}}},
      {"edityours", nullptr, true,
       {{1610, "EDIT"}, {1600, "LISTBOX", nullptr, kAny, kNotify | kSorted}, {1620, "BUTTON", "&Add", kDefault},
        {1630, "BUTTON", "&Delete"}, {1640, "BUTTON", "&Rename"}, {1650, "BUTTON", "&Password"},
        {1660, "BUTTON", "&Ok"}}},
      {"edittheirs", nullptr, true,
       {{1610, "EDIT"}, {1600, "LISTBOX", nullptr, kAny, kNotify, kSorted}, {1620, "BUTTON", "&Add", kDefault},
        {1630, "BUTTON", "&Delete"}, {1640, "BUTTON", "R&ename"}, {1650, "BUTTON", "&Route"},
        {1660, "BUTTON", "&Ok"}}},
      {"editgroup", nullptr, true,
       {{1610, "EDIT"}, {1600, "LISTBOX", nullptr, kAny, kNotify, kSorted}, {1620, "BUTTON", "&Add", kDefault},
        {1630, "BUTTON", "&Delete"}, {1640, "BUTTON", "&Rename"}, {1650, "BUTTON", "&Edit"},
        {1660, "BUTTON", "&Ok"}}},
      {"newname", nullptr, true, {{1700, "EDIT"}, {1, "BUTTON", "&Ok", kDefault}, {2, "BUTTON", "&Cancel"}}},
      {"extraname", nullptr, true,
       {{2120, "STATIC"}, {2100, "EDIT", nullptr, kAny, kPassword}, {1, "BUTTON", "&Ok", kDefault},
        {2, "BUTTON", "&Cancel"}}},
      {"getroute", nullptr, true, {{2130, "EDIT"}, {1, "BUTTON", "&Ok", kDefault}, {2, "BUTTON", "&Cancel"}}},
      {"GROUPCHANGE", "Pick a name", false,
       {{1800, "EDIT"}, {1810, "LISTBOX", nullptr, kAny, kNotify | kSorted}, {1620, "BUTTON", "&Add"},
        {1820, "LISTBOX", nullptr, kAny, kNotify | kSorted}, {1630, "BUTTON", "&Delete"},
        {1830, "BUTTON", "&Route"}, {1660, "BUTTON", "&Ok"}, {1840, "STATIC"}}},
      {"freename", nullptr, true,
       {{2000, "BUTTON", "&Logins", kAutoCheck}, {2010, "BUTTON", "&Address book", kAutoCheck},
        {2020, "BUTTON", "&Mailing lists", kAutoCheck}, {1, "BUTTON", nullptr, kDefault}, {2, "BUTTON"}}},
      {"savenameas", nullptr, true,
       {{2200, "BUTTON", "&Logins", kAutoRadio}, {2210, "BUTTON", "&Address book", kAutoRadio},
        {2220, "BUTTON", "&Mailing lists", kAutoRadio}, {2230, "EDIT"}, {1, "BUTTON", nullptr, kDefault},
        {2, "BUTTON"}}},
      {"prnname", nullptr, true,
       {{4400, "BUTTON", "&Logins", kAutoCheck}, {4410, "BUTTON", "&Address Book", kAutoCheck},
        {4420, "BUTTON", "&Mailing Lists", kAutoCheck}, {4430, "BUTTON", "&Public Address Book", kAutoCheck},
        {4440, "BUTTON", "P&ublic Mailing Lists", kAutoCheck}, {1, "BUTTON", nullptr, kDefault}, {2, "BUTTON"}}},
      {"OPENNAME", nullptr, false,
       {{1900, "EDIT"}, {1910, "LISTBOX", nullptr, kAny, kNotify | kSorted}, {1920, "STATIC"},
        {1, "BUTTON", nullptr, kDefault}, {2, "BUTTON"}}},
      {"QUITSAVE", nullptr, false,
       {{3300, "BUTTON", "&Logins", kAutoCheck}, {3310, "BUTTON", "&Address book", kAutoCheck},
        {3320, "BUTTON", "&Mailing lists", kAutoCheck}, {1, "BUTTON", "&Save", kDefault},
        {3, "BUTTON", "&Quit"}, {2, "BUTTON", "&Cancel"}}},
      {"TRANSCONTROL", "Outgoing Mail Envelope", false,
       {{1700, "EDIT"}, {1710, "LISTBOX", nullptr, kAny, kNotify | kSorted}, {1720, "STATIC", "Outgoing"},
        {1740, "STATIC"}, {1, "BUTTON", "&Edit", kDefault}, {1730, "BUTTON", "&Add files"},
        {1750, "BUTTON", "P&rint"}, {2, "BUTTON", "&Cancel"}}},
      {"TRANSMIT", "Edit Mail Message", false,
       {{1110, "EDIT", nullptr, kAny, kMultiLine | kVScroll}, {1140, "BUTTON", "&Deliver", kPush},
        {1120, "BUTTON", "&Add files", kPush}, {1130, "BUTTON", "&Envelope", kPush},
        {1160, "BUTTON", "&Cancel", kPush}}},
      {"MAILREPLY", "Reply to Mail", false,
       {{1150, "EDIT", nullptr, kAny, kMultiLine}, {1110, "EDIT", nullptr, kAny, kMultiLine},
        {1140, "BUTTON", "&Deliver", kPush}, {1120, "BUTTON", "&Add files", kPush},
        {1130, "BUTTON", "&Envelope", kPush}, {1160, "BUTTON", "&Cancel", kPush}}},
      {"USERLIST", nullptr, false,
       {{1300, "EDIT"}, {1310, "LISTBOX", nullptr, kAny, kNotify | kSorted | kMultiSel},
        {1320, "BUTTON", "&1st Class", kAutoRadio}, {1330, "BUTTON", "&2nd Class", kAutoRadio},
        {1340, "BUTTON", "&3rd Class", kAutoRadio}, {1360, "BUTTON", "&Priority", kAutoRadio},
        {1350, "BUTTON", "Bul&k", kAutoCheck}, {1420, "BUTTON", "Ce&rtified", kAutoCheck},
        {1370, "BUTTON", "Sel&f", kAutoCheck}, {1380, "BUTTON", "&Cc"}, {1410, "BUTTON", "&Bcc"},
        {1390, "BUTTON", "S&ecurity"}, {1400, "STATIC"}, {1, "BUTTON", "&Send", kDefault},
        {2, "BUTTON", "Cance&l"}}},
      {"CCLIST", nullptr, false,
       {{3700, "LISTBOX", nullptr, kAny, kNotify | kSorted}, {3710, "LISTBOX", nullptr, kAny, kNotify, kSorted},
        {3720, "EDIT"}, {3740, "STATIC", "&CC List"}, {1620, "BUTTON", "&Add", kPush},
        {1630, "BUTTON", "&Delete", kPush}, {3730, "BUTTON", "&Ok", kPush}, {2, "BUTTON", "Cance&l", kPush}}},
      {"EVENTLOG", nullptr, false,
       {{4220, "STATIC", "&Message Status:"}, {4200, "LISTBOX", nullptr, kAny, kSorted},
        {1, "BUTTON", "&Ok", kDefault}, {4210, "BUTTON", "&More"}}},
      {"GETPAPCL", "File Attachments", false,
       {{3510, "EDIT"}, {3500, "STATIC"}, {3520, "LISTBOX", nullptr, kAny, kNotify | kSorted},
        {3530, "LISTBOX", nullptr, kAny, kNotify | kSorted}, {3540, "BUTTON", "&Add", kPush},
        {3550, "BUTTON", "C&lipboard", kPush}, {3560, "BUTTON", "&Remove", kPush},
        {3570, "BUTTON", "&Deliver", kPush}, {3580, "BUTTON", "&Edit", kPush},
        {3590, "BUTTON", "En&velope", kPush}, {3600, "BUTTON", "&Cancel", kPush}, {3610, "STATIC", "0K"},
        {114, "STATIC", "Total size:"}}},
      {"MAILALERT", "Incoming Mail", true,
       {{1210, "STATIC"}, {1220, "STATIC"}, {1230, "STATIC"}, {1250, "STATIC", nullptr, 1 /* SS_CENTER */},
        {1240, "BUTTON", "&View", kDefault}, {2, "BUTTON", "&Ok"}}},
      {"SETHOTKEY", nullptr, true,
       {{65531, "STATIC", "Hot keys:"}, {3210, "STATIC"}, {3200, "BUTTON", "C&hoose", kDefault},
        {3220, "BUTTON", "&Finish"}, {1, "BUTTON", "&Ok"}, {2, "BUTTON", "&Cancel"}, {65533, "STATIC"}}},
      {"ABORTPRINT", nullptr, true, {{3000, "STATIC"}, {2, "BUTTON", "&Cancel"}}},
      {"PRINTDIALOG", nullptr, false,
       {{3100, "BUTTON", "&Header", kAutoCheck}, {3110, "BUTTON", "&Message", kAutoCheck},
        {3120, "BUTTON", "&Attachments", kAutoCheck}, {1, "BUTTON", "&Ok", kDefault}, {2, "BUTTON", "&Cancel"}}},
      {"HELP", nullptr, false,
       {{12, "STATIC", "&Possible Topics"}, {2930, "LISTBOX", nullptr, kAny, kNotify, kSorted},
        {2950, "BUTTON", "&Select", kPush}, {2960, "BUTTON", "&Top", kPush}, {2980, "BUTTON", "&Last", kPush},
        {2990, "BUTTON", "&Ok", kPush}, {2940, "EDIT", nullptr, kAny, kMultiLine | kVScroll},
        {11, "STATIC", "Selected Topics"}, {2900, "STATIC"}, {2910, "STATIC"}, {2920, "STATIC"}}},
      {"EDITSAVE", nullptr, false,
       {{3400, "EDIT"}, {3410, "BUTTON", "&Word wrap", kAutoCheck}, {1, "BUTTON", "&Save", kDefault},
        {2, "BUTTON", "&Cancel"}, {105, "STATIC", "Save Editor Text"}}},
      {"TRYCREATE", nullptr, false,
       {{4310, "BUTTON", "O&verwrite", kAutoRadio}, {4300, "BUTTON", "&Append", kAutoRadio},
        {1, "BUTTON", "&Ok", kDefault}, {2, "BUTTON", "&Cancel"}}},
      {"OPENMACRO", nullptr, false,
       {{2300, "EDIT"}, {2320, "STATIC"}, {2310, "LISTBOX", nullptr, kAny, kNotify | kSorted},
        {1, "BUTTON", "&Open", kDefault}, {2, "BUTTON", "&Cancel"}}},
  };
  return templates;
}

// Checks the table against the bundle from both sides: each row must find its template and
// controls, and the final count rules out a template without a row. When adding a dialog to the
// client, add its row to Templates() too.
TEST_F(ClientResources, EveryTemplateHoldsTheControlsItsDialogUses) {
  for (const TemplateSpec& spec : Templates()) {
    // Adds the template's name to a failure message, as the trace on the control id below adds the
    // number; without them a failure in these loops would not say which row it came from.
    SCOPED_TRACE(spec.name);
    const res::Dialog* dialog = platform::FindDialogResource(kInstance, spec.name);
    // An ASSERT, because the lines below read through the pointer. It ends the whole test, so rows
    // after a missing template are not looked at until that one is found.
    ASSERT_NE(dialog, nullptr);
    if (spec.caption != nullptr) {
      ASSERT_NE(dialog->caption, nullptr);
      EXPECT_STREQ(dialog->caption, spec.caption);
    }
    // Works both ways: a modeless template without the visible bit would stay hidden when created,
    // and a modal one that has the bit fails as well.
    EXPECT_EQ((dialog->style & kVisible) != 0, spec.modeless) << "modeless dialogs show themselves";
    EXPECT_NE(dialog->style & kSysMenu, 0u);
    for (const ControlSpec& c : spec.controls) {
      SCOPED_TRACE(c.id);
      const res::DialogControl* control = FindControl(dialog, c.id, c.class_name);
      ASSERT_NE(control, nullptr) << c.class_name;
      if (c.text != nullptr) {
        // The comparison is exact, with case and the & that marks the Alt key letter: aboutbox has
        // "&Ok" where CHANGEPASSWORD has "&OK".
        EXPECT_STREQ(control->text, c.text);
      }
      if (c.kind != kAny) {
        // The button kind is a number in the low four bits, not a set of flags, so it is cut out
        // and compared whole. A style of 0x50010003 gives 3, kAutoCheck; testing single bits would
        // also find kCheck in it.
        EXPECT_EQ(static_cast<int>(control->style & 0xF), c.kind);
      }
      // Compared with c.bits and not with zero, so that each wanted bit has to be there. For
      // kMultiLine | kVScroll, 0x00200004, a style holding only 0x0004 gives 4 and fails.
      EXPECT_EQ(control->style & c.bits, c.bits);
      // The other way round, a single forbidden bit is enough to fail.
      EXPECT_EQ(control->style & c.absent, 0u);
    }
  }
  // Every template of the program is in the table above.
  EXPECT_EQ(TalvoResources()->dialog_count, Templates().size());
}

// Walks over the bundle itself and not over the table, so the layout rules hold for each compiled
// dialog and for controls that no row mentions.
TEST_F(ClientResources, DialogsFitTheScreenAndKeepControlsOnTheCellGrid) {
  const res::Bundle* bundle = TalvoResources();
  for (uint16_t d = 0; d < bundle->dialog_count; ++d) {
    const res::Dialog& dialog = bundle->dialogs[d];
    SCOPED_TRACE(dialog.name);
    EXPECT_GE(dialog.x, 0);
    EXPECT_GE(dialog.y, 0);
    // With a frame cell on each side and a caption row, the window still fits 80 by 25 cells.
    EXPECT_LE(dialog.x + dialog.cx + 8, 320);
    // In dialog units 80 columns of 4 make 320 and 25 rows of 8 make 200. The 24 is three rows:
    // the caption and the frame above and below. A dialog at y 16 that is 160 high reaches 16 +
    // 160 + 24 = 200 and just fits.
    EXPECT_LE(dialog.y + dialog.cy + 24, 200);
    int defaults = 0;
    for (uint16_t i = 0; i < dialog.count; ++i) {
      const res::DialogControl& c = dialog.controls[i];
      SCOPED_TRACE(c.id);
      // Position and size must both be whole cells. An x of 10 leaves 2 and would fall in the
      // middle of the third column.
      EXPECT_EQ(c.x % 4, 0);
      EXPECT_EQ(c.cx % 4, 0);
      EXPECT_EQ(c.y % 8, 0);
      EXPECT_EQ(c.cy % 8, 0);
      // The remainder checks let negative positions through, since -4 % 4 is 0, so the lower
      // bounds are tested here. A control may touch the far edge: x 120 with width 40 fits a
      // dialog 160 wide.
      EXPECT_TRUE(c.x >= 0 && c.y >= 0 && c.x + c.cx <= dialog.cx && c.y + c.cy <= dialog.cy);
      // The class has to be tested first, because a list box with LBS_NOTIFY also has 1 in its low
      // bits and would be counted as a default button.
      if (std::strcmp(c.class_name, "BUTTON") == 0 && (c.style & 0xF) == kDefault) ++defaults;
    }
    // Enter presses the default button, so there can be no more than one; a dialog with none is
    // allowed.
    EXPECT_LE(defaults, 1);
  }
}

// Compares the menu bar and its popups, in order, with the texts, ids and gray states the client
// starts with. A change to a menu item has to be made in the table here as well.
TEST_F(ClientResources, MainMenuItemsTextsAndStartStates) {
  const res::Menu* menu = platform::FindMenuResource(kInstance, "Mail");
  ASSERT_NE(menu, nullptr);
  // An ASSERT, since items 0 to 4 are read by index from here on.
  ASSERT_EQ(menu->count, 5);
  EXPECT_STREQ(menu->items[0].text, "&Create!");
  EXPECT_EQ(menu->items[0].id, 1000);
  // No flags at all: the first entry is a command directly on the bar, neither a popup nor grayed.
  EXPECT_EQ(menu->items[0].flags, 0);

  struct Item {
    uint16_t id;  // 0 for a separator
    const char* text;
    bool grayed;
  };
  // The popups in the order of the bar, after the first entry. In the Mailbox popup Open alone
  // starts enabled, and the other commands wait until the program enables them; in the remaining
  // popups nothing is grayed. The \b before "&Help" is part of the stored text and is compared
  // with it.
  const struct {
    const char* title;
    std::vector<Item> items;
  } popups[] = {
      {"&Mailbox",
       {{1400, "&Open mailbox...\t^O", false}, {1410, "&Close mailbox\t^C", true},
        {1420, "Print message &list", true}, {1430, "&Search messages...\t^S", true}, {0, "", false},
        {1440, "&View message...\t^V", true}, {1450, "Save &attachment...", true},
        {1460, "&Delete message\t^D", true}, {1480, "&Print message\t^P", true}}},
      {"&Names",
       {{1800, "Lo&gins...\t^G", false}, {1802, "&Address book...\t^A", false},
        {1804, "Mailing &lists...\t^L", false}, {0, "", false}, {1806, "&New...", false},
        {1808, "&Open...", false}, {1810, "&Save", false}, {1812, "Sa&ve As...", false},
        {1914, "&Print...", false}}},
      {"&Options",
       {{2200, "Set &Hotkeys...", false}, {2204, "Incoming &Beep", false}, {2206, "Incoming &Popup", false},
        {0, "", false}, {2208, "Change &Password", false}}},
      {"\b&Help", {{1100, "&Help Index...", false}, {1200, "&About...", false}}},
  };
  for (size_t p = 0; p < 4; ++p) {
    // The 1 skips the "&Create!" entry: popups[0] is compared with items[1] and popups[3], Help,
    // with items[4].
    const res::MenuItem& popup = menu->items[p + 1];
    SCOPED_TRACE(popups[p].title);
    EXPECT_STREQ(popup.text, popups[p].title);
    EXPECT_NE(popup.flags & res::kMenuPopup, 0);
    // Equal counts keep the loop below from reading past the popup's children.
    ASSERT_EQ(popup.child_count, popups[p].items.size());
    for (size_t i = 0; i < popups[p].items.size(); ++i) {
      const Item& want = popups[p].items[i];
      const res::MenuItem& item = popup.children[i];
      SCOPED_TRACE(want.text);
      // A separator has no command or text worth comparing, so its flags alone are checked, and
      // they must be exactly the separator flag.
      if (want.id == 0) {
        EXPECT_EQ(item.flags, res::kMenuSeparator);
        continue;
      }
      EXPECT_EQ(item.id, want.id);
      // The part after the tab, such as ^O, is only shown beside the item. The key itself works
      // through the accelerator table, which has its own test, so the two must be changed
      // together.
      EXPECT_STREQ(item.text, want.text);
      // Only the gray bit is compared; an item may carry other flags without failing.
      EXPECT_EQ((item.flags & res::kMenuGrayed) != 0, want.grayed);
    }
  }
  EXPECT_NE(menu->items[4].flags & res::kMenuHelp, 0);
}

// The ids are those of the menu commands, so a key and its menu item start the same action. Key
// 15, the character Ctrl+O sends, gives 1400, which is Open mailbox, and 112, named "F1" in the
// string table, gives 1100, the help index.
TEST_F(ClientResources, MainAccelerators) {
  const res::AcceleratorTable* table = platform::FindAcceleratorResource(kInstance, "MAIL");
  ASSERT_NE(table, nullptr);
  // The flags belong to the match: 13 is listed once as a virtual key and once as a character. Two
  // keys may also share a command, as 13 and 22 do for 1440.
  const res::Accelerator expected[] = {
      {13, 1440, res::kAccelVirtKey}, {15, 1400, 0}, {19, 1430, 0}, {3, 1410, 0}, {22, 1440, 0},  {16, 1480, 0},
      {4, 1460, 0},                   {7, 1800, 0},  {1, 1802, 0},  {13, 1804, 0}, {112, 1100, res::kAccelVirtKey},
  };
  // The table must have the same length and order as the list; a missing or extra key stops the
  // test before entries are compared.
  ASSERT_EQ(table->count, std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(table->entries[i].key, expected[i].key) << i;
    EXPECT_EQ(table->entries[i].id, expected[i].id) << i;
    EXPECT_EQ(table->entries[i].flags, expected[i].flags) << i;
  }
}

// Samples the string table instead of listing it whole: mostly the first and last entries of each
// run, with the numbers just outside tested as missing below. So 57 is "Nine", 58 and 64 have
// nothing, and 65 is "A"; likewise 5005 has a text and 5006 has none.
TEST_F(ClientResources, StringsAndIcons) {
  const struct {
    UINT id;
    const char* text;
  } strings[] = {{1100, "Corvel Talvo"}, {1300, "Corvel Talvo"}, {1400, "Mail"},      {3, "Cancel"},
                 {17, "Ctrl"},           {18, "Alt"},           {48, "Zero"},        {57, "Nine"},
                 {65, "A"},              {84, "T"},             {90, "Z"},           {96, "Num0"},
                 {105, "Num9"},          {112, "F1"},           {116, "F5"},         {127, "F16"},
                 {219, "L. bracket"},    {222, "Quote"},        {5001, "Text"},      {5002, "Bitmap"},
                 {5005, "DIF"},          {5129, "Private Text"}, {5131, "Private Metafile"}};
  // Has room for the longest sample, "Private Metafile", which takes 17 bytes with its terminator,
  // so none of the texts is cut short.
  char buffer[32];
  for (const auto& s : strings) {
    EXPECT_GT(LoadString(kInstance, s.id, buffer, sizeof buffer), 0) << s.id;
    EXPECT_STREQ(buffer, s.text) << s.id;
  }
  // Keys without a name (Enter, Tab) and formats without a text have no string.
  for (UINT missing : {9u, 13u, 58u, 64u, 5000u, 5006u, 5128u}) {
    // Zero is how LoadString says that there is no such string, so the buffer is not looked at.
    EXPECT_EQ(LoadString(kInstance, missing, buffer, sizeof buffer), 0) << missing;
  }
  // The class name and the caption are read into 15-byte buffers, the resource name into 5.
  char small[5];
  // The tightest case: four letters and the terminator fill the five bytes exactly. The result
  // counts the letters without the terminator, hence 4 and not 5. A longer text under this id
  // would be cut and fail here.
  EXPECT_EQ(LoadString(kInstance, 1400, small, sizeof small), 4);
  EXPECT_STREQ(small, "Mail");

  // Each icon must be found by name and have something to draw. The ASSERT guards the read of the
  // glyph, and the streamed name tells which icon is missing.
  for (const char* name : {"Mail", "incoming", "OUTGOING"}) {
    const res::Icon* icon = platform::FindIconResource(kInstance, name);
    ASSERT_NE(icon, nullptr) << name;
    EXPECT_GT(std::strlen(icon->glyph), 0u);
  }
}

}  // namespace
