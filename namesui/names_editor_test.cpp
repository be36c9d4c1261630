// The editors of the logins, the address book and the mailing lists, driven through their
// buttons and fields, with their sub-dialogs "newname", "extraname" and "getroute".
#include <cctype>
#include <string>

#include "namesui/group_change.h"
#include "namesui/names_fixture_test.h"

namespace {

using names_testing::Lines;
using names_testing::logout_result;
using names_testing::logouts;
using names_testing::NamesFixture;
namespace hl = platform::headless;

class NamesEditor : public NamesFixture {};

// The second "smith" is found only because Add upper-cases the name before looking it up;
// otherwise it would be added again or refused with a box.
TEST_F(NamesEditor, AddStoresTheNameInCapitalsAndOnlyClearsTheFieldForOneAlreadyThere) {
  HWND editor = OpenEditor(PersonalAddressBook);
  Type(editor, IDC_EDIT_NAME, "smith");
  Click(editor, IDC_EDIT_ADD);
  Type(editor, IDC_EDIT_NAME, "smith");
  Click(editor, IDC_EDIT_ADD);
  EXPECT_EQ(Shown(editor, IDC_EDIT_NAME), "");
  Type(editor, IDC_EDIT_NAME, "adams");
  hl::PressKey(VK_RETURN);  // Enter adds as well
  // Handles the pressed key before the table is read.
  Run();
  EXPECT_EQ(Names(PersonalAddressBook), (Lines{"ADAMS", "SMITH"}));
  EXPECT_EQ(ListOf(editor, IDC_EDIT_LIST), (Lines{"SMITH", "ADAMS"}));  // in the order added
  EXPECT_EQ(RouteOf(PersonalAddressBook, "SMITH"), "(none)");
  EXPECT_TRUE(hl::ShownBoxes().empty()) << testing::PrintToString(BoxTexts());

  // The logins editor sorts its list.
  AddEntry(Logins, "ZED");
  HWND logins = OpenEditor(Logins);
  Type(logins, IDC_EDIT_NAME, "amy");
  Click(logins, IDC_EDIT_ADD);
  EXPECT_EQ(ListOf(logins, IDC_EDIT_LIST), (Lines{"AMY", "ZED"}));
}

// Each case gives the typed text, the names then in the table and the boxes shown. The boxes quote
// the name in capitals, because Add upper-cases it before the check.
TEST_F(NamesEditor, AddRefusesBadNamesAndKeepsLongOnesWithinTheirField) {
  struct Case {
    NameKind kind;
    std::string typed;
    Lines names, boxes;
  };
  // Longer than a name may be: 23 characters are kept. For a list the "*" takes one of them, which
  // leaves 22 of the typed ones.
  const std::string long_name(30, 'n');
  const Case cases[] = {
      {PersonalAddressBook, "a,b", {}, {"Illegal name syntax A,B"}},
      {PersonalAddressBook, "x\"y", {}, {"Illegal name syntax X\"Y"}},
      {PersonalAddressBook, "", {}, {}},  // an empty name shows nothing
      {Logins, "*me", {}, {"Illegal name syntax *ME"}},
      {PersonalAddressBook, long_name, {std::string(23, 'N')}, {}},
      {PersonalLists, long_name, {"*" + std::string(22, 'N')}, {}},  // the "*" counts
      {PersonalLists, "*", {"*"}, {}},
  };
  for (const Case& c : cases) {
    HWND editor = OpenEditor(c.kind);
    // Boxes of an earlier case would otherwise be counted again.
    hl::ClearShownBoxes();
    Type(editor, IDC_EDIT_NAME, c.typed);
    // Arranged before the click, because for a list the click does not return until the members'
    // dialog has ended. In the other cases the Escape reaches the editor, which ignores it.
    hl::WhenIdle([] { hl::PressKey(VK_ESCAPE); });  // a new list opens its members
    Click(editor, IDC_EDIT_ADD);
    EXPECT_EQ(Names(c.kind), c.names) << c.typed;
    EXPECT_EQ(BoxTexts(), c.boxes) << c.typed;
    SendMessage(editor, WM_COMMAND, IDC_EDIT_OK, 0);
    // The next case expects a table that holds nothing but its own name.
    FreeNameTable(c.kind);
  }
}

// One table holds 8184 entries; the 32,736 names of all four tables are 4 times 8184.
TEST_F(NamesEditor, AFullTableSaysSoAndStaysAsItWas) {
  for (int index = 0; index < 8184; ++index) {
    char name[kNameSize];
    // Gives N00000 to N08183, so no two names are equal.
    std::snprintf(name, sizeof name, "N%05d", index);
    AddEntry(PersonalAddressBook, name);
  }
  HWND editor = OpenEditor(PersonalAddressBook);
  ASSERT_EQ(ListOf(editor, IDC_EDIT_LIST).size(), 8184u);
  Type(editor, IDC_EDIT_NAME, "zz");
  Click(editor, IDC_EDIT_ADD);
  EXPECT_EQ(BoxTexts(), (Lines{"Not enough memory for requested operation."}));
  // The refused name must leave no trace in the table or in the list: Add returns before it adds
  // the line.
  EXPECT_EQ(name_tables[PersonalAddressBook].count, 8184);
  EXPECT_FALSE(NameExists("ZZ", PersonalAddressBook));
  EXPECT_EQ(ListOf(editor, IDC_EDIT_LIST).size(), 8184u);
}

TEST_F(NamesEditor, ANewListOpensItsMembers) {
  HWND editor = OpenEditor(PersonalLists);
  std::string caption, title;
  // Runs while the members' dialog is open, inside the click below, so the references to the two
  // strings are still valid. It has to close that dialog itself, or the click would not return.
  hl::WhenIdle([&] {
    caption = hl::TextOf(GetActiveWindow());
    title = Shown(GetActiveWindow(), IDC_LIST_TITLE);
    hl::PressKey(VK_ESCAPE);
  });
  Type(editor, IDC_EDIT_NAME, "friends");
  Click(editor, IDC_EDIT_ADD);
  EXPECT_EQ(caption, "Pick a name");
  // The members' dialog is opened for the name as Add left it, upper-cased and with its "*", not
  // as it was typed.
  EXPECT_EQ(title, "*FRIENDS");
  EXPECT_EQ(Names(PersonalLists), Lines{"*FRIENDS"});
  EXPECT_EQ(ListOf(editor, IDC_EDIT_LIST), Lines{"*FRIENDS"});
  EXPECT_TRUE(IsWindow(editor)) << "Escape ends only the members' dialog";
}

// Rename, typed in lower case, does not find the name; picked from the list it renames the
// entry, which keeps its password, route or members.
TEST_F(NamesEditor, RenameFindsTheNameAsTypedAndKeepsTheEntrysValue) {
  struct Case {
    NameKind kind;
    const char *old_name, *typed_new, *new_name, *not_found;
  };
  // For the list, the message about the typed name reads "*smith": the syntax check adds the "*"
  // but leaves the small letters. The new name "jones" becomes "*JONES" because "newname"
  // upper-cases it as well.
  const Case cases[] = {
      {Logins, "SMITH", "jones", "JONES", "Name does not exist smith"},
      {PersonalAddressBook, "SMITH", "jones", "JONES", "Name does not exist smith"},
      {PersonalLists, "*SMITH", "jones", "*JONES", "Name does not exist *smith"},
  };
  // Each table gets a single entry with a value of its own kind, so that a rename which made a
  // fresh entry would show as a lost password, route or member.
  AddEntry(Logins, "SMITH", "SECRET");
  AddEntry(PersonalAddressBook, "SMITH", "HUB:SMITH");
  AddList(PersonalLists, "*SMITH", {"ANNA;X:ANNA", "BOB"});
  for (const Case& c : cases) {
    HWND editor = OpenEditor(c.kind);
    hl::ClearShownBoxes();
    Type(editor, IDC_EDIT_NAME, "smith");
    Click(editor, IDC_EDIT_RENAME);
    EXPECT_EQ(BoxTexts(), Lines{c.not_found});
    // The failed lookup must end before "newname" is opened.
    EXPECT_EQ(modeless_dialogs[kNewNameIndex].window, 0);

    // Picking copies the line into the name field in its stored capitals, which is the form the
    // rename finds.
    Pick(editor, IDC_EDIT_LIST, c.old_name);
    EXPECT_EQ(Shown(editor, IDC_EDIT_NAME), c.old_name);
    Click(editor, IDC_EDIT_RENAME);
    HWND rename = modeless_dialogs[kNewNameIndex].window;
    ASSERT_NE(rename, 0) << c.kind;
    EXPECT_EQ(Shown(rename, IDC_NEW_NAME), c.old_name);
    EXPECT_FALSE(IsWindowEnabled(editor)) << "the editor waits for its sub-dialog";
    Type(rename, IDC_NEW_NAME, c.typed_new);
    Click(rename, IDOK);
    EXPECT_FALSE(IsWindow(rename));
    EXPECT_TRUE(IsWindowEnabled(editor));
    EXPECT_EQ(Names(c.kind), Lines{c.new_name});
    EXPECT_EQ(ListOf(editor, IDC_EDIT_LIST), Lines{c.new_name});
    // The field is emptied by the editor once "newname" has closed and the rename has succeeded.
    EXPECT_EQ(Shown(editor, IDC_EDIT_NAME), "");
    SendMessage(editor, WM_COMMAND, IDC_EDIT_OK, 0);
  }
  EXPECT_EQ(PasswordOf("JONES"), "SECRET");
  EXPECT_EQ(RouteOf(PersonalAddressBook, "JONES"), "HUB:SMITH");
  EXPECT_EQ(Members(PersonalLists, "*JONES"), (Lines{"ANNA;X:ANNA", "BOB"}));
  // Three entries were renamed, but the logout is reserved for the table of logins.
  EXPECT_EQ(logouts, Lines{"SMITH"}) << "only the logins editor logs out";
}

TEST_F(NamesEditor, RenameOntoATakenNameReplacesItOnlyAfterYes) {
  AddEntry(Logins, "SMITH", "MINE");
  AddEntry(Logins, "JONES", "THEIRS");
  HWND editor = OpenEditor(Logins);
  // Takes the whole path: pick, Rename, new name, OK. The editor does the renaming when "newname"
  // closes, so a question about a taken name comes up within the last click, and its answer must
  // be set before this is called.
  auto rename = [&](const char* from, const char* to) {
    Pick(editor, IDC_EDIT_LIST, from);
    Click(editor, IDC_EDIT_RENAME);
    Type(modeless_dialogs[kNewNameIndex].window, IDC_NEW_NAME, to);
    Click(modeless_dialogs[kNewNameIndex].window, IDOK);
  };
  // "newname" turns "smith" into SMITH, equal to the old name, so the rename stops before it looks
  // for a taken name. Otherwise SMITH would be found as taken by itself.
  rename("SMITH", "smith");  // the same name: nothing to do, nothing asked
  EXPECT_TRUE(hl::ShownBoxes().empty());

  hl::AnswerNextBox(IDNO);
  rename("SMITH", "jones");
  EXPECT_EQ(BoxTexts(), Lines{"Name already exists. Replace ? JONES"});
  // After No both entries are still there, JONES with its own password, and nobody has been logged
  // out.
  EXPECT_EQ(Names(Logins), (Lines{"JONES", "SMITH"}));
  EXPECT_EQ(PasswordOf("JONES"), "THEIRS");
  EXPECT_TRUE(logouts.empty());

  hl::AnswerNextBox(IDYES);
  rename("SMITH", "jones");
  EXPECT_EQ(Names(Logins), Lines{"JONES"});
  // The password came along from SMITH; the entry that was JONES before, with THEIRS, has been
  // deleted.
  EXPECT_EQ(PasswordOf("JONES"), "MINE");
  EXPECT_EQ(ListOf(editor, IDC_EDIT_LIST), Lines{"JONES"});
  // The renamed login is logged out first, then the one it replaced.
  EXPECT_EQ(logouts, (Lines{"SMITH", "JONES"}));
}

TEST_F(NamesEditor, RenameRefusesABadNewNameAndCancelChangesNothing) {
  AddEntry(PersonalAddressBook, "SMITH");
  HWND editor = OpenEditor(PersonalAddressBook);
  Pick(editor, IDC_EDIT_LIST, "SMITH");
  Click(editor, IDC_EDIT_RENAME);
  HWND rename = modeless_dialogs[kNewNameIndex].window;
  // A colon is not allowed in a name.
  Type(rename, IDC_NEW_NAME, "a:b");
  Click(rename, IDOK);
  EXPECT_EQ(BoxTexts(), Lines{"Illegal name syntax A:B"});
  EXPECT_TRUE(IsWindow(rename)) << "a bad name keeps the dialog";
  // The refused "A:B" is still in new_name at this point. Cancel empties it, so the editor renames
  // nothing when the dialog closes.
  Click(rename, IDCANCEL);
  EXPECT_FALSE(IsWindow(rename));
  EXPECT_EQ(Names(PersonalAddressBook), Lines{"SMITH"});
  EXPECT_EQ(ListOf(editor, IDC_EDIT_LIST), Lines{"SMITH"});
}

TEST_F(NamesEditor, DeleteTakesTheEqualLineAndLogsTheLoginOut) {
  // The address book shows its names in the order added: SMITHERS above SMITH.
  HWND book = OpenEditor(PersonalAddressBook);
  // The order matters: with SMITHERS first, a search by prefix would meet it before SMITH and
  // delete the wrong line.
  for (const char* name : {"smithers", "smith"}) {
    Type(book, IDC_EDIT_NAME, name);
    Click(book, IDC_EDIT_ADD);
  }
  ASSERT_EQ(ListOf(book, IDC_EDIT_LIST), (Lines{"SMITHERS", "SMITH"}));
  Type(book, IDC_EDIT_NAME, "smith");
  Click(book, IDC_EDIT_DELETE);
  EXPECT_EQ(ListOf(book, IDC_EDIT_LIST), Lines{"SMITHERS"}) << "SMITHERS begins with SMITH";
  EXPECT_EQ(Names(PersonalAddressBook), Lines{"SMITHERS"});
  SendMessage(book, WM_COMMAND, IDC_EDIT_OK, 0);
  EXPECT_TRUE(logouts.empty()) << "only logins are logged out";

  AddEntry(Logins, "SMITHERS");
  AddEntry(Logins, "SMITH");
  HWND editor = OpenEditor(Logins);
  // Typed in small letters, as Delete upper-cases the name, while Rename and Password look it up
  // as typed.
  Type(editor, IDC_EDIT_NAME, "smithers");
  Click(editor, IDC_EDIT_DELETE);
  EXPECT_EQ(ListOf(editor, IDC_EDIT_LIST), Lines{"SMITH"});
  EXPECT_EQ(Names(Logins), Lines{"SMITH"});
  EXPECT_EQ(logouts, Lines{"SMITHERS"});

  Type(editor, IDC_EDIT_NAME, "nobody");
  Click(editor, IDC_EDIT_DELETE);
  EXPECT_EQ(BoxTexts(), Lines{"Name does not exist NOBODY"});
  // Still only the earlier logout: a failed deletion returns before it reaches the logout.
  EXPECT_EQ(logouts, Lines{"SMITHERS"});

  // The Dispatcher gone: the login leaves the list, and nothing is shown for the logout.
  hl::ClearShownBoxes();
  // Makes the logout fail as it does without a Dispatcher. By then the entry and its line are
  // gone, so the failure must not stop the deletion.
  logout_result = -11006;
  Type(editor, IDC_EDIT_NAME, "smith");
  Click(editor, IDC_EDIT_DELETE);
  EXPECT_TRUE(Names(Logins).empty());
  EXPECT_TRUE(ListOf(editor, IDC_EDIT_LIST).empty());
  EXPECT_TRUE(hl::ShownBoxes().empty()) << testing::PrintToString(BoxTexts());
}

TEST_F(NamesEditor, ThePasswordDialogNeverShowsTheStoredPassword) {
  AddEntry(Logins, "SMITH", "HIDDEN7");
  HWND editor = OpenEditor(Logins);
  Type(editor, IDC_EDIT_NAME, "smith");
  Click(editor, IDC_EDIT_VALUE);
  EXPECT_EQ(BoxTexts(), Lines{"Name does not exist smith"}) << "looked up as typed";
  Pick(editor, IDC_EDIT_LIST, "SMITH", true);  // a double click is Password
  HWND password = modeless_dialogs[kPasswordIndex].window;
  ASSERT_NE(password, 0);
  EXPECT_EQ(hl::TextOf(password), "Logon Password");
  EXPECT_EQ(Shown(password, IDC_LOGON_NAME), "SMITH");
  // The dialog puts the stored password into its masked field, so both the window dump and the
  // screen text are searched for it.
  EXPECT_EQ(hl::DumpWindows().find("HIDDEN7"), std::string::npos);
  EXPECT_EQ(hl::ScreenText().find("HIDDEN7"), std::string::npos);
  // 18 characters, three more than a password may have.
  Type(password, IDC_LOGON_PASSWORD, "new password 12345");
  Click(password, IDOK);
  EXPECT_FALSE(IsWindow(password));
  EXPECT_EQ(PasswordOf("SMITH"), "NEW PASSWORD 12") << "15 characters, upper-cased";
  EXPECT_EQ(current_record.password[0], '\0') << "no copy is left behind";

  Pick(editor, IDC_EDIT_LIST, "SMITH");
  Click(editor, IDC_EDIT_VALUE);
  // The emptied field must not count, because Cancel closes the dialog without storing anything.
  Type(modeless_dialogs[kPasswordIndex].window, IDC_LOGON_PASSWORD, "");
  Click(modeless_dialogs[kPasswordIndex].window, IDCANCEL);
  EXPECT_EQ(PasswordOf("SMITH"), "NEW PASSWORD 12");
}

TEST_F(NamesEditor, TheAddressBookRouteIsCheckedBeforeItIsStored) {
  AddEntry(PersonalAddressBook, "ANNA", "OLD:ANNA");
  // 249 characters with quoted parts.
  const std::string element = "g\"" + std::string(60, 'q') + "\"";
  const std::string quoted = element + ":" + element + ":" + element + ":" + std::string(54, 'x');
  std::string upper = quoted;
  // The cast is needed because toupper accepts only values of an unsigned char; a negative char
  // would be undefined.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string typed;
    Lines boxes;
    bool stays;
    std::string stored;
  };
  // The cases build on one another: "stored" is the route after the case, and the next one starts
  // with it. The two refused routes leave OLD:ANNA in place, and the empty text at the end removes
  // the route.
  const Case cases[] = {
      {"OFFICE2:\"ANNA", {"Illegal character in route."}, true, "OLD:ANNA"},
      {"OFFICE2:ANNA\"X", {"Unmatched quote in route."}, true, "OLD:ANNA"},
      {"office2:anna", {}, false, "OFFICE2:ANNA"},
      {"hub:gw\"a.b\"", {}, false, "HUB:GW\"A.B\""},  // quoted parts too
      {quoted, {}, false, upper},
      {"", {}, false, "(none)"},
  };
  HWND editor = OpenEditor(PersonalAddressBook);
  for (const Case& c : cases) {
    hl::ClearShownBoxes();
    // Taken before the dialog opens, to check that its field starts with the stored route.
    // "(none)" is how RouteOf writes a missing route, which the dialog shows as an empty field.
    const std::string before = RouteOf(PersonalAddressBook, "ANNA");
    Pick(editor, IDC_EDIT_LIST, "ANNA");
    Click(editor, IDC_EDIT_VALUE);
    HWND route = modeless_dialogs[kRouteIndex].window;
    ASSERT_NE(route, 0) << c.typed;
    EXPECT_EQ(Shown(route, IDC_ROUTE_TEXT), before == "(none)" ? "" : before) << c.typed;
    Type(route, IDC_ROUTE_TEXT, c.typed);
    Click(route, IDOK);
    EXPECT_EQ(BoxTexts(), c.boxes) << c.typed;
    EXPECT_EQ(IsWindow(route) != 0, c.stays) << c.typed;
    EXPECT_EQ(RouteOf(PersonalAddressBook, "ANNA"), c.stored) << c.typed;
    // A refused route keeps the dialog open. It has to be closed here, or the editor would still
    // be waiting for it in the next case.
    if (IsWindow(route)) Click(route, IDCANCEL);
  }
}

