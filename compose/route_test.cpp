/*
 * Follows route texts from tokens through the parser into the route tree and out again as route
 * strings. A delivery starts a tree, resets the parser, adds each recipient field under its list
 * bit, settles the bits and then draws strings one by one for each list. The tree, the parser
 * state, the name tables, the delivery log and the compression setting are globals, so the fixture
 * sets them up and clears them around each test. Errors are checked twice: the returned code,
 * where route errors become -10204, and the exact code noted by the recording shell.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compose/delivery_log.h"
#include "shell/testing/recording_shell.h"
#include "compose/route_parser.h"
#include "compose/route_token.h"
#include "compose/route_tree.h"
#include "config/settings.h"
#include "names/name_table.h"
#include "platform/kernel/memory.h"
#include "shell/block_memory.h"

namespace {

// The caller frees the block. Its size includes the NUL, because AddRecipientText refuses a text
// that has no end inside its block.
HGLOBAL MakeText(const std::string& text) {
  HGLOBAL block = AllocBlock(static_cast<DWORD>(text.size() + 1));
  std::memcpy(LockBlock(block), text.c_str(), text.size() + 1);
  UnlockBlock(block);
  return block;
}

std::string TextOf(HGLOBAL block) {
  // Reads up to the NUL, so it is meant only for blocks that are terminated.
  std::string text(static_cast<const char*>(LockBlock(block)));
  UnlockBlock(block);
  return text;
}

// The tree as text: each node's name, then its children newest first, as "A:B" for one child
// and "A:(B,C)" for more; first hops separated by commas.
std::string Dump(const RouteNode* first) {
  std::string out;
  for (const RouteNode* node = first; node != nullptr; node = node->next_sibling) {
    if (!out.empty()) out += ",";
    out += node->name;
    // A hop with an empty group has no children and is printed like a plain name: "A:()" gives
    // "A".
    if (node->first_child == nullptr) continue;
    const bool group = node->first_child->next_sibling != nullptr;
    out += group ? ":(" + Dump(node->first_child) + ")" : ":" + Dump(node->first_child);
  }
  return out;
}

std::string Tree() { return RouteRoot() == nullptr ? "<none>" : Dump(RouteRoot()->first_child); }

class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log has to exist before lists are expanded, since a list that is not found is logged.
    ASSERT_EQ(InitDeliveryLog(), 0);
    recording_shell::Reset();
    compress_routes = 1;
  }
  void TearDown() override {
    EndRouteTree();
    // Names left in the tables would be expanded as aliases or lists in later tests.
    for (int kind = 0; kind < kNameKindCount; ++kind) FreeNameTable(static_cast<NameKind>(kind));
    platform::memory::FailNextAllocations(0);
    FreeBlock(&delivery_log.texts);
    FreeBlock(&delivery_log.severities);
    compress_routes = 1;
  }

  // The recipient fields of one delivery, resolved into the tree as delivery does it.
  int Resolve(const std::string& to, const std::string& cc = "", const std::string& bcc = "") {
    // Tests call Resolve several times in a row, so starting a tree also has to get rid of the
    // previous one.
    EXPECT_EQ(BeginRouteTree(), 0);
    // Has to follow BeginRouteTree: it points the parser at the root of the new tree and links
    // that root to itself as the outermost group base.
    ResetRouteParser();
    // All fields go into the same tree. A node met again under another field keeps its place and
    // gains that field's bit.
    const std::pair<const std::string*, WORD> fields[] = {{&to, LIST_TO}, {&cc, LIST_CC}, {&bcc, LIST_BCC}};
    for (const auto& [text, bit] : fields) {
      if (text->empty()) continue;
      HGLOBAL block = MakeText(*text);
      const int result = AddRecipientText(block, bit);
      FreeBlock(&block);
      // On an error the tree stays half built and its bits unsettled; the next Resolve starts
      // over.
      if (result < 0) return result;
    }
    // Settling waits until all fields are in, because a later field can still add its bit to nodes
    // that an earlier one made.
    SettleListBits();
    return 0;
  }

  // Draws the strings for one list until NextRouteString returns something other than 1. An error
  // ends the loop just as the normal end does, and so shows up as missing strings.
  std::vector<std::string> Strings(WORD bit, size_t size = 0) {
    std::vector<std::string> strings;
    // The pool size is read after the tree is built, so the default buffer grows with the names in
    // it.
    std::vector<char> buffer(size != 0 ? size : RoutePoolSize() + kRouteStringSlack);
    RewindRouteStrings();
    // The guard turns an iteration that never ends into a failed comparison instead of a hang.
    for (int guard = 0; guard < 100000; ++guard) {
      const int result = NextRouteString(buffer.data(), buffer.size(), bit);
      if (result != 1) break;
      strings.emplace_back(buffer.data());
    }
    return strings;
  }

  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    char text[80];
    for (int more = FirstLogEntry(10, text, sizeof text); more == 1; more = NextLogEntry(10, text, sizeof text)) {
      lines.emplace_back(text);
    }
    return lines;
  }
};

// A null route leaves the entry without a route text, while "" gives it an empty one; the alias
// test uses both.
void AddBookEntry(NameKind kind, const char* name, const char* route) {
  NameRecord record = FreshNameRecord(kind);
  snprintf(record.name, sizeof record.name, "%s", name);
  if (route != nullptr) record.route = MakeRouteText(route);
  ASSERT_EQ(AddName(&record, kind), 0);
}

// Members as "NAME" or "NAME;ROUTE".
void AddList(NameKind kind, const char* name, const std::vector<std::string>& members) {
  NameRecord list = FreshNameRecord(kind);
  snprintf(list.name, sizeof list.name, "%s", name);
  for (const std::string& member : members) {
    NameRecord entry = FreshNameRecord(kind);
    // Without a semicolon, find returns npos and substr takes the whole member as the name.
    // "BOB;GW:BOB" gives the name BOB and the route GW:BOB.
    const size_t semicolon = member.find(';');
    snprintf(entry.name, sizeof entry.name, "%s", member.substr(0, semicolon).c_str());
    if (semicolon != std::string::npos) entry.route = MakeRouteText(member.substr(semicolon + 1).c_str());
    ASSERT_EQ(AddRecordMember(&list, &entry), 0);
  }
  // The members are attached to the record first, and then the finished list is stored under its
  // name.
  ASSERT_EQ(AddName(&list, kind), 0);
}

// Writes each token as kind[text] and an error as code@offset, so a comparison also checks where
// the tokenizer stopped. It ends after the end token or the first error.
std::string Tokens(const std::string& text) {
  std::string out;
  char token[kRouteTokenSize];
  int kind = 0;
  const char* at = text.c_str();
  do {
    at = NextRouteToken(at, token, kRouteTokenLimit, &kind);
    if (!out.empty()) out += " ";
    out += kind < 0 ? std::to_string(kind) + "@" + std::to_string(at - text.c_str())
                    : std::to_string(kind) + "[" + token + "]";
  } while (kind > 0 && kind != TOKEN_END);
  return out;
}

TEST(RouteTokens, SplitsTextsIntoTokens) {
  // The limits depend on the form. A plain name or list reference may have 199 characters, and the
  // 200th is refused at offset 199. With a quoted tail, 150 + 1 + 48 + 1 = 200 characters still
  // pass, and one more is refused at 201.
  const std::string long_name(150, 'N');
  struct Case {
    std::string text;
    std::string tokens;
  } cases[] = {
      {"", "0[]"},
      {"  HUB : ( A , B ) ;", "3[HUB] 1[:] 4[(] 3[A] 2[,] 3[B] 5[)] 7[;] 0[]"},
      {"JOHN SMITH", "3[JOHN SMITH] 0[]"},
      {"JOHN   :X", "3[JOHN] 1[:] 3[X] 0[]"},
      {"*STAFF  ,B", "6[*STAFF] 2[,] 3[B] 0[]"},
      {"*", "6[*] 0[]"},
      {"GW\"a:b,c\":X", "3[GW\"a:b,c\"] 1[:] 3[X] 0[]"},
      {"GW  \"x y\"", "3[GW\"x y\"] 0[]"},
      {"GW\"a\\\"b\":X", "3[GW\"a\\\"b\"] 1[:] 3[X] 0[]"},
      {"GW\"a\\\\\":X", "3[GW\"a\\\\\"] 1[:] 3[X] 0[]"},
      {"GW\"abc", "-10201@6"},
      {"GW\"ab\\", "-10201@6"},
      {"A?B", "3[A] -10202@1"},
      {"\"x\"", "-10202@0"},
      {"A\x7f", "3[A] -10202@1"},
      {"\xe4\xf6", "3[\xe4\xf6] 0[]"},
      {std::string(199, 'N'), "3[" + std::string(199, 'N') + "] 0[]"},
      {std::string(200, 'N'), "-10203@199"},
      {"*" + std::string(198, 'L'), "6[*" + std::string(198, 'L') + "] 0[]"},
      {"*" + std::string(199, 'L'), "-10203@199"},
      {long_name + "\"" + std::string(48, 'q') + "\"", "3[" + long_name + "\"" + std::string(48, 'q') + "\"] 0[]"},
      {long_name + "\"" + std::string(49, 'q') + "\"", "-10203@201"},
  };
  for (const Case& test : cases) EXPECT_EQ(Tokens(test.text), test.tokens) << test.text;
}

// Nothing may follow a group or a list reference except a comma, a closing parenthesis or the end,
// so "HUB:(A,B):C" and "*L:A" fail. An empty list is allowed, an empty item is not, hence "()"
// passes and "A," fails. "A:B C" is valid because a name may contain blanks.
TEST_F(Routing, GrammarAcceptsAndRefusesTexts) {
  struct Case {
    std::string text;
    int code;  // what is shown; 0 for a valid text
  } cases[] = {
      {"", 0},
      {"()", 0},
      {"A:()", 0},
      {"A", 0},
      {"A:B:C", 0},
      {"HUB:(A,B)", 0},
      {"HUB:*STAFF", 0},
      {"A , B:(C, D:E), *L", 0},
      {"(((((A)))))", 0},
      {"(((((*L)))))", 0},
      {"GW\"a:b,c\":X", 0},
      {"HUB:(A,B):C", -10200},
      {"*L:A", -10200},
      {"A,", -10200},
      {",A", -10200},
      {"A,,B", -10200},
      {"A;B", -10200},
      {"A:", -10200},
      {"A B:(C", -10200},
      {"A)", -10200},
      {"A:B C", 0},
      {"A:*", 0},
      {"GW\"abc", -10201},
      {"A?B", -10202},
      {std::string(200, 'N'), -10203},
      {"((((((A))))))", ROUTE_TOO_DEEP},
      {std::string(5000, '(') + "A", ROUTE_TOO_DEEP},
  };
  // Each open group keeps three symbols on the 20-entry stack. Inside five groups, a name needs 5
  // + 5 * 3 = 20 entries and just fits; opening a sixth would need 7 + 5 * 3 = 22. The 5000
  // parentheses therefore fail at the sixth.
  for (const Case& test : cases) {
    recording_shell::Reset();
    const int result = ValidateRouteText(test.text.c_str());
    // The caller sees the same -10204 for every kind of route error; only the reported code tells
    // them apart.
    EXPECT_EQ(result, test.code == 0 ? 0 : -10204) << test.text;
    EXPECT_EQ(recording_shell::ReportedCodes(), test.code == 0 ? std::vector<int>{} : std::vector<int>{test.code}) << test.text;
    EXPECT_EQ(RouteRoot(), nullptr) << "validation leaves no tree";
    // The stack has to be back at its old height after a failure as well, because RunParse works
    // on top of whatever is there.
    EXPECT_EQ(route_parser.top, 0) << test.text;
  }
}

// Only text outside quotes is converted, and the byte \xe4 is left as it is. Texts with a bad
// character, an open quote or a semicolon stay exactly as typed, and the call still returns 0.
TEST_F(Routing, CanonicalForms) {
  struct Case {
    const char* typed;
    const char* canonical;
  } cases[] = {
      {"  hub : ( ann , Bob\"x y\" )", "HUB:(ANN, BOB\"x y\")"},
      {"a,b", "A, B"},
      {"x\"Mixed\"", "X\"Mixed\""},
      {"*staff, \xe4x", "*STAFF, \xe4X"},
      {"a?b , c", "a?b , c"},
      {"a ;b", "a ;b"},
      {"gw\"open", "gw\"open"},
      {"", ""},
  };
  for (const Case& test : cases) {
    HGLOBAL text = MakeText(test.typed);
    // The canonical form can be longer: "a,b" fills a block of four bytes and "A, B" needs five.
    // The handle is passed by value, so the block has to grow under the same handle.
    EXPECT_EQ(NormalizeRouteText(text), 0);
    EXPECT_EQ(TextOf(text), test.canonical) << test.typed;
    FreeBlock(&text);
  }
  EXPECT_EQ(NormalizeRouteText(0), 0);
}

TEST_F(Routing, RecipientTextIsRewrittenInPlace) {
  // Done by hand instead of through Resolve, which frees its block before the rewritten text could
  // be looked at.
  ASSERT_EQ(BeginRouteTree(), 0);
  ResetRouteParser();
  HGLOBAL text = MakeText("hub : ann,bob");
  EXPECT_EQ(AddRecipientText(text, LIST_TO), 0);
  EXPECT_EQ(TextOf(text), "HUB:ANN, BOB");
  // The comma ends the route, so BOB becomes a first hop of its own and does not go below HUB.
  EXPECT_EQ(Tree(), "BOB,HUB:ANN");
  FreeBlock(&text);
  EXPECT_EQ(AddRecipientText(0, LIST_CC), 0);
}

// A hop that exists already is reused: in "A:(B,C), A:D" the second A is found and D is put in
// front of C and B. In "A, B, A" the repeated name adds nothing and does not move A forward.
TEST_F(Routing, TreeShapes) {
  struct Case {
    const char* to;
    const char* tree;
  } cases[] = {
      {"A", "A"},
      {"A:B:C", "A:B:C"},
      {"A:(B,C), A:D", "A:(D,C,B)"},
      {"A:(), A:B", "A:B"},
      {"A, B, A", "B,A"},
      {"HUB:(X:(P,Q),Y)", "HUB:(Y,X:(Q,P))"},
      {"()", ""},
      {"JOHN SMITH:X", "JOHN SMITH:X"},
      {"GW\"a:b,c\":X", "GW\"a:b,c\":X"},
  };
  for (const Case& test : cases) {
    ASSERT_EQ(Resolve(test.to), 0) << test.to;
    EXPECT_EQ(Tree(), test.tree) << test.to;
  }
  // The tree has three nodes, HUB, A and B, but the counter rises for each element met, found or
  // new.
  ASSERT_EQ(Resolve("HUB:A, HUB:B"), 0);
  EXPECT_EQ(route_parser.element_count, 4) << "HUB counts each time it is met";
}

TEST_F(Routing, AliasesExpandOnlyTheFirstNameOfATopLevelRoute) {
  AddBookEntry(PersonalAddressBook, "NAME", "GW:BOB");
  AddBookEntry(PersonalAddressBook, "NAME2", "GW2:SUE");
  // The personal book is searched first, and an entry without a route ends the search. PLAIN
  // therefore stands for itself and the route in the public book is not used.
  AddBookEntry(PersonalAddressBook, "PLAIN", nullptr);
  AddBookEntry(PublicAddressBook, "PLAIN", "HIDDEN:X");
  AddBookEntry(PublicAddressBook, "PUB", "P:(X,Y)");
  AddBookEntry(PersonalAddressBook, "EMPTY", "");
  struct Case {
    const char* to;
    const char* tree;
  } cases[] = {
      {"name", "GW:BOB"},
      {"X:NAME", "X:NAME"},
      {"NAME:Z", "Z,GW:BOB"},
      {"NAME, NAME2", "GW2:SUE,GW:BOB"},
      {"(NAME, NAME2)", "NAME2,GW:BOB"},
      {"A:(B,C), NAME", "NAME,A:(C,B)"},
      {"HUB:*NOLIST, NAME", "NAME,HUB"},
      {"PLAIN", "PLAIN"},
      {"PUB", "P:(Y,X)"},
      {"EMPTY", "EMPTY"},
  };
  // A name is expanded only while the element counter is 0, and only the end of a route outside
  // any group resets it. So NAME stays literal after "X:", after a group, and after a list
  // reference, which has no end-of-route action. In "NAME:Z" the alias's own route has already
  // returned to the root, so Z lands there as a first hop.
  for (const Case& test : cases) {
    ASSERT_EQ(Resolve(test.to), 0) << test.to;
    EXPECT_EQ(Tree(), test.tree) << test.to;
  }
  // Each recipient field starts afresh, also after a To text that ended with a group.
  ASSERT_EQ(Resolve("A:(B,C)", "NAME"), 0);
  EXPECT_EQ(Tree(), "GW:BOB,A:(C,B)");
}

TEST_F(Routing, ErrorInsideAGroupDoesNotSpoilTheNextDelivery) {
  AddBookEntry(PersonalAddressBook, "NAME", "GW:BOB");
  // The parse stops with one group open and HUB as the group base. The reset before the next
  // delivery has to put the depth back to 0 and the base back to the root.
  EXPECT_EQ(Resolve("HUB:(A, B"), -10204);
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-10200});
  ASSERT_EQ(Resolve("NAME"), 0);
  EXPECT_EQ(Tree(), "GW:BOB");
}

TEST_F(Routing, MailingListsExpandBelowTheirHop) {
  // ZED is listed without a route and gets the one from the address book; BOB brings his own
  // route, which is used directly.
  AddBookEntry(PersonalAddressBook, "ZED", "Z:ZED");
  AddList(PersonalLists, "*TEAM", {"ANN", "*SUB", "BOB;GW:BOB", "ZED"});
  AddList(PublicLists, "*SUB", {"CARL", "DAVE"});
  struct Case {
    const char* to;
    const char* tree;
  } cases[] = {
      // Members in member order: "*SUB" sorts before the letters.
      {"*TEAM", "Z:ZED,GW:BOB,ANN,DAVE,CARL"},
      {"HUB:*TEAM", "HUB:(Z:ZED,GW:BOB,ANN,DAVE,CARL)"},
      {"HUB:*TEAM, X", "X,HUB:(Z:ZED,GW:BOB,ANN,DAVE,CARL)"},
      {"HUB:(*SUB, E)", "HUB:(E,DAVE,CARL)"},
      {"*sub", "DAVE,CARL"},
  };
  // Members are added in order and each new node goes in front, so the dump shows them reversed.
  // Below HUB, the hop is the group base while the list expands, so each member returns to HUB;
  // afterwards the old base is restored and X becomes a first hop.
  for (const Case& test : cases) {
    ASSERT_EQ(Resolve(test.to), 0) << test.to;
    EXPECT_EQ(Tree(), test.tree) << test.to;
  }
}

TEST_F(Routing, ListReferencesAreLiteralWithoutAliasExpansion) {
  AddList(PersonalLists, "*TEAM", {"ANN"});
  // ResetRouteParser leaves the list bit alone, so it is set before ParseRouteText, which resets
  // the parser but takes no bit.
  route_parser.list_bit = LIST_ALL;
  ASSERT_EQ(ParseRouteText("HUB:*TEAM, *TEAM", false), 0);
  EXPECT_EQ(Tree(), "*TEAM,HUB:*TEAM");
  EXPECT_EQ(Strings(LIST_TO), (std::vector<std::string>{"*TEAM", "HUB:*TEAM"}));
}

TEST_F(Routing, MissingListIsLoggedAndSkipped) {
  // A list that is not found does not fail the delivery: it adds no element, leaves a log line and
  // lowers the severity.
  ASSERT_EQ(Resolve("*NOPE"), 0);
  EXPECT_EQ(Tree(), "");
  EXPECT_EQ(route_parser.element_count, 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"*NOPE: Not found."});
  EXPECT_EQ(LowestSeverity(), SEVERITY_FAILURE);

  // The first part's line has to go, since exactly one is expected below.
  ClearDeliveryLog();
  const std::string long_reference = "*" + std::string(150, 'L');
  ASSERT_EQ(Resolve(long_reference + ", ANN"), 0);
  EXPECT_EQ(Tree(), "ANN");
  ASSERT_EQ(Log().size(), 1u);
  // The reference is shortened, not the message: 67 characters plus the 12 of ": Not found." make
  // 79, which with the NUL fill the 80-byte buffer in Log().
  EXPECT_EQ(Log()[0], long_reference.substr(0, 67) + ": Not found.");
}

TEST_F(Routing, LoopingListsEndAndDeepListsAreRefused) {
  // "*B" sorts before "ANN", so it is expanded first. Inside it the reference back to *A is
  // skipped because *A is still being expanded; BOB is added, then ANN in front of him.
  AddList(PersonalLists, "*A", {"ANN", "*B"});
  AddList(PersonalLists, "*B", {"BOB", "*A"});
  ASSERT_EQ(Resolve("*A"), 0);
  EXPECT_EQ(Tree(), "ANN,BOB");

  // Each list refers to the next one, which sorts before X, so the expansion goes down to the
  // deepest list first.
  for (int level = 0; level < 40; ++level) {
    AddList(PublicLists, ("*L" + std::to_string(level)).c_str(), {"*L" + std::to_string(level + 1), "X"});
  }
  // *L0 to *L31 fill the 32 permitted levels, and the reference to *L32 is refused.
  EXPECT_EQ(Resolve("*L0"), -10204);
  EXPECT_EQ(recording_shell::ReportedCodes().back(), ROUTE_TOO_DEEP);
  // *L20 to *L39 are twenty levels. *L40 does not exist and is only logged, and X is added once
  // and then found again on the way up.
  EXPECT_EQ(Resolve("*L20"), 0) << "twenty levels are fine";
  EXPECT_EQ(Tree(), "X");
}

TEST_F(Routing, NestedParsesShareTheSymbolStack) {
  AddBookEntry(PersonalAddressBook, "NAME", "GW:BOB");
  // Four open groups leave 17 entries in use when the name's route is parsed on top of them,
  // and that parse needs five more.
  ASSERT_EQ(Resolve("(((NAME)))"), 0);
  EXPECT_EQ(Tree(), "GW:BOB");
  // OTHER is in no address book, so no second parse starts and the 17 entries are enough. With
  // three groups, NAME leaves 14 in use, and the five more make 19.
  ASSERT_EQ(Resolve("((((OTHER))))"), 0);
  EXPECT_EQ(Resolve("((((NAME))))"), -10204);
  // The nested parse passes its error up without showing it, so only AddRecipientText reports it,
  // once.
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{ROUTE_TOO_DEEP});
  EXPECT_EQ(route_parser.top, 0);
}

// A string for one list contains only the branches that belong to it, even when lists share a hop.
// A recipient named in several fields is written once, under To before BCC and under CC before
// BCC. Compression joins what lies below a first hop; without it each end of a route gets a string
// with the full path.
TEST_F(Routing, RouteStringsPerListCompressedAndNot) {
  struct Case {
    const char* to;
    const char* cc;
    const char* bcc;
    WORD compress;
    std::vector<std::string> to_strings, cc_strings, bcc_strings;
  } cases[] = {
      {"HUB:A, HUB:B", "HUB:C", "", 1, {"HUB:(B,A)"}, {"HUB:C"}, {}},
      {"HUB:A, HUB:B", "HUB:C", "", 0, {"HUB:B", "HUB:A"}, {"HUB:C"}, {}},
      {"HUB:A", "HUB:B", "HUB:C", 1, {"HUB:A"}, {"HUB:B"}, {"HUB:C"}},
      {"ANN", "", "ANN", 1, {"ANN"}, {}, {}},
      {"HUB:ANN", "", "HUB:ANN, HUB:BOB", 1, {"HUB:ANN"}, {}, {"HUB:BOB"}},
      {"", "A", "A, B", 0, {}, {"A"}, {"B"}},
      {"HUB:(X:(P,Q),Y), Z", "", "", 1, {"Z", "HUB:(Y,X:(Q,P))"}, {}, {}},
      {"HUB:(X:(P,Q),Y), Z", "", "", 0, {"Z", "HUB:Y", "HUB:X:Q", "HUB:X:P"}, {}, {}},
      {"A:()", "", "", 0, {"A"}, {}, {}},
  };
  for (const Case& test : cases) {
    compress_routes = test.compress;
    ASSERT_EQ(Resolve(test.to, test.cc, test.bcc), 0) << test.to;
    EXPECT_EQ(Strings(LIST_TO), test.to_strings) << test.to;
    EXPECT_EQ(Strings(LIST_CC), test.cc_strings) << test.to;
    EXPECT_EQ(Strings(LIST_BCC), test.bcc_strings) << test.to;
  }
}

TEST_F(Routing, BulkServerCarriesEveryFirstHop) {
  ASSERT_EQ(Resolve("A, B, C"), 0);
  ASSERT_EQ(FunnelThroughHop("BULKHUB"), 0);
  // Resolve settled the bits before the new hop was put above the first hops, so they are settled
  // again.
  SettleListBits();
  EXPECT_EQ(Strings(LIST_TO), std::vector<std::string>{"BULKHUB:(C,B,A)"});
  compress_routes = 0;
  ASSERT_EQ(Resolve("A, B, C"), 0);
  ASSERT_EQ(FunnelThroughHop("BULKHUB"), 0);
  SettleListBits();
  EXPECT_EQ(Strings(LIST_TO), (std::vector<std::string>{"BULKHUB:C", "BULKHUB:B", "BULKHUB:A"}));
}

TEST_F(Routing, RouteStringsNeverPassTheirBuffer) {
  // Thirty elements with two children each: the compressed form needs 31 parentheses more
  // than the pool and its 24 spare bytes hold, so the hop goes out as single routes.
  std::string to = "H:(";
  for (int i = 0; i < 30; ++i) to += (i ? ",A" : "A") + std::to_string(i) + ":(X,Y)";
  to += ")";
  ASSERT_EQ(Resolve(to), 0);
  const size_t size = RoutePoolSize() + kRouteStringSlack;
  std::vector<std::string> strings = Strings(LIST_TO, size);
  ASSERT_GT(strings.size(), 1u);
  // The newest branch is written first: A29 was added last, and Y after X.
  EXPECT_EQ(strings.front(), "H:A29:Y");
  size_t recipients = 0;
  for (const std::string& route : strings) {
    // Strictly less, because the terminating NUL needs a byte of the buffer as well.
    EXPECT_LT(route.size(), size);
    // Counting letters counts recipients, since H and the names A0 to A29 contain neither X nor Y;
    // 30 elements with two each make 60.
    recipients += std::count(route.begin(), route.end(), 'X') + std::count(route.begin(), route.end(), 'Y');
  }
  EXPECT_EQ(recipients, 60u) << "once the rest fits, it goes out compressed";
  EXPECT_EQ(strings.back().substr(0, 3), "H:(");

  ASSERT_EQ(Resolve("HUB:A, HUB:B, C"), 0);
  // Four bytes hold "C" with its NUL but no route through HUB, which needs at least "HUB:A" and a
  // NUL, six bytes. That call has to fail and leave an empty string, not a cut route.
  std::vector<char> tiny(4);
  RewindRouteStrings();
  EXPECT_EQ(NextRouteString(tiny.data(), tiny.size(), LIST_TO), 1);
  EXPECT_STREQ(tiny.data(), "C");
  EXPECT_EQ(NextRouteString(tiny.data(), tiny.size(), LIST_TO), -10203);
  EXPECT_STREQ(tiny.data(), "");
  EXPECT_EQ(NextRouteString(nullptr, 0, LIST_TO), 0);
}

// Merging goes down level by level: A exists, so its bits are combined and its children are merged
// in turn. D is new and goes in front, while B is found and only receives E below it.
TEST_F(Routing, MergeJoinsSameNamedHops) {
  ASSERT_EQ(Resolve("A:(B,C)"), 0);
  RouteNode* a = NewRouteNode("A", LIST_CC);
  RouteNode* d = NewRouteNode("D", LIST_CC);
  RouteNode* b = NewRouteNode("B", LIST_CC);
  RouteNode* e = NewRouteNode("E", LIST_CC);
  AddRouteChild(a, d);
  AddRouteChild(a, b);
  AddRouteChild(b, e);
  MergeRouteNode(RouteRoot(), a);
  EXPECT_EQ(Tree(), "A:(D,C,B:E)");
  // Read before X is merged, because X then takes the place of the first child.
  const RouteNode* merged = RouteRoot()->first_child;
  EXPECT_EQ(merged->list_bits, LIST_TO | LIST_CC);
  MergeRouteNode(RouteRoot(), NewRouteNode("X", LIST_BCC));
  EXPECT_EQ(Tree(), "X,A:(D,C,B:E)");
  // Lookup by name has to find a child that came in through a merge, since the parser relies on it
  // to avoid adding a name twice.
  EXPECT_NE(FindRouteChild(FindRouteChild(RouteRoot(), "A"), "D"), nullptr);
}

// The hop ends at the first colon or at the quoted tail, so a colon inside quotes does not count.
// A hop of 30 letters is cut to 23 to fit the name buffer with its NUL.
TEST_F(Routing, FirstHops) {
  struct Case {
    std::string route;
    std::string hop;
  } cases[] = {
      {"HUB:A:B", "HUB"},
      {"GW\"a:b\":X", "GW"},
      {"ANN", "ANN"},
      {"", ""},
      {std::string(30, 'H') + ":X", std::string(23, 'H')},
  };
  for (const Case& test : cases) {
    char hop[kNameSize];
    FirstHopOf(test.route.c_str(), hop);
    EXPECT_EQ(hop, test.hop) << test.route;
  }
}

TEST_F(Routing, MemoryFailuresAreReportedAndReleaseEverything) {
  const size_t live = platform::memory::LiveBlockCount();
  ASSERT_EQ(BeginRouteTree(), 0);
  ResetRouteParser();
  // Allocated before the failures are armed, so that they hit only the work inside
  // AddRecipientText.
  HGLOBAL text = MakeText("HUB:A");
  platform::memory::FailNextAllocations(10);
  // Running out of memory keeps its own code; only route errors are turned into -10204.
  EXPECT_EQ(AddRecipientText(text, LIST_TO), -500);
  platform::memory::FailNextAllocations(0);
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-500});
  FreeBlock(&text);
  EndRouteTree();
  EXPECT_EQ(platform::memory::LiveBlockCount(), live);
  platform::memory::FailNextAllocations(1);
  // Starting a tree returns -500 without a tree being left, and the teardown then calls
  // EndRouteTree all the same, so that call has to cope with having none.
  EXPECT_EQ(BeginRouteTree(), -500);
}

}  // namespace
