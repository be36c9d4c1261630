// End to end: testdata/sample.rc went through the compiler at build time, its generated source
// was compiled into rc_sample_resources, and the bundle must hold what the script says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel/resources.h"
#include "tools/rc/rc_sample_resources.h"

namespace {

constexpr HINSTANCE kInstance = 0x51;

// The bundle is registered before each test, so a test run alone finds it too. Registration and
// lookups must use the same instance value.
class SampleBundle : public ::testing::Test {
 protected:
  void SetUp() override { platform::RegisterResources(kInstance, RcSampleResources()); }
};

// The pointer and the counts are asserted, which stops the test before a missing item is indexed;
// the fields are only expected, so one wrong field does not hide the next.
TEST_F(SampleBundle, MenuHoldsPopupsItemsAndFlags) {
  const res::Menu* menu = platform::FindMenuResource(kInstance, "SAMPLE");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->count, 3);
  EXPECT_STREQ(menu->items[0].text, "&Go!");
  EXPECT_EQ(menu->items[0].id, 10);
  // A plain item has null children, while a popup points to an array with child_count entries.
  EXPECT_EQ(menu->items[0].children, nullptr);

  const res::MenuItem& file = menu->items[1];
  EXPECT_STREQ(file.text, "&File");
  EXPECT_EQ(file.flags, res::kMenuPopup);
  ASSERT_EQ(file.child_count, 3);
  EXPECT_STREQ(file.children[0].text, "&Open...\t^O");
  EXPECT_EQ(file.children[0].id, 100);
  // A separator takes a slot of its own among the children, which is why the popup counts three.
  EXPECT_EQ(file.children[1].flags, res::kMenuSeparator);
  EXPECT_EQ(file.children[2].id, 109);
  EXPECT_EQ(file.children[2].flags, res::kMenuGrayed | res::kMenuChecked);

  const res::MenuItem& help = menu->items[2];
  // The backspace stays in the text as a byte, and kMenuHelp is set beside it.
  EXPECT_STREQ(help.text, "\b&Help");
  EXPECT_EQ(help.flags, res::kMenuPopup | res::kMenuHelp);
  ASSERT_EQ(help.child_count, 1);
  EXPECT_EQ(help.children[0].flags, res::kMenuBreak);
}

TEST_F(SampleBundle, AcceleratorsKeepKeysAndFlags) {
  const res::AcceleratorTable* table = platform::FindAcceleratorResource(kInstance, "sample");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->count, 4);
  EXPECT_EQ(table->entries[0].key, 15);  // ^O
  // Control is already part of the key here: O is the 15th letter, so ^O is character 15 and needs
  // no kAccelControl.
  EXPECT_EQ(table->entries[0].flags, 0);
  EXPECT_EQ(table->entries[1].key, 'a');
  EXPECT_EQ(table->entries[2].key, 112);
  EXPECT_EQ(table->entries[2].flags, res::kAccelVirtKey);
  EXPECT_EQ(table->entries[3].key, 'X');
  EXPECT_EQ(table->entries[3].flags, res::kAccelVirtKey | res::kAccelShift | res::kAccelControl | res::kAccelAlt |
                                         res::kAccelNoInvert);
}

TEST_F(SampleBundle, DialogHoldsHeaderAndControls) {
  const res::Dialog* dialog = platform::FindDialogResource(kInstance, "prompt");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->x, 10);
  EXPECT_EQ(dialog->cy, 48);
  // The sum is 0x80000000 + 0x00C00000 + 0x80.
  EXPECT_EQ(dialog->style, 0x80C00080u);  // DS_MODALFRAME | WS_POPUP | WS_CAPTION
  EXPECT_STREQ(dialog->caption, "Say \"hi\"");
  EXPECT_STREQ(dialog->menu, "Sample");
  EXPECT_STREQ(dialog->font, "Helv");
  ASSERT_EQ(dialog->count, 5);

  const res::DialogControl& label = dialog->controls[0];
  EXPECT_STREQ(label.class_name, "STATIC");
  // 0xFFFF is -1 in 16 bits, the usual id of a label that no code refers to.
  EXPECT_EQ(label.id, 0xFFFF);
  EXPECT_EQ(label.style, 0x50020000u);  // WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT

  const res::DialogControl& edit = dialog->controls[1];
  EXPECT_STREQ(edit.class_name, "EDIT");
  EXPECT_EQ(edit.id, 0x401);
  // WS_BORDER, 0x00800000, is among the defaults of EDITTEXT, so its absence matters as much as
  // the bits that are set.
  EXPECT_EQ(edit.style, 0x50010020u);  // WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_PASSWORD, no border
  EXPECT_EQ(edit.x, 32);
  EXPECT_EQ(edit.cx, 120);

  const res::DialogControl& list = dialog->controls[2];
  EXPECT_STREQ(list.class_name, "LISTBOX");
  // Neither default of the short LISTBOX form, 0x0001 and the border, is in this value.
  EXPECT_EQ(list.style, 0x50200002u);

  const res::DialogControl& icon = dialog->controls[3];
  EXPECT_STREQ(icon.class_name, "STATIC");
  EXPECT_STREQ(icon.text, "Mail");
  // An icon is a STATIC control whose text names the icon resource; 3 is SS_ICON on top of child
  // and visible.
  EXPECT_EQ(icon.style, 0x50000003u);

  EXPECT_STREQ(dialog->controls[4].class_name, "BUTTON");
  EXPECT_EQ(dialog->controls[4].id, 1);
  // This is what DEFPUSHBUTTON gives without a style of its own: 0x01, the tab stop 0x00010000 and
  // 0x50000000.
  EXPECT_EQ(dialog->controls[4].style, 0x50010001u);
}

TEST_F(SampleBundle, NumericDialogNameAndDefaults) {
  // A dialog named by a number is looked up as "#" and the number.
  const res::Dialog* dialog = platform::FindDialogResource(kInstance, "#7");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->style, 0x80880000u);  // WS_POPUP | WS_BORDER | WS_SYSMENU
  // Statements the script leaves out give null pointers, not empty strings, so users of the bundle
  // must test for null.
  EXPECT_EQ(dialog->caption, nullptr);
  EXPECT_EQ(dialog->menu, nullptr);
  EXPECT_EQ(dialog->count, 0);
}

TEST_F(SampleBundle, StringsKeepEscapesAndHighBytes) {
  char buffer[64];
  // The length leaves out the NUL. Tab and newline count as one byte each, and so does the last
  // letter, stored as the single byte 0xE9.
  ASSERT_EQ(LoadString(kInstance, 1100, buffer, sizeof buffer), 21);
  EXPECT_EQ(std::string(buffer), "Tab\there\nline AA caf\xE9");
  EXPECT_EQ(LoadString(kInstance, 5001, buffer, sizeof buffer), 4);
  const res::Icon* icon = platform::FindIconResource(kInstance, "MAIL");
  ASSERT_NE(icon, nullptr);
  EXPECT_STREQ(icon->glyph, "[@]");
}

}  // namespace
