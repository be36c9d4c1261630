/*
 * Drives the real editor dialog with scripted input and checks the composed record, the reported
 * codes and the filter slots. Type, Click, Focus, Then and Check queue steps that run while
 * RunEditorDialog has its message loop going, so a script is written before the call and its
 * results are compared after it. Each script has to end with a step that closes the dialog, or the
 * call would not return.
 */
#include "compose/editor/message_editor.h"
#include "compose/editor/external_editor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compose/envelope/dialog_fixture_test.h"
#include "compose/envelope/envelope_dialog.h"
#include "platform/kernel/memory.h"
#include "viewer/message_viewer.h"

namespace {

class Editor : public ComposeDialogs {
 protected:
  // quoted_text is a global that the reply test fills; freeing it here keeps it from showing up in
  // the next test.
  void TearDown() override {
    FreeBlock(&quoted_text);
    ComposeDialogs::TearDown();
  }
  // Reads the record, not the window: inside a step it shows what has been stored so far.
  static std::string Body() { return BlockText(composed_record.body); }
  static void SystemCommand(UINT command) {
    // Posted: a command that opens a dialog runs it from the loop, not from inside this step.
    Then([command] { PostMessage(Dialog(), WM_SYSCOMMAND, command, 0); });
  }
  static void Focus(int id) {
    Then([id] { SetFocus(Item(id)); });
  }
};

TEST_F(Editor, TheTextSurvivesATripToTheEnvelopeAndBack) {
  AddNameForTest(Logins, "SMITH");
  Type(IDC_EDIT_TEXT, "Dear Ann,");
  Click(IDC_EDIT_ENVELOPE);
  EXPECT_EQ(RunEditorDialog(0, false), kStateEnvelope);
  EXPECT_EQ(Body(), "Dear Ann,");
  // Nine characters and the zero byte. The second run of the editor has to fill its window from
  // this stored body.
  EXPECT_EQ(composed_record.body_length, 10);
  Click(IDOK);
  EXPECT_EQ(RunEnvelopeDialog(0), kStateEditor);
  std::string shown;
  Check([&] { shown = hl::TextOf(Item(IDC_EDIT_TEXT)); });
  Click(IDC_EDIT_ADD_FILES);
  EXPECT_EQ(RunEditorDialog(0, false), kStateAttachments);
  EXPECT_EQ(shown, "Dear Ann,");
}

// The block holds the text, its zero byte and one more, so no characters still take 2 bytes, and
// body_length is 0 + 1. An empty text is thus different from having no body.
TEST_F(Editor, AnEmptyTextIsABodyOfTwoZeroBytes) {
  Click(IDC_EDIT_ENVELOPE);
  EXPECT_EQ(RunEditorDialog(0, false), kStateEnvelope);
  ASSERT_NE(composed_record.body, 0u);
  EXPECT_EQ(GlobalSize(composed_record.body), 2u);
  const auto* bytes = static_cast<const char*>(GlobalLock(composed_record.body));
  EXPECT_EQ(bytes[0], '\0');
  EXPECT_EQ(bytes[1], '\0');
  GlobalUnlock(composed_record.body);
  EXPECT_EQ(composed_record.body_length, 1);
}

// The break goes in while Deliver has the focus, moving the caret from 3 to 5. If the filter gave
// back the old caret, "two" would land at 3 and the body would be "onetwo\r\n".
TEST_F(Editor, EnterBreaksTheLineWhereverTheFocusIs) {
  Type(IDC_EDIT_TEXT, "one");
  Focus(IDC_EDIT_DELIVER);
  Then([] { hl::PressKey(VK_RETURN); });
  Focus(IDC_EDIT_TEXT);
  Then([] { hl::TypeText("two"); });
  Click(IDC_EDIT_ENVELOPE);
  EXPECT_EQ(RunEditorDialog(0, false), kStateEnvelope);
  EXPECT_EQ(Body(), "one\r\ntwo");
}

TEST_F(Editor, CancelEndsAtOnceWithoutAQuestion) {
  Type(IDC_EDIT_TEXT, "never sent");
  Click(IDC_EDIT_CANCEL);
  EXPECT_EQ(RunEditorDialog(0, false), kStateEnd);
  EXPECT_TRUE(recording_shell::Reports().empty());
  EXPECT_TRUE(hl::ShownBoxes().empty());
  // Cancel must also give back the slots of the edit controls, or the registry would keep handles
  // of closed windows.
  for (int slot = 0; slot < kFilterSlots; ++slot) EXPECT_NE(filter_registry[slot].free, 0) << slot;
}

TEST_F(Editor, NoMemoryForTheTextKeepsTheEditorOpenWithItsText) {
  ASSERT_EQ(SetMessageBody(&composed_record, "old", 3), 0);
  std::string shown;
  bool recipients_opened = true;
  Type(IDC_EDIT_TEXT, "new text");
  // Armed right before the click, so that the failure hits the store and not the drawing up of the
  // dialog. It serves one allocation, hence the second arming for the envelope button; the two
  // failed stores give the two -500 codes.
  Then([] { platform::memory::FailNextAllocations(1); });
  Click(IDC_EDIT_DELIVER);
  Check([&] {
    recipients_opened = hl::FindTopWindow("Recipients") != 0;
    shown = hl::TextOf(Item(IDC_EDIT_TEXT));
  });
  Then([] { platform::memory::FailNextAllocations(1); });
  Click(IDC_EDIT_ENVELOPE);
  Click(IDC_EDIT_CANCEL);
  EXPECT_EQ(RunEditorDialog(0, false), kStateEnd);
  EXPECT_FALSE(recipients_opened);
  EXPECT_EQ(shown, "new text");
  EXPECT_EQ(recording_shell::ReportedCodes(), (std::vector<int>{-500, -500}));
  EXPECT_EQ(Body(), "old");  // the old body stays where the new one could not be had
}

TEST_F(Editor, ATextLongerThanABodyHoldsIsCutWithABox) {
  const std::string text(kBodyTextLimit + 10, 'a');
  Then([&] { SetWindowText(Item(IDC_EDIT_TEXT), text.c_str()); });
  Click(IDC_EDIT_ENVELOPE);
  EXPECT_EQ(RunEditorDialog(0, false), kStateEnvelope);
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{kTextCut});
  EXPECT_EQ(Body(), text.substr(0, kBodyTextLimit));
  EXPECT_EQ(composed_record.body_length, kBodyTextLimit + 1);
}

