// "GROUPCHANGE", the members of one mailing list, and the members' route dialog. The dialog is
// made here without its modal loop and driven through its procedure.
#include "namesui/group_change.h"

#include <string>

#include "compose/delivery_log.h"
#include "compose/route_parser.h"
#include "compose/route_tree.h"
#include "namesui/names_fixture_test.h"

namespace {

using names_testing::Lines;
using names_testing::NamesFixture;
namespace hl = platform::headless;

class GroupChange : public NamesFixture {
 protected:
  void SetUp() override {
    NamesFixture::SetUp();
    Build();
  }
  void TearDown() override {
    if (dialog_ != 0) DestroyWindow(dialog_);
    NamesFixture::TearDown();
  }
  // Both address books, with a name in each; the lists *OUTER = {*TEAM}, *TEAM = {SMITH};
  // the public list *STAFF.
  static void Build() {
    for (int kind = 0; kind < kNameKindCount; ++kind) FreeNameTable(static_cast<NameKind>(kind));
    AddEntry(PersonalAddressBook, "ANNA", "OFFICE2:ANNA");
    AddEntry(PersonalAddressBook, "BOTH", "MINE:BOTH");
    AddEntry(PublicAddressBook, "BOTH", "PUBLIC:BOTH");
    AddEntry(PublicAddressBook, "PUB");
    AddList(PersonalLists, "*OUTER", {"*TEAM"});
    AddList(PersonalLists, "*TEAM", {"SMITH"});
    AddList(PublicLists, "*STAFF");
    name_tables[PersonalLists].modified = 0;
  }
  HWND Open(const char* list) {
    std::strcpy(current_name, list);
    dialog_ = CreateDialog(instance, "GROUPCHANGE", main_window, DLGGROUPCHANGE);
    ShowWindow(dialog_, SW_SHOW);  // its template leaves that to the modal loop
    Run();
    return dialog_;
  }
  void Add(const std::string& typed) {
    Type(dialog_, IDC_PICK_NAME, typed);
    Click(dialog_, IDC_PICK_ADD);
  }