TEST_F(NamesEditor, OnlyOkClosesAnEditorAndTheLoginsEditorLogsEverybodyIn) {
  // Static so that the lambda below can count without capturing anything. It is set to zero
  // separately because a static keeps its value if the test runs again in the same process.
  static int runs = 0;
  runs = 0;
  const LoginsRunner previous = InstallLoginsRunner([] { return ++runs; });
  for (NameKind kind : {Logins, PersonalAddressBook, PersonalLists}) {
    HWND editor = OpenEditor(kind);
    EXPECT_FALSE(IsWindowEnabled(main_window));
    // Cancelling is tried both ways, by the Escape key and by the command IDCANCEL; the editor
    // must ignore both.
    hl::PressKey(VK_ESCAPE);
    Run();
    SendMessage(editor, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(IsWindow(editor)) << kind;
    Click(editor, IDC_EDIT_OK);
    EXPECT_FALSE(IsWindow(editor)) << kind;
    EXPECT_TRUE(IsWindowEnabled(main_window));
  }
  // Three editors were closed, but only the one for the logins starts the runner.
  EXPECT_EQ(runs, 1);
  // The runner is shared by the whole program, so the one installed before is put back for the
  // tests that follow.
  InstallLoginsRunner(previous);
}

// A list named by another list is neither deleted nor renamed: the other list would name a
// list that exists nowhere, and the next load would empty the whole table.
TEST_F(NamesEditor, AListNamedByAnotherStaysWhole) {
  AddList(PersonalLists, "*OUTER", {"*TEAM"});
  AddList(PersonalLists, "*TEAM", {"SMITH;HUB:SMITH"});
  // Adding the lists may have marked the table as changed. Starting from 0 shows below that a
  // change which is undone leaves no mark either.
  name_tables[PersonalLists].modified = 0;
  HWND editor = OpenEditor(PersonalLists);
  Type(editor, IDC_EDIT_NAME, "*team");
  Click(editor, IDC_EDIT_DELETE);
  Pick(editor, IDC_EDIT_LIST, "*TEAM");
  Click(editor, IDC_EDIT_RENAME);
  Type(modeless_dialogs[kNewNameIndex].window, IDC_NEW_NAME, "crew");
  Click(modeless_dialogs[kNewNameIndex].window, IDOK);
  // One box for each attempt, the deletion and the rename. The message about a cycle also stands
  // for a list that is named but defined nowhere.
  EXPECT_EQ(BoxTexts(), (Lines{"Mailing lists contain cycle.", "Mailing lists contain cycle."}));
  EXPECT_EQ(Names(PersonalLists), (Lines{"*OUTER", "*TEAM"}));
  EXPECT_EQ(Members(PersonalLists, "*TEAM"), Lines{"SMITH;HUB:SMITH"});
  EXPECT_EQ(Members(PersonalLists, "*OUTER"), Lines{"*TEAM"});
  EXPECT_EQ(ListOf(editor, IDC_EDIT_LIST), (Lines{"*OUTER", "*TEAM"}));
  EXPECT_EQ(name_tables[PersonalLists].modified, 0);

  // The same deletion now succeeds, as no list names *OUTER. *TEAM, which it named, stays.
  Type(editor, IDC_EDIT_NAME, "*outer");  // named by nobody
  Click(editor, IDC_EDIT_DELETE);
  EXPECT_EQ(Names(PersonalLists), Lines{"*TEAM"});
  EXPECT_EQ(ListOf(editor, IDC_EDIT_LIST), Lines{"*TEAM"});
}

}  // namespace