TEST_F(Editor, TheQuotedTextIsReadOnlyAndCopiesIntoTheReply) {
  quoted_text = NewTextBlock("Lunch at noon?");
  std::string quoted, reply;
  Focus(IDC_EDIT_QUOTED);
  // Typing and Delete are tried on the quoted text first: the filter must drop both, or the text
  // compared at the end would differ.
  Then([] { hl::TypeText("xyz"); });
  Then([] { hl::PressKey(VK_DELETE); });
  Then([] { SendMessage(Item(IDC_EDIT_QUOTED), EM_SETSEL, 0, MAKELPARAM(0, 5)); });
  Then([] {
    std::string why;
    EXPECT_TRUE(hl::ChooseSystemMenu(Dialog(), "Copy", &why)) << why;
  });
  // Paste goes into the reply text even while the quoted text has the focus.
  Then([] {
    std::string why;
    EXPECT_TRUE(hl::ChooseSystemMenu(Dialog(), "Paste", &why)) << why;
  });
  Check([&] {
    quoted = hl::TextOf(Item(IDC_EDIT_QUOTED));
    reply = hl::TextOf(Item(IDC_EDIT_TEXT));
  });
  Click(IDC_EDIT_ENVELOPE);
  EXPECT_EQ(RunEditorDialog(0, true), kStateEnvelope);
  EXPECT_EQ(quoted, "Lunch at noon?");
  EXPECT_EQ(reply, "Lunch");
  EXPECT_EQ(Body(), "Lunch");
}

