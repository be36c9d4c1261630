// The program's own help: every item of the menu "Mail" and every dialog template has a text
// topic in the built help file, and a dialog's topic names each of its buttons. A menu item or
// a dialog added without help fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "help/help_nodes.h"
#include "platform/kernel/resources.h"
#include "resources/talvo_resources.h"

namespace {

using Path = std::vector<std::string>;

// The topic of each command of the menu "Mail".
const std::map<int, Path> kMenuTopics = {
    {1000, {"Create!", "Create!"}},
    {1400, {"Mailbox", "Open mailbox"}},
    {1410, {"Mailbox", "Close mailbox"}},
    {1420, {"Mailbox", "Print message list"}},
    {1430, {"Mailbox", "Search messages"}},
    {1440, {"Mailbox", "View message"}},
    {1450, {"Mailbox", "Save attachment"}},
    {1460, {"Mailbox", "Delete message"}},
    {1480, {"Mailbox", "Print message"}},
    {1800, {"Names", "Logins"}},
    {1802, {"Names", "Address book"}},
    {1804, {"Names", "Mailing lists"}},
    {1806, {"Names", "New"}},
    {1808, {"Names", "Open"}},
    {1810, {"Names", "Save"}},
    {1812, {"Names", "Save As"}},
    {1914, {"Names", "Print"}},
    {2200, {"Options", "Set Hotkeys"}},
    {2204, {"Options", "Incoming Beep"}},
    {2206, {"Options", "Incoming Popup"}},
    {2208, {"Options", "Change Password"}},
    {1100, {"Help", "Help Index"}},
    {1200, {"Help", "About"}},
};

// The topic of each dialog template (names as the resource script writes them).
const std::map<std::string, Path> kDialogTopics = {
    {"aboutbox", {"Help", "About"}},
    {"SAVEMACROAS", {"Windows", "Text prompt"}},
    {"CHANGEPASSWORD", {"Options", "Change Password"}},
    {"ENTERPASSWORD", {"Options", "Change Password"}},
    {"GETMAILBOX", {"Mailbox", "Open mailbox"}},
    {"VIEWITEM", {"Mailbox", "View message"}},
    {"sortmail", {"Mailbox", "Search messages"}},
    {"extract", {"Mailbox", "Save attachment"}},
    {"extractas", {"Mailbox", "Save attachment"}},
    {"edityours", {"Names", "Logins"}},
    {"edittheirs", {"Names", "Address book"}},
    {"editgroup", {"Names", "Mailing lists"}},
    {"newname", {"Names", "Rename"}},
    {"extraname", {"Names", "Logon Password"}},
    {"getroute", {"Names", "Address book"}},
    {"GROUPCHANGE", {"Names", "Mailing lists"}},
    {"freename", {"Names", "New"}},
    {"savenameas", {"Names", "Save As"}},
    {"prnname", {"Names", "Print"}},
    {"OPENNAME", {"Names", "Open"}},
    {"QUITSAVE", {"Names", "Names Changed"}},
    {"TRANSCONTROL", {"Create!", "Envelope"}},
    {"TRANSMIT", {"Create!", "Edit Mail Message"}},
    {"MAILREPLY", {"Create!", "Reply to Mail"}},
    {"USERLIST", {"Create!", "Recipients"}},
    {"CCLIST", {"Create!", "Copies"}},
    {"EVENTLOG", {"Create!", "Message Status"}},
    {"GETPAPCL", {"Create!", "File Attachments"}},
    {"MAILALERT", {"Options", "Incoming Popup"}},
    {"SETHOTKEY", {"Options", "Set Hotkeys"}},
    {"ABORTPRINT", {"Printing", "Printing window"}},
    {"PRINTDIALOG", {"Mailbox", "Print message"}},
    {"HELP", {"Help", "Help Index"}},
    {"EDITSAVE", {"Create!", "Save Text"}},
    {"TRYCREATE", {"Create!", "Save Text"}},
    {"OPENMACRO", {"Create!", "Open Text File"}},
};

// The cast to unsigned char matters because tolower is undefined for negative values other than
// EOF, which a signed char can hold.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Removes the markers of underlined letters, so that "&Save" is looked for as "Save".
std::string WithoutMnemonic(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  return text;
}

// Loads the built help file into memory and registers the program's resources before each test.
// The tests then go through the help from its root with TopicText and compare what they find with
// the menu and dialog resources. A missing topic is recorded as a failure without ending the test,
// so one run lists all the gaps.
class HelpTopics : public ::testing::Test {
 protected:
  void SetUp() override {
    // Binary mode keeps the bytes as they are; a translated line end would shift the node offsets.
    std::ifstream in(TALVO_HELP_FILE, std::ios::binary);
    // A fatal failure here makes the framework skip the test body, so no test runs on an empty
    // file.
    ASSERT_TRUE(in) << "no help file at " << TALVO_HELP_FILE;
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    // The view points into bytes_, so it is made after the bytes are loaded, and bytes_ must not
    // change while the view is in use.
    view_ = HelpBytesView(reinterpret_cast<const BYTE*>(bytes_.data()), static_cast<DWORD>(bytes_.size()));
    platform::RegisterResources(kInstance, TalvoResources());
  }

