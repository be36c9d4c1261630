/*
 * Exercises the dialog helpers on child controls of the headless platform. The fixture builds one
 * popup with two lists, an edit field, a check box and three radio buttons, and makes it
 * current_dialog. That lets a test mix the two forms of a helper, with and without the dialog, and
 * see them act on the same controls. Where an effect arrives through the message loop, as typing
 * and painting do, the test calls RunUntilIdle before it looks at the result.
 */
#include "shell/dialog_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/driver.h"
#include "shell/shell_state.h"

namespace {

namespace hl = platform::headless;

constexpr int kList = 10;
constexpr int kManyList = 11;
constexpr int kEdit = 20;
constexpr int kBox = 30;
// The first of three consecutive identifiers, 40 to 42, because CheckRadio takes its group as a
// range.
constexpr int kFirstRadio = 40;

class DialogHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    dialog_ = CreateWindow("STATIC", "Helpers", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
    Child("ListBox", WS_VSCROLL, kList);
    Child("ListBox", LBS_MULTIPLESEL, kManyList);
    Child("Edit", ES_AUTOHSCROLL, kEdit);
    Child("Button", BS_AUTOCHECKBOX, kBox);
    for (int i = 0; i < 3; ++i) Child("Button", BS_AUTORADIOBUTTON, kFirstRadio + i);
    current_dialog = dialog_;
  }
  void TearDown() override {
    // Cleared before the window is destroyed, so the global does not go on naming a dialog that is
    // gone.
    current_dialog = 0;
    DestroyWindow(dialog_);
  }
  void Child(const char* window_class, DWORD style, int id) {
    // The top edge comes from the identifier, multiplied before the integer division: 10 gives 8 +
    // 160 / 10 = 24 and 11 gives 8 + 176 / 10 = 25. The controls overlap, which does no harm here,
    // since the tests reach them by identifier or handle and not by place.
    CreateWindow(window_class, "", WS_CHILD | WS_VISIBLE | style, 8, 8 + 16 * id / 10, 200, 48, dialog_,
                 static_cast<HMENU>(id), 0, nullptr);
  }
  std::vector<std::string> Lines(int id) { return hl::ListLines(GetDlgItem(dialog_, id)); }

  HWND dialog_ = 0;
};

TEST_F(DialogHelpers, DeletingFromAOneLineListEmptiesItWhateverThePosition) {
  AddLine(kList, "ONLY");
  // With a single line the list is reset, so a position that does not exist still succeeds.
  EXPECT_EQ(DeleteLine(kList, 5), 0);
  EXPECT_EQ(CountLines(kList), 0);

  for (const char* name : {"A", "B", "C"}) DlgAddLine(dialog_, kList, name);
  DlgDeleteLine(dialog_, kList, 1);
  EXPECT_EQ(Lines(kList), (std::vector<std::string>{"A", "C"}));
  EXPECT_LT(DlgDeleteLine(dialog_, kList, 5), 0);  // two lines: position 5 is no line
  EXPECT_EQ(CountLines(kList), 2);
}