  HWND dialog_ = 0;
};

TEST_F(GroupChange, ShowsTheMembersBesideEveryNameThatCanBeAdded) {
  Open("*TEAM");
  EXPECT_EQ(hl::TextOf(dialog_), "Pick a name");
  EXPECT_EQ(Shown(dialog_, IDC_LIST_TITLE), "*TEAM");
  EXPECT_EQ(ListOf(dialog_, IDC_MEMBER_LIST), Lines{"SMITH"});
  EXPECT_EQ(ListOf(dialog_, IDC_PICK_LIST), (Lines{"*OUTER", "*STAFF", "*TEAM", "ANNA", "BOTH", "BOTH", "PUB"}));
  Pick(dialog_, IDC_PICK_LIST, "ANNA");
  EXPECT_EQ(Shown(dialog_, IDC_PICK_NAME), "ANNA");
  Pick(dialog_, IDC_PICK_LIST, "PUB", true);  // a double click adds
  EXPECT_EQ(Members(PersonalLists, "*TEAM"), (Lines{"PUB", "SMITH"}));
  EXPECT_EQ(Shown(dialog_, IDC_PICK_NAME), "");
}

TEST_F(GroupChange, AddingAMember) {
  struct Case {
    std::string typed;
    Lines boxes, members;
  };
  const Case cases[] = {
      {"anna", {}, {"ANNA;OFFICE2:ANNA", "SMITH"}},
      {"both", {}, {"BOTH;PUBLIC:BOTH", "SMITH"}},  // the public book's route wins
      {"pub", {}, {"PUB", "SMITH"}},
      {"nobody", {}, {"NOBODY", "SMITH"}},
      {"*staff", {}, {"*STAFF", "SMITH"}},
      {"*nosuch", {"Mailing list is not defined"}, {"SMITH"}},
      {"a,b", {"Illegal name syntax *A,B"}, {"SMITH"}},
      {"", {}, {"SMITH"}},
      {"*outer", {"Adding name would create cycle."}, {"SMITH"}},  // *OUTER holds *TEAM
      {"*team", {"Adding name would create cycle."}, {"SMITH"}},
  };
  for (const Case& c : cases) {
    Build();
    Open("*TEAM");
    hl::ClearShownBoxes();
    Add(c.typed);
    EXPECT_EQ(BoxTexts(), c.boxes) << c.typed;
    EXPECT_EQ(Members(PersonalLists, "*TEAM"), c.members) << c.typed;
    EXPECT_EQ(Members(PersonalLists, "*OUTER"), Lines{"*TEAM"}) << c.typed;
    Lines shown;
    for (const std::string& member : c.members) shown.push_back(member.substr(0, member.find(';')));
    EXPECT_EQ(ListOf(dialog_, IDC_MEMBER_LIST), shown) << c.typed;
    EXPECT_EQ(Shown(dialog_, IDC_PICK_NAME), "") << c.typed;
    EXPECT_EQ(name_tables[PersonalLists].modified, c.boxes.empty() && !c.typed.empty() ? 1 : 0) << c.typed;
    DestroyWindow(dialog_);
    dialog_ = 0;
  }
  // The member's route is its own copy: the address book entry can go.
  Build();
  Open("*TEAM");
  Add("anna");
  ASSERT_EQ(DeleteName("ANNA", PersonalAddressBook), 0);
  EXPECT_EQ(Members(PersonalLists, "*TEAM"), (Lines{"ANNA;OFFICE2:ANNA", "SMITH"}));
}

TEST_F(GroupChange, AMemberAlreadyThereIsReplacedOnlyAfterYes) {
  AddList(PersonalLists, "*CREW", {"ANNA;OLD:ANNA"});
  Open("*CREW");
  hl::AnswerNextBox(IDNO);
  Add("anna");
  EXPECT_EQ(BoxTexts(), Lines{"Name already exists. Replace ? ANNA"});
  EXPECT_EQ(Members(PersonalLists, "*CREW"), Lines{"ANNA;OLD:ANNA"});
  hl::AnswerNextBox(IDYES);
  Add("anna");
  EXPECT_EQ(Members(PersonalLists, "*CREW"), Lines{"ANNA;OFFICE2:ANNA"});
  EXPECT_EQ(ListOf(dialog_, IDC_MEMBER_LIST), Lines{"ANNA"});
}

TEST_F(GroupChange, AFullListSaysSoAndStaysAsItWas) {
  Lines members;
  for (int index = 0; index < 8184; ++index) members.push_back("M" + std::to_string(10000 + index));
  AddList(PersonalLists, "*BIG", members);
  Open("*BIG");
  Add("anna");  // its route copy must not leak
  EXPECT_EQ(BoxTexts(), Lines{"Not enough memory for requested operation."});
  EXPECT_EQ(Members(PersonalLists, "*BIG"), members);
  EXPECT_EQ(ListOf(dialog_, IDC_MEMBER_LIST).size(), 8184u);
}

// Lists that already fail the check (made here directly): a member replaced with Yes is put
// back as it was, route and all, instead of being lost.
TEST_F(GroupChange, AReplacedMemberWhoseCheckFailsKeepsItsOldRoute) {
  AddList(PersonalLists, "*LOOP", {"*RING"});
  AddList(PersonalLists, "*RING", {"*LOOP;OLD:ROUTE"});
  Open("*RING");
  hl::AnswerNextBox(IDYES);
  Add("*loop");
  EXPECT_EQ(BoxTexts(), (Lines{"Name already exists. Replace ? *LOOP", "Adding name would create cycle."}));
  EXPECT_EQ(Members(PersonalLists, "*RING"), Lines{"*LOOP;OLD:ROUTE"});
  EXPECT_EQ(ListOf(dialog_, IDC_MEMBER_LIST), Lines{"*LOOP"});
}

TEST_F(GroupChange, DeleteAndADoubleClickTakeTheSelectedMemberOut) {
  AddList(PersonalLists, "*CREW", {"ANNA", "BOB", "CARL"});
  Open("*CREW");
  Click(dialog_, IDC_PICK_DELETE);  // nothing selected: nothing to do
  Pick(dialog_, IDC_MEMBER_LIST, "BOB");
  Click(dialog_, IDC_PICK_DELETE);
  Pick(dialog_, IDC_MEMBER_LIST, "CARL", true);
  EXPECT_EQ(Members(PersonalLists, "*CREW"), Lines{"ANNA"});
  EXPECT_EQ(ListOf(dialog_, IDC_MEMBER_LIST), Lines{"ANNA"});
  EXPECT_TRUE(hl::ShownBoxes().empty());
}

// The route dialog of a member: checked, then stored in canonical form; on a member that
// names a list the route is kept, and resolution expands the list without it.
TEST_F(GroupChange, AMembersRouteIsCheckedAndStoredInCanonicalForm) {
  Open("*OUTER");
  Lines shown_at_open;
  std::string stayed;
  hl::WhenIdle([] {
    Type(GetActiveWindow(), IDC_ROUTE_TEXT, "OFFICE2:ANNA\"X");
    hl::PressKey(VK_RETURN);
  });
  hl::WhenIdle([&stayed] {
    stayed = hl::TextOf(GetActiveWindow());
    Type(GetActiveWindow(), IDC_ROUTE_TEXT, "gw : x\"Mr. x\" ,hub:x");
    hl::PressKey(VK_RETURN);
  });
  Pick(dialog_, IDC_MEMBER_LIST, "*TEAM");
  Click(dialog_, IDC_MEMBER_ROUTE);
  EXPECT_EQ(BoxTexts(), Lines{"Unmatched quote in route."});
  EXPECT_EQ(stayed, "Route");
  EXPECT_EQ(Members(PersonalLists, "*OUTER"), Lines{"*TEAM;GW:X\"Mr. x\", HUB:X"});
  // Resolution expands the list and goes nowhere near the route.
  ASSERT_EQ(InitDeliveryLog(), 0);
  ASSERT_EQ(BeginRouteTree(), 0);
  ASSERT_EQ(ParseRouteText("*OUTER", true), 0);
  ASSERT_NE(RouteRoot()->first_child, nullptr);
  EXPECT_STREQ(RouteRoot()->first_child->name, "SMITH");
  EXPECT_EQ(RouteRoot()->first_child->next_sibling, nullptr);
  EndRouteTree();

  std::string shown;
  hl::WhenIdle([&shown] {
    shown = Shown(GetActiveWindow(), IDC_ROUTE_TEXT);
    Type(GetActiveWindow(), IDC_ROUTE_TEXT, "   ");
    hl::PressKey(VK_RETURN);
  });
  Click(dialog_, IDC_MEMBER_ROUTE);
  EXPECT_EQ(shown, "GW:X\"Mr. x\", HUB:X");
  EXPECT_EQ(Members(PersonalLists, "*OUTER"), Lines{"*TEAM"}) << "blank is no route";
}

}  // namespace