  // The root menu is at offset 0. If it cannot be read, the failure is recorded and an empty node
  // returned, so a later search for a title finds nothing.
  HelpNode Root() {
    HelpNode node;
    EXPECT_TRUE(ReadHelpNode(view_, 0, &node));
    return node;
  }
  // The text of the topic at `path`; a failure names the path when there is none.
  std::string TopicText(const Path& path) {
    // Goes down one title at a time. For {"Mailbox", "Open mailbox"} it finds "Mailbox" in the
    // root, reads the node at the offset stored for it, then looks for "Open mailbox" among the
    // titles of that node.
    HelpNode node = Root();
    for (const std::string& title : path) {
      // The match is exact, including case. A text reached before the end of the path has no
      // titles, so the next step fails here too.
      const auto at = std::find(node.titles.begin(), node.titles.end(), title);
      if (at == node.titles.end()) {
        ADD_FAILURE() << "no topic \"" << title << "\" in " << testing::PrintToString(path);
        return "";
      }
      // Titles and offsets are parallel lists, so the index of the title also finds its offset.
      const WORD offset = node.topics[at - node.titles.begin()];
      if (!ReadHelpNode(view_, offset, &node)) {
        ADD_FAILURE() << "the topic \"" << title << "\" cannot be read";
        return "";
      }
    }
    // A path that stops at a menu is an error: the tables must lead to something to read.
    EXPECT_EQ(node.kind, HELP_NODE_TEXT) << testing::PrintToString(path) << " is no text";
    EXPECT_FALSE(node.text.empty());
    return node.text;
  }

  // The resources are registered under this handle and the menu is looked up with it, so both must
  // use the same value.
  static constexpr HINSTANCE kInstance = 0x78;
  std::string bytes_;
  HelpFileView view_;
};

TEST_F(HelpTopics, TheRootFollowsTheMenuBarThenWindowsKeyboardPrintingSettings) {
  const std::vector<std::string> expected = {"Create!", "Mailbox", "Names", "Options", "Help",
                                             "Windows", "Keyboard", "Printing", "Settings"};
  // The order counts as well as the names, because whole lists are compared.
  EXPECT_EQ(Root().titles, expected);
}

TEST_F(HelpTopics, EveryMenuCommandHasATextTopic) {
  const res::Menu* menu = platform::FindMenuResource(kInstance, "Mail");
  ASSERT_NE(menu, nullptr);
  std::vector<const res::MenuItem*> items;
  for (uint16_t i = 0; i < menu->count; ++i) {
    const res::MenuItem& item = menu->items[i];
    // A top-level item without children is a command in its own right. The heading of a popup is
    // left out and its children are taken instead.
    if (item.children == nullptr) items.push_back(&item);
    for (uint16_t j = 0; j < item.child_count; ++j) items.push_back(&item.children[j]);
  }
  int commands = 0;
  for (const res::MenuItem* item : items) {
    // Separators are neither counted nor looked up, since they carry no command.
    if (item->flags & res::kMenuSeparator) continue;
    ++commands;
    const auto topic = kMenuTopics.find(item->id);
    if (topic == kMenuTopics.end()) {
      // The item has already been counted, so a missing entry is reported here and the remaining
      // items are still checked.
      ADD_FAILURE() << "the menu item " << item->id << " \"" << item->text << "\" has no help topic";
      continue;
    }
    const std::string text = Lower(TopicText(topic->second));
    std::string label = WithoutMnemonic(item->text);
    // Cuts the label at its first dot or tab, so "Open...\tCtrl+O" would be searched for as
    // "Open". Without either, find_first_of returns npos and the whole label is kept.
    label = label.substr(0, label.find_first_of(".\t"));
    EXPECT_NE(text.find(Lower(label)), std::string::npos) << "the topic of " << item->id << " never names it";
  }
  // The loop shows that each command has an entry, and this shows the reverse: as long as the ids
  // are distinct, equal counts leave no entry without a menu item.
  EXPECT_EQ(commands, static_cast<int>(kMenuTopics.size())) << "the table names an item the menu lacks";
}

TEST_F(HelpTopics, EveryDialogHasATextTopicNamingItsButtons) {
  const res::Bundle* bundle = TalvoResources();
  for (uint16_t i = 0; i < bundle->dialog_count; ++i) {
    const res::Dialog& dialog = bundle->dialogs[i];
    // The lookup is case-sensitive, so the keys of the table keep the mixed case of the template
    // names.
    const auto topic = kDialogTopics.find(dialog.name);
    if (topic == kDialogTopics.end()) {
      ADD_FAILURE() << "the dialog " << dialog.name << " has no help topic";
      continue;
    }
    const std::string text = Lower(TopicText(topic->second));
    for (uint16_t j = 0; j < dialog.count; ++j) {
      const res::DialogControl& control = dialog.controls[j];
      // The class BUTTON also covers check boxes, radio buttons and group boxes, so their labels
      // must appear in the topic as well. Empty labels are skipped because they would be found in
      // any text.
      if (std::string(control.class_name) != "BUTTON" || control.text == nullptr || *control.text == '\0') continue;
      // Unlike menu labels, these are not cut at a dot, so a caption ending in "..." must appear
      // in the topic with its dots.
      const std::string label = Lower(WithoutMnemonic(control.text));
      EXPECT_NE(text.find(label), std::string::npos) << dialog.name << ": the button \"" << label << "\" is not described";
    }
  }
  // Together with the lookups above, this catches an entry left in the table after its dialog was
  // removed.
  EXPECT_EQ(bundle->dialog_count, kDialogTopics.size()) << "the table names a dialog the resources lack";
}

}  // namespace