TEST_F(DialogHelpers, InsertAddAndReadLines) {
  EXPECT_EQ(AddLine(kList, "FIRST"), 0);
  EXPECT_EQ(InsertLine(kList, 0, "ZERO"), 0);
  // The end is position 2 here, because ZERO has already pushed FIRST from 0 to 1.
  EXPECT_EQ(InsertLine(kList, -1, "LAST"), 2);
  EXPECT_EQ(Lines(kList), (std::vector<std::string>{"ZERO", "FIRST", "LAST"}));
  EXPECT_EQ(LineLength(kList, 1), 5);
  char text[4];
  EXPECT_EQ(DlgLineText(dialog_, kList, 1, text, sizeof text), 5);
  EXPECT_STREQ(text, "FIR");  // cut to the buffer, never past it
  // The buffer still holds FIR from the read above; the failed read must empty it.
  EXPECT_LT(LineText(kList, 7, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EmptyList(kList);
  EXPECT_EQ(CountLines(kList), 0);
}

TEST_F(DialogHelpers, FindLineTakesTheFirstPrefixFromTheTopIgnoringCase) {
  struct Case {
    const char* text;
    int found;
  };
  for (const char* name : {"Abel", "ABBA", "Zed"}) AddLine(kList, name);
  // AB begins both Abel and ABBA, and the upper one wins. ABBAS is longer than the line it
  // resembles, so nothing matches, while the empty text begins every line and finds the top one.
  const Case cases[] = {{"AB", 0}, {"abb", 1}, {"z", 2}, {"ABBAS", -1}, {"", 0}};
  for (const Case& c : cases) {
    // Zed is made current first, so the finds at 0 and 1 show that the search starts from the top
    // and moves the current line.
    SetCurrentLine(kList, 2);
    const int found = FindLine(kList, c.text);
    EXPECT_EQ(found, c.found) << c.text;
    if (c.found >= 0) {
      EXPECT_EQ(CurrentLine(kList), c.found) << c.text;
    }
  }
  SetCurrentLine(kList, -1);
  EXPECT_LT(DlgCurrentLine(dialog_, kList), 0);
}

TEST_F(DialogHelpers, SelectionsOfAListOfManySelections) {
  for (const char* name : {"A", "B", "C"}) AddLine(kManyList, name);
  SetLineSelection(kManyList, 0, 1);
  DlgSetLineSelection(dialog_, kManyList, 2, 1);
  SetLineSelection(kManyList, 0, 0);
  EXPECT_EQ(IsLineSelected(kManyList, 0), 0);
  EXPECT_EQ(IsLineSelected(kManyList, 1), 0);
  EXPECT_EQ(IsLineSelected(kManyList, 2), 1);
  EXPECT_EQ(IsLineSelected(kManyList, 9), 0);  // no line is not selected
}

TEST_F(DialogHelpers, GetTextCopiesAtMostOneThousandCharacters) {
  const std::string long_text(1200, 'x');
  SetFieldText(kEdit, long_text.c_str());
  EXPECT_EQ(FieldTextLength(kEdit), 1200);
  // The 1001 bytes for the text and its NUL are followed by 64 guard bytes; index 1001 is the
  // first of them and must keep its mark.
  std::vector<char> buffer(kFieldTextLimit + 1 + 64, '#');
  EXPECT_EQ(GetFieldText(kEdit, buffer.data()), 1000);
  EXPECT_EQ(std::string(buffer.data()), long_text.substr(0, 1000));
  EXPECT_EQ(buffer[kFieldTextLimit + 1], '#');  // nothing written past the limit and its NUL
}

TEST_F(DialogHelpers, LimitTextStopsTyping) {
  DlgLimitFieldText(dialog_, kEdit, 3);
  // The limit acts on typed keys, so the loop has to handle them before the field is read; D and E
  // are then dropped.
  hl::TypeInto(GetDlgItem(dialog_, kEdit), "ABCDE");
  hl::RunUntilIdle();
  char text[kFieldTextLimit + 1];
  DlgGetFieldText(dialog_, kEdit, text);
  EXPECT_STREQ(text, "ABC");
}

TEST_F(DialogHelpers, ChecksRadiosAndEnabling) {
  SetBoxCheck(kBox, 1);
  EXPECT_EQ(IsBoxChecked(kBox), 1);
  DlgSetBoxCheck(dialog_, kBox, 0);
  EXPECT_EQ(DlgIsBoxChecked(dialog_, kBox), 0);

  CheckRadio(kFirstRadio, kFirstRadio + 2, kFirstRadio + 1);
  // The middle button is on from the call before, so this one must clear it as well as tick the
  // last.
  DlgCheckRadio(dialog_, kFirstRadio, kFirstRadio + 2, kFirstRadio + 2);
  EXPECT_EQ(IsBoxChecked(kFirstRadio + 1), 0);
  EXPECT_EQ(IsBoxChecked(kFirstRadio + 2), 1);

  EnableItem(kBox, FALSE);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, kBox)));
  DlgEnableItem(dialog_, kBox, TRUE);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, kBox)));
}

TEST_F(DialogHelpers, RedrawOffPaintsNothingAndOnRepaintsOnce) {
  HWND list = GetDlgItem(dialog_, kList);
  // Paints still due from creating the windows are finished before the count is taken; otherwise
  // they would be mistaken for paints caused by the added lines.
  hl::RunUntilIdle();
  const int before = hl::PaintCount(list);
  RedrawControl(kList, FALSE);
  for (const char* name : {"A", "B", "C"}) AddLine(kList, name);
  hl::RunUntilIdle();
  EXPECT_EQ(hl::PaintCount(list), before);
  DlgRedrawControl(dialog_, kList, TRUE);
  EXPECT_EQ(hl::PaintCount(list), before + 1);  // at once, not on the next loop
  hl::RunUntilIdle();
  // Nothing is left for the loop to paint, so the repaint was not queued a second time.
  EXPECT_EQ(hl::PaintCount(list), before + 1);
}

}  // namespace