TEST_F(Editor, PrintStoresTheTextAndOpensThePrintDialog) {
  std::string printed;
  Type(IDC_EDIT_TEXT, "Agenda");
  SystemCommand(IDM_EDIT_PRINT);
  Check([&] {
    HWND print = hl::FindTopWindow("Print Message");
    ASSERT_NE(print, 0u);
    // Read while the print dialog is open, which shows that the text was stored before it; the
    // Cancel that follows stores nothing.
    printed = Body();
    hl::Click(GetDlgItem(print, IDCANCEL));
  });
  Click(IDC_EDIT_CANCEL);
  EXPECT_EQ(RunEditorDialog(0, false), kStateEnd);
  EXPECT_EQ(printed, "Agenda");
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(Editor, OpenAndSaveAskForTheFileAndCancelLeavesTheText) {
  const struct {
    UINT command;
    const char* caption;
  } cases[] = {{IDM_EDIT_SAVE, "Save Text"}, {IDM_EDIT_OPEN, "Open Text File"}};
  for (const auto& c : cases) {
    bool asked = false;
    Type(IDC_EDIT_TEXT, "Minutes");
    SystemCommand(c.command);
    Check([&] {
      HWND file_dialog = hl::FindTopWindow(c.caption);
      asked = file_dialog != 0;
      if (asked) hl::Click(GetDlgItem(file_dialog, IDCANCEL));
    });
    Click(IDC_EDIT_ENVELOPE);
    EXPECT_EQ(RunEditorDialog(0, false), kStateEnvelope);
    EXPECT_TRUE(asked) << c.caption;
    EXPECT_EQ(Body(), "Minutes") << c.caption;
    EXPECT_TRUE(recording_shell::Reports().empty()) << c.caption;
  }
}

TEST_F(Editor, FileAndCopyCommandsNeedAnEditWindowWithTheFocus) {
  for (UINT command : {IDM_EDIT_OPEN, IDM_EDIT_SAVE, IDM_EDIT_PRINT, IDM_EDIT_COPY}) {
    // Cleared on each pass, so that the codes compared belong to this command alone.
    recording_shell::Reset();
    Focus(IDC_EDIT_ENVELOPE);
    SystemCommand(command);
    Click(IDC_EDIT_CANCEL);
    EXPECT_EQ(RunEditorDialog(0, false), kStateEnd);
    EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{kNoEditWindow}) << command;
  }
  // Cut and Paste always work on the text.
  recording_shell::Reset();
  Type(IDC_EDIT_TEXT, "cut me");
  Then([] { SendMessage(Item(IDC_EDIT_TEXT), EM_SETSEL, 0, MAKELPARAM(0, 4)); });
  Focus(IDC_EDIT_ENVELOPE);
  SystemCommand(IDM_EDIT_CUT);
  // Cutting 0 to 4 takes "cut " and leaves "me"; with the caret at 2, the paste gives "mecut ".
  Then([] { SendMessage(Item(IDC_EDIT_TEXT), EM_SETSEL, 2, MAKELPARAM(2, 2)); });
  SystemCommand(IDM_EDIT_PASTE);
  Click(IDC_EDIT_ENVELOPE);
  EXPECT_EQ(RunEditorDialog(0, false), kStateEnvelope);
  EXPECT_TRUE(recording_shell::Reports().empty());
  EXPECT_EQ(Body(), "mecut ");
}

}  // namespace

namespace {

// The external editor is a shell command given the file's name, run with no terminal here.
class ExternalEditor : public Editor {
 protected:
  void SetUp() override {
    Editor::SetUp();
    char pattern[] = "/tmp/talvo-editor-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // The private folder is made under TMPDIR, so anything left behind can be found in this
    // folder.
    setenv("TMPDIR", folder_.c_str(), 1);
    // VISUAL is looked at before EDITOR and would hide the command that a case sets.
    unsetenv("VISUAL");
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    unsetenv("EDITOR");
    std::filesystem::remove_all(folder_);
    Editor::TearDown();
  }
  std::string folder_;
};

TEST_F(ExternalEditor, TheEditedTextComesBackWithCrLfAndTheFileGoes) {
  struct Case {
    const char* editor;
    std::string before, after;
    std::vector<int> reports;
  };
  const std::string long_text(kBodyTextLimit, 'a');
  // The file's name is appended to each command as "$1", so "exit 3;" ends before reaching it and
  // "rm" succeeds but leaves nothing to read. In the second case the lone LF gains a CR and the
  // existing CR LF stays. In the last one the file has 24999 + 2 bytes, of which 25000 are read;
  // the "b" is then cut off, giving the old text and one kTextCut.
  const std::vector<Case> cases = {
      {"sed -i s/noon/one/", "See you at noon.\r\nBye", "See you at one.\r\nBye", {}},
      {"printf 'x\\ny\\r\\nz' >", "old", "x\r\ny\r\nz", {}},
      {"exit 3;", "kept as it was", "kept as it was", {kExternalEditorFailed}},
      {"no-such-editor-here", "kept", "kept", {kExternalEditorFailed}},
      {"rm", "gone", "gone", {kExternalEditorFailed}},
      {"printf 'b\\n' >>", long_text, long_text, {kTextCut}},
  };
  for (const Case& c : cases) {
    recording_shell::Reset();
    setenv("EDITOR", c.editor, 1);
    std::string text;
    Then([&] { SetWindowText(Item(IDC_EDIT_TEXT), c.before.c_str()); });
    SystemCommand(IDM_EDIT_EXTERNAL);
    Check([&] { text = hl::TextOf(Item(IDC_EDIT_TEXT)); });
    Click(IDC_EDIT_CANCEL);
    EXPECT_EQ(RunEditorDialog(0, false), kStateEnd);
    EXPECT_EQ(text, c.after) << c.editor;
    EXPECT_EQ(recording_shell::ReportedCodes(), c.reports) << c.editor;
    // Holds for failed runs too: the destructor of PrivateFile removes the folder even when the
    // editor has already deleted the file.
    EXPECT_TRUE(std::filesystem::is_empty(folder_)) << c.editor << ": the temporary file was left";
  }
}

}  // namespace
