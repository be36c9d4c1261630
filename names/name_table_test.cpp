/*
 * Exercises the global name tables through their public functions and checks the sort order, the
 * error codes, who owns which block and what a refused edit leaves behind. Small helpers build
 * records, add them and read tables back as string vectors, so that a test can compare a whole
 * table at once. The fixture empties the tables after each of its tests and compares the number of
 * live blocks with the number at the start, so a route or member table that nobody released fails
 * the test. A test whose add is refused must therefore free the record's route itself.
 */
#include "names/name_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "names/name_pool.h"
#include "platform/kernel/memory.h"
#include "shell/block_memory.h"

namespace {

// The tables are globals that outlive a test, so TearDown has to bring them back to empty for the
// next one.
class NameTables : public ::testing::Test {
 protected:
  void SetUp() override { live_before_ = platform::memory::LiveBlockCount(); }
  void TearDown() override {
    for (int kind = 0; kind < kNameKindCount; ++kind) {
      FreeNameTable(static_cast<NameKind>(kind));
      // FreeNameTable keeps this flag, so without the reset one test's edits would show in the
      // next.
      name_tables[kind].modified = 0;
    }
    // Ends a simulated failure that a test left armed, for instance when an ASSERT made it return
    // early.
    platform::memory::FailNextAllocations(0);
    EXPECT_EQ(platform::memory::LiveBlockCount(), live_before_) << "blocks leaked";
  }
  size_t live_before_ = 0;
};

// A route given here becomes a new block that belongs to the caller until an add or replace takes
// it over. A name longer than 23 characters is cut.
NameRecord Named(NameKind kind, const std::string& name, const char* route = nullptr) {
  NameRecord record = FreshNameRecord(kind);
  snprintf(record.name, sizeof record.name, "%s", name.c_str());
  if (route != nullptr) record.route = MakeRouteText(route);
  return record;
}

// Returns void because ASSERT_EQ requires it. A failed ASSERT leaves only this helper, and the
// calling test runs on. A name already present counts as success, but a route passed with it would
// then be left without an owner.
void Add(NameKind kind, const std::string& name, const char* route = nullptr) {
  NameRecord record = Named(kind, name, route);
  ASSERT_EQ(AddName(&record, kind), 0) << name;
}

std::vector<std::string> Names(NameKind kind) {
  std::vector<std::string> names;
  ForEachName(kind, [&](const char* name) {
    names.emplace_back(name);
    return true;
  });
  return names;
}

// Gives NAME;ROUTE for a member with a route and just NAME for one without. An absent list and an
// empty one both give an empty vector, so a test that must tell them apart has to call GetName.
std::vector<std::string> Members(NameKind kind, const std::string& list) {
  NameRecord record;
  std::vector<std::string> members;
  if (GetName(list.c_str(), kind, &record) < 0) return members;
  ForEachMember(record, [&](const char* name, const char* route) {
    members.push_back(route ? std::string(name) + ";" + route : std::string(name));
    return true;
  });
  return members;
}

// Builds lists from "LIST=MEMBER,MEMBER" descriptions.
void DefineList(NameKind kind, const std::string& list, const std::vector<std::string>& members) {
  // The members are collected in the record first, so their names are in the pool before the list
  // has an entry. AddName then hands the member table over.
  NameRecord record = Named(kind, list);
  for (const std::string& member : members) {
    NameRecord entry = Named(kind, member);
    ASSERT_EQ(AddRecordMember(&record, &entry), 0);
  }
  ASSERT_EQ(AddName(&record, kind), 0);
}

TEST(NameSyntax, ChecksAndCompletesNames) {
  struct Case {
    const char* name;
    NameKind kind;
    int result;
    // The buffer after the call, compared for refused names too: A** has already gained its
    // leading star by then.
    const char* after;
  } cases[] = {
      {"FRIENDS", PersonalLists, 0, "*FRIENDS"},
      {"ABCDEFGHIJKLMNOPQRSTUVW", PersonalLists, 0, "*ABCDEFGHIJKLMNOPQRSTUV"},
      {"*", PublicLists, 0, "*"},
      {"*TEAM", PersonalLists, 0, "*TEAM"},
      {"", PersonalLists, -10100, ""},
      {"", Logins, -10100, ""},
      {"A,B", PersonalAddressBook, -10101, "A,B"},
      {"JOHN SMITH", PersonalAddressBook, 0, "JOHN SMITH"},
      {"*X", PersonalAddressBook, -10101, "*X"},
      {"A**", PersonalLists, -10101, "*A**"},
      {"TAB\tX", Logins, -10101, "TAB\tX"},
      {"DEL\x7f", Logins, -10101, "DEL\x7f"},
      {"\xe4LG", Logins, 0, "\xe4LG"},
  };
  for (const Case& test : cases) {
    // The buffer needs its full size because the star is inserted in place. The 23-letter case
    // fills it and loses its W.
    char name[kNameSize] = {};
    snprintf(name, sizeof name, "%s", test.name);
    EXPECT_EQ(CheckNameSyntax(name, test.kind), test.result) << test.name;
    EXPECT_STREQ(name, test.after) << test.name;
  }
  for (char c : std::string("\"()*,/:;?\\")) EXPECT_FALSE(IsNameCharacter(c)) << c;
}

TEST_F(NameTables, KeepsSignedByteOrderAndAddsEachNameOnce) {
  // Seven adds give six names, as the second A is ignored. Taken as signed bytes, 0x80 is -128 and
  // 0xE4 is -28, so the name starting with 0x80 comes first, and A followed by 0xE4 sorts before
  // A, which has its NUL (0) in that place.
  for (const char* name : {"C", "A", "\x80Z", "B", "A", "AB", "A\xE4"}) Add(PersonalAddressBook, name);
  EXPECT_EQ(Names(PersonalAddressBook), (std::vector<std::string>{"\x80Z", "A\xE4", "A", "AB", "B", "C"}));
  EXPECT_EQ(name_tables[PersonalAddressBook].count, 6);
  EXPECT_TRUE(NameExists("AB", PersonalAddressBook));
  // Names are compared without case folding, so ab is not AB.
  EXPECT_FALSE(NameExists("ab", PersonalAddressBook));
  EXPECT_EQ(name_tables[PersonalAddressBook].modified, 1);
}

TEST_F(NameTables, GetNameCopiesPasswordsAndLendsRoutes) {
  NameRecord login = Named(Logins, "ANN");
  snprintf(login.password, sizeof login.password, "SECRET");
  ASSERT_EQ(AddName(&login, Logins), 0);
  Add(Logins, "BOB");
  Add(PersonalAddressBook, "CARL", "GW:CARL");
  NameRecord record;
  ASSERT_EQ(GetName("ANN", Logins, &record), 0);
  EXPECT_STREQ(record.password, "SECRET");
  // BOB is read into the record that just held SECRET, so an old password left in it would show
  // here.
  ASSERT_EQ(GetName("BOB", Logins, &record), 0);
  EXPECT_STREQ(record.password, "");
  ASSERT_EQ(GetName("CARL", PersonalAddressBook, &record), 0);
  char route[64];
  // The record only borrows this handle. The test must not free it, since TearDown releases it
  // with the table.
  ReadRouteText(record.route, route, sizeof route);
  EXPECT_STREQ(route, "GW:CARL");
  EXPECT_EQ(GetName("NOBODY", PersonalAddressBook, &record), -10102);
}

TEST_F(NameTables, EntryBlockGrowsAndShrinksInStepsOfEight) {
  const NameTable& table = name_tables[PersonalAddressBook];
  for (int i = 0; i < 8; ++i) Add(PersonalAddressBook, "N" + std::to_string(i));
  EXPECT_EQ(GlobalSize(table.entries), 8u * kNameEntryBytes);
  // The ninth entry does not fit a block for eight, so the room jumps to 16 entries; back at
  // eight, it shrinks again.
  Add(PersonalAddressBook, "N8");
  EXPECT_EQ(GlobalSize(table.entries), 16u * kNameEntryBytes);
  EXPECT_EQ(DeleteName("N8", PersonalAddressBook), 0);
  EXPECT_EQ(GlobalSize(table.entries), 8u * kNameEntryBytes);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(DeleteName(("N" + std::to_string(i)).c_str(), PersonalAddressBook), 0);
  // With the last entry gone the block is released too, which keeps the rule that the handle is 0
  // exactly when the count is 0.
  EXPECT_EQ(table.entries, 0);
  EXPECT_EQ(table.count, 0);
}

// Covers DeleteName and AddName, which set the flag before they know the outcome. ReplaceName sets
// it only on success and is not among the attempts.
TEST_F(NameTables, EveryAttemptedChangeMarksTheTable) {
  // Eight names fill the entry block, so a ninth needs memory.
  for (const char* name : {"A", "C", "D", "E", "F", "G", "H", "I"}) Add(PersonalAddressBook, name);
  const std::vector<std::string> before = Names(PersonalAddressBook);
  const struct {
    const char* what;
    std::function<int()> attempt;
    int result;
  } attempts[] = {
      {"deleting an absent name", [] { return DeleteName("B", PersonalAddressBook); }, -10102},
      {"adding a name that is there",
       [] {
         NameRecord again = Named(PersonalAddressBook, "A");
         return AddName(&again, PersonalAddressBook);
       },
       0},
      {"adding without memory",
       [] {
         NameRecord more = Named(PersonalAddressBook, "B");
         // Armed after the record is built and disarmed right after the call, so that the failure
         // meets AddName alone.
         platform::memory::FailNextAllocations(1);
         const int result = AddName(&more, PersonalAddressBook);
         platform::memory::FailNextAllocations(0);
         return result;
       },
       -500},
  };
  for (const auto& a : attempts) {
    // Cleared in each round, because the setup and the attempt before have already set it.
    name_tables[PersonalAddressBook].modified = 0;
    EXPECT_EQ(a.attempt(), a.result) << a.what;
    EXPECT_EQ(name_tables[PersonalAddressBook].modified, 1) << a.what;
    EXPECT_EQ(Names(PersonalAddressBook), before) << a.what;
  }
}

TEST_F(NameTables, DeletingAListReleasesItsMembersAndTheirRoutes) {
  const size_t before = platform::memory::LiveBlockCount();
  NameRecord list = Named(PersonalLists, "*TEAM");
  NameRecord ann = Named(PersonalLists, "ANN", "GW:ANN");
  NameRecord bob = Named(PersonalLists, "BOB");
  ASSERT_EQ(AddRecordMember(&list, &ann), 0);
  ASSERT_EQ(AddRecordMember(&list, &bob), 0);
  ASSERT_EQ(AddName(&list, PersonalLists), 0);
  EXPECT_EQ(Members(PersonalLists, "*TEAM"), (std::vector<std::string>{"ANN;GW:ANN", "BOB"}));
  EXPECT_EQ(DeleteName("*TEAM", PersonalLists), 0);
  // Deleting the only list releases its member table, ANN's route and the entry array. The blanked
  // names stay in the pool, which goes only with the whole table.
  EXPECT_EQ(platform::memory::LiveBlockCount(), before + 1) << "only the pool stays";
}

TEST_F(NameTables, ReplaceNameMovesTheEntryToItsNewPlace) {
  for (const char* name : {"A", "C", "E", "G"}) Add(PersonalAddressBook, name, "R");
  NameRecord renamed = Named(PersonalAddressBook, "B", "NEW:ROUTE");
  // E stands at index 2 and B belongs at 1, so C moves up one place.
  ASSERT_EQ(ReplaceName("E", &renamed, PersonalAddressBook), 0);
  EXPECT_EQ(Names(PersonalAddressBook), (std::vector<std::string>{"A", "B", "C", "G"}));
  NameRecord record;
  ASSERT_EQ(GetName("B", PersonalAddressBook, &record), 0);
  // The same handle, not a copy: the table took the block over, and E's old route was released.
  EXPECT_EQ(record.route, renamed.route);

  renamed = Named(PersonalAddressBook, "Z");
  // Z would go to slot 4 of A, B, C, G; once A has left slot 0, that is slot 3. The record has no
  // route, so A's block is released and the entry holds 0.
  ASSERT_EQ(ReplaceName("A", &renamed, PersonalAddressBook), 0);
  EXPECT_EQ(Names(PersonalAddressBook), (std::vector<std::string>{"B", "C", "G", "Z"}));

  NameRecord clash = Named(PersonalAddressBook, "C");
  // This record has no route, so the refusals leave nothing to free. The old name is looked up
  // first, so Q gives -10102 although C, the new name, is taken.
  EXPECT_EQ(ReplaceName("B", &clash, PersonalAddressBook), -10103);
  EXPECT_EQ(ReplaceName("Q", &clash, PersonalAddressBook), -10102);
  EXPECT_EQ(Names(PersonalAddressBook), (std::vector<std::string>{"B", "C", "G", "Z"}));
}

TEST_F(NameTables, ReplaceKeepsALoginsOwnName) {
  NameRecord login = Named(Logins, "ANN");
  snprintf(login.password, sizeof login.password, "OLD");
  ASSERT_EQ(AddName(&login, Logins), 0);
  snprintf(login.password, sizeof login.password, "NEW");
  // The new name is in the table, but as this entry's own, so it is no clash and the entry keeps
  // its slot.
  ASSERT_EQ(ReplaceName("ANN", &login, Logins), 0);
  NameRecord record;
  ASSERT_EQ(GetName("ANN", Logins, &record), 0);
  EXPECT_STREQ(record.password, "NEW");
  EXPECT_EQ(name_tables[Logins].count, 1);
}

TEST_F(NameTables, FreeingKeepsModifiedAndFilePath) {
  Add(PersonalAddressBook, "A", "X:A");
  name_file_paths[PersonalAddressBook] = 77;
  FreeNameTable(PersonalAddressBook);
  EXPECT_EQ(name_tables[PersonalAddressBook].count, 0);
  EXPECT_EQ(name_tables[PersonalAddressBook].entries, 0);
  EXPECT_EQ(name_tables[PersonalAddressBook].pool, 0);
  EXPECT_EQ(name_tables[PersonalAddressBook].modified, 1);
  EXPECT_EQ(name_file_paths[PersonalAddressBook], 77);
  // This setting is a global that TearDown does not reset, so the test puts it back itself.
  name_file_paths[PersonalAddressBook] = 0;
}

TEST_F(NameTables, ForEachNameSurvivesDeletionsByTheVisitor) {
  for (const char* name : {"A", "B", "C", "D"}) Add(Logins, name);
  std::vector<std::string> seen;
  ForEachName(Logins, [&](const char* name) {
    seen.emplace_back(name);
    // Deleting B at index 1 moves C into its place. A walk that just counted up would go on at 2
    // and miss C.
    if (seen.size() == 2) DeleteName(name, Logins);  // as a failed automatic login does
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(Names(Logins), (std::vector<std::string>{"A", "C", "D"}));
}

TEST_F(NameTables, MemberOperationsOnPersonalLists) {
  DefineList(PersonalLists, "*TEAM", {"BOB"});
  NameRecord ann = Named(PersonalLists, "ANN", "GW:ANN");
  EXPECT_EQ(AddMember("*NONE", &ann), -10102);
  ASSERT_EQ(AddMember("*TEAM", &ann), 0);
  NameRecord again = Named(PersonalLists, "ANN");
  EXPECT_EQ(AddMember("*TEAM", &again), 0);  // present: left as it was
  EXPECT_EQ(Members(PersonalLists, "*TEAM"), (std::vector<std::string>{"ANN;GW:ANN", "BOB"}));
  EXPECT_TRUE(ListHasMember("*TEAM", "BOB"));
  EXPECT_FALSE(ListHasMember("*TEAM", "CARL"));

  NameRecord member;
  ASSERT_EQ(GetMember("*TEAM", "ANN", &member), 0);
  // The list took over this very block when ANN was added, and GetMember lends the same handle.
  EXPECT_EQ(member.route, ann.route);
  EXPECT_EQ(GetMember("*TEAM", "CARL", &member), -10102);

  NameRecord carl = Named(PersonalLists, "CARL", "HUB:CARL");
  // CARL sorts behind BOB, so the entry moves from index 0 to 1, and ANN's route is released on
  // the way.
  ASSERT_EQ(ReplaceMember("*TEAM", "ANN", &carl), 0);
  EXPECT_EQ(Members(PersonalLists, "*TEAM"), (std::vector<std::string>{"BOB", "CARL;HUB:CARL"}));
  EXPECT_EQ(ReplaceMember("*TEAM", "ANN", &again), -10102);

  // The edits above set the flag. It is cleared to show that deleting ZED sets it again although
  // there is no such member.
  name_tables[PersonalLists].modified = 0;
  EXPECT_EQ(DeleteMember("*TEAM", "ZED"), -10102);
  EXPECT_EQ(name_tables[PersonalLists].modified, 1);
  EXPECT_EQ(DeleteMember("*TEAM", "BOB"), 0);
  EXPECT_EQ(DeleteMember("*GONE", "BOB"), -10102);
  EXPECT_EQ(Members(PersonalLists, "*TEAM"), (std::vector<std::string>{"CARL;HUB:CARL"}));
}

// In the diamond, *A reaches *D through both *B and *C and must fail. In "shared later", *A and *B
// both reach *C but neither reaches the other, so it passes. Names without a star, such as X and
// ANN, need no list of their own.
TEST_F(NameTables, CycleCheck) {
  struct List {
    NameKind kind;
    const char* name;
    std::vector<std::string> members;
  };
  struct Case {
    const char* what;
    std::vector<List> lists;
    // The kind passed to the check. Lists of the other kind may still matter: a public *B
    // satisfies a personal *A, but when *B exists in both tables the public one, which names
    // itself, must not fail the check.
    NameKind checked;
    bool passes;
  } cases[] = {
      {"diamond", {{PersonalLists, "*A", {"*B", "*C"}}, {PersonalLists, "*B", {"*D"}},
                   {PersonalLists, "*C", {"*D"}}, {PersonalLists, "*D", {}}}, PersonalLists, false},
      {"loop", {{PersonalLists, "*A", {"*B"}}, {PersonalLists, "*B", {"*A"}}}, PersonalLists, false},
      {"self", {{PersonalLists, "*A", {"X", "*A"}}}, PersonalLists, false},
      {"undefined", {{PersonalLists, "*A", {"*X"}}}, PersonalLists, false},
      {"public", {{PersonalLists, "*A", {"*B"}}, {PublicLists, "*B", {"ANN"}}}, PersonalLists, true},
      {"shared later", {{PersonalLists, "*A", {"*C"}}, {PersonalLists, "*B", {"*C"}},
                        {PersonalLists, "*C", {"ANN"}}}, PersonalLists, true},
      {"chain", {{PublicLists, "*A", {"*B"}}, {PublicLists, "*B", {"*C"}}, {PublicLists, "*C", {}}},
       PublicLists, true},
      {"empty table", {{PublicLists, "*A", {"*A"}}}, PersonalLists, true},
      {"personal hides public", {{PersonalLists, "*B", {"ANN"}}, {PublicLists, "*B", {"*B"}},
                                 {PersonalLists, "*A", {"*B"}}}, PersonalLists, true},
  };
  for (const Case& test : cases) {
    for (const List& list : test.lists) DefineList(list.kind, list.name, list.members);
    EXPECT_EQ(CheckListCycles(test.checked), test.passes) << test.what;
    // Both list tables are emptied so that one case's lists cannot supply or spoil names in the
    // next.
    FreeNameTable(PersonalLists);
    FreeNameTable(PublicLists);
  }
}

TEST_F(NameTables, RenamingAListBreaksReferencesByItsOldName) {
  DefineList(PersonalLists, "*A", {"*B"});
  DefineList(PersonalLists, "*B", {});
  EXPECT_TRUE(CheckListCycles(PersonalLists));
  NameRecord renamed;
  ASSERT_EQ(GetName("*B", PersonalLists, &renamed), 0);
  snprintf(renamed.name, sizeof renamed.name, "*C");
  // The record from GetName still holds the list's own member handle, so the replacement changes
  // only the name.
  ASSERT_EQ(ReplaceName("*B", &renamed, PersonalLists), 0);
  // A member is stored as text, not as a link to a list, so *A goes on naming *B, which now exists
  // nowhere.
  EXPECT_EQ(Members(PersonalLists, "*A"), std::vector<std::string>{"*B"});
  EXPECT_FALSE(CheckListCycles(PersonalLists));
}

TEST_F(NameTables, TableOf8184EntriesRefusesMoreAndStaysIntact) {
  // Five digits and a NUL take 6 bytes, so 8184 names use 2 + 49,104 = 49,106 bytes. The pool
  // still has room, and the refusal below comes from the entry limit.
  for (int i = 0; i < kMaxNameEntries; ++i) {
    char name[8];
    snprintf(name, sizeof name, "%05d", i);
    Add(PersonalAddressBook, name);
  }
  const WORD pool_used = PoolUsed(name_tables[PersonalAddressBook].pool);
  NameRecord extra = Named(PersonalAddressBook, "99999", "GW:X");
  EXPECT_EQ(AddName(&extra, PersonalAddressBook), -500);
  // The refused add left the route with the caller; without this line the fixture would count a
  // leaked block.
  FreeBlock(&extra.route);
  EXPECT_EQ(name_tables[PersonalAddressBook].count, kMaxNameEntries);
  // The entry limit is checked before strings are stored, so the refused name has not used up any
  // pool bytes.
  EXPECT_EQ(PoolUsed(name_tables[PersonalAddressBook].pool), pool_used);
  EXPECT_TRUE(NameExists("00000", PersonalAddressBook));
  EXPECT_TRUE(NameExists("08183", PersonalAddressBook));
  EXPECT_FALSE(NameExists("99999", PersonalAddressBook));
}

TEST_F(NameTables, FullMemberTableRefusesMore) {
  NameRecord list = Named(PersonalLists, "*BIG");
  for (int i = 0; i < kMaxNameEntries; ++i) {
    // Six digits and a NUL take 7 bytes, 57,288 for all members and 57,295 with the count word and
    // *BIG. The pool is not full, so the -500 below comes from the member limit.
    NameRecord member = Named(PersonalLists, std::to_string(100000 + i));
    ASSERT_EQ(AddRecordMember(&list, &member), 0);
  }
  ASSERT_EQ(AddName(&list, PersonalLists), 0);
  NameRecord extra = Named(PersonalLists, "X");
  EXPECT_EQ(AddMember("*BIG", &extra), -500);
  EXPECT_EQ(Members(PersonalLists, "*BIG").size(), static_cast<size_t>(kMaxNameEntries));
}

TEST_F(NameTables, PoolOf65535BytesRefusesMoreAndStaysIntact) {
  // 22-character names cost 23 bytes each: 2849 of them fill 65,529 bytes.
  int added = 0;
  for (; added < 2849; ++added) {
    char name[kNameSize];
    snprintf(name, sizeof name, "NAME%018d", added);
    Add(PersonalAddressBook, name);
  }
  const HGLOBAL pool = name_tables[PersonalAddressBook].pool;
  ASSERT_EQ(PoolUsed(pool), 2 + 2849 * 23);
  NameRecord five = Named(PersonalAddressBook, "ABCDE");  // 6 more bytes: 65,535 exactly
  EXPECT_EQ(AddName(&five, PersonalAddressBook), 0);
  EXPECT_EQ(PoolUsed(pool), 65535);
  NameRecord one = Named(PersonalAddressBook, "Z");
  // Z needs 2 bytes and none are left. With 2850 entries the table is far below its entry limit,
  // so it is the pool that refuses.
  EXPECT_EQ(AddName(&one, PersonalAddressBook), -500);
  EXPECT_EQ(name_tables[PersonalAddressBook].count, 2850);
  EXPECT_EQ(PoolUsed(pool), 65535);
  EXPECT_TRUE(NameExists("ABCDE", PersonalAddressBook));
  EXPECT_FALSE(NameExists("Z", PersonalAddressBook));
}

TEST_F(NameTables, MemoryFailuresLeaveTheTableAsItWas) {
  // Eight entries fill the block, so a ninth makes it grow, and a login stores two strings
  // besides.
  for (int i = 0; i < 8; ++i) Add(Logins, "N" + std::to_string(i));
  const std::vector<std::string> before = Names(Logins);
  // Each round puts the failure one allocation later, so that it meets a different step of the
  // same add.
  for (int failing = 0; failing < 3; ++failing) {
    NameRecord record = Named(Logins, "NEW");
    platform::memory::FailAllocationsAfter(failing, 1);
    const int result = AddName(&record, Logins);
    platform::memory::FailNextAllocations(0);
    // The add finished without meeting the failure. NEW is now in the table, so the comparison
    // with the earlier names would no longer hold.
    if (result == 0) break;
    EXPECT_EQ(result, -500);
    EXPECT_EQ(Names(Logins), before);
  }
  // The very first insertion has to create the pool and the entry block.
  NameRecord first = Named(PersonalAddressBook, "FIRST");
  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(AddName(&first, PersonalAddressBook), -500);
  // The strings are stored before the entry, so the first failure hit the pool and this one comes
  // an allocation later. In both cases no entry may appear.
  platform::memory::FailAllocationsAfter(1, 1);
  EXPECT_EQ(AddName(&first, PersonalAddressBook), -500);
  platform::memory::FailNextAllocations(0);
  EXPECT_EQ(name_tables[PersonalAddressBook].count, 0);
  EXPECT_EQ(name_tables[PersonalAddressBook].entries, 0);
}

}  // namespace
