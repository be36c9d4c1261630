/*
 * Checks the post office's tables and the parts around them on real files in temporary
 * directories. The PostOffice tests create a post office, either bare or through MakePostOffice
 * with users and routes already in it, open it, and compare result codes with what is then found
 * on disk. The remaining tests drive the session registry, the removal of abandoned spool files
 * and the stream checker directly, without a PostOffice. Each test has its own directory or data,
 * so they share no state and can run in any order.
 */
#include "transport/post_office.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "transport/session_registry.h"
#include "transport/spool.h"
#include "transport/stream_check.h"
#include "transport/test_support.h"

namespace {

using namespace transport;
using transport_test::TempDir;

// A failed read is reported with its path but does not end the test.
std::string Slurp(const std::string& path) {
  std::string content;
  EXPECT_TRUE(ReadWholeFile(path, &content, false)) << path;
  return content;
}

TEST(PostOfficeTest, CreateOpenAndRefuseASecondCreate) {
  TempDir temp;
  std::string dir = temp.path() + "/po";
  ASSERT_EQ(PostOffice::Create(dir, "MAINPO"), PO_OK);
  EXPECT_EQ(PostOffice::Create(dir, "OTHER"), PO_ERR_EXISTS);
  PostOffice office;
  ASSERT_EQ(office.Open(dir), PO_OK);
  EXPECT_EQ(office.name(), "MAINPO");
  // The parent directory exists but holds no POSTOFFICE.INI, so it is not taken for a post office.
  EXPECT_EQ(PostOffice().Open(temp.path()), PO_ERR_NOT_POST_OFFICE);
  EXPECT_EQ(PostOffice::Create(temp.path() + "/bad", "lower"), PO_ERR_BAD_NAME);
}

TEST(PostOfficeTest, MailNames) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"ANN", true},
      {"JOHN SMITH", true},
      {"A-1_B.C", true},
      {"", false},
      {"ann", false},
      {" ANN", false},
      {"ANN ", false},
      {".HIDDEN", false},
      {"A/B", false},
      {"A:B", false},
      {"A,B", false},
      {"*LIST", false},
      {"A\tB", false},
      {"A\"B", false},
      {"..", false},
      {"ABCDEFGHIJKLMNOPQRSTUVW", true},    // 23 characters
      {"ABCDEFGHIJKLMNOPQRSTUVWX", false},  // 24
  };
  // The quotes in the message make a leading or trailing space visible when a case fails.
  for (const Case& c : cases) EXPECT_EQ(IsValidMailName(c.name), c.valid) << '"' << c.name << '"';
  EXPECT_EQ(UpperName("john smith"), "JOHN SMITH");
}

TEST(PostOfficeTest, UsersKeepOnlyPasswordHashes) {
  TempDir temp;
  std::string dir = temp.path() + "/po";
  ASSERT_EQ(PostOffice::Create(dir, "MAINPO"), PO_OK);
  PostOffice office;
  ASSERT_EQ(office.Open(dir), PO_OK);
  ASSERT_EQ(office.AddUser("ANN", "SWORDFISH"), PO_OK);
  EXPECT_EQ(office.AddUser("ANN", "OTHER"), PO_ERR_EXISTS);
  // The post office's own name is refused for a user, just as it is for a route's destination.
  EXPECT_EQ(office.AddUser("MAINPO", ""), PO_ERR_BAD_NAME);
  // One character more than kPasswordLimit, which is 23. The password is refused, not cut.
  EXPECT_EQ(office.AddUser("LONG", std::string(24, 'x')), PO_ERR_BAD_PASSWORD);
  EXPECT_EQ(Slurp(dir + "/USERS").find("SWORDFISH"), std::string::npos);
  UserRecord ann;
  ASSERT_EQ(office.FindUser("ANN", &ann), PO_OK);
  EXPECT_TRUE(PostOffice::CheckPassword(ann, "SWORDFISH"));
  // Unlike names typed by people, passwords are not upper-cased: a difference in case alone is a
  // wrong password.
  EXPECT_FALSE(PostOffice::CheckPassword(ann, "swordfish"));
  EXPECT_FALSE(PostOffice::CheckPassword(ann, ""));
  EXPECT_TRUE(IsDirectory(office.SpoolDir("ANN")));
  EXPECT_EQ(office.FindUser("BOB", &ann), PO_ERR_NO_USER);
  EXPECT_EQ(office.SetPassword("BOB", "X"), PO_ERR_NO_USER);
}

TEST(PostOfficeTest, AUserWithWaitingMailIsRemovedOnlyByForce) {
  TempDir temp;
  std::string dir = transport_test::MakePostOffice(temp);
  PostOffice office;
  ASSERT_EQ(office.Open(dir), PO_OK);
  // A file with a message's name is enough to count as waiting mail; its content is no valid
  // stream.
  std::ofstream(office.SpoolDir("BOB") + "/0000000000000001-0000000000000001.msg") << "mail";
  EXPECT_EQ(office.RemoveUser("BOB", false), PO_ERR_BUSY);
  // CAROL has no mail waiting, so no force is needed. The second call finds no such user.
  EXPECT_EQ(office.RemoveUser("CAROL", false), PO_OK);
  EXPECT_EQ(office.RemoveUser("CAROL", false), PO_ERR_NO_USER);
  EXPECT_EQ(office.RemoveUser("BOB", true), PO_OK);
  EXPECT_FALSE(IsDirectory(office.SpoolDir("BOB")));
}

TEST(PostOfficeTest, Routes) {
  TempDir temp;
  std::string dir = transport_test::MakePostOffice(temp);
  PostOffice office;
  ASSERT_EQ(office.Open(dir), PO_OK);
  RouteRecord route;
  ASSERT_EQ(office.FindRoute("FAR", &route), PO_OK);
  EXPECT_EQ(route.kind, RouteKind::kRoute);
  EXPECT_EQ(route.text, "PO2:FAR");
  ASSERT_EQ(office.FindRoute("GW", &route), PO_OK);
  EXPECT_EQ(route.kind, RouteKind::kGateway);
  // Setting a route for a known destination replaces its text; PO_ERR_EXISTS is kept for a clash
  // with a user's name.
  EXPECT_EQ(office.SetRoute("FAR", "GW:FAR", false), PO_OK);
  ASSERT_EQ(office.FindRoute("FAR", &route), PO_OK);
  EXPECT_EQ(route.text, "GW:FAR");
  EXPECT_EQ(office.SetRoute("BOB", "PO2:BOB", false), PO_ERR_EXISTS) << "a user's name";
  EXPECT_EQ(office.SetRoute("MAINPO", "MAINPO", false), PO_ERR_BAD_NAME);
  // The limit is 199 characters, so 200 is the shortest text that is too long.
  EXPECT_EQ(office.SetRoute("X", std::string(200, 'A'), false), PO_ERR_BAD_ROUTE);
  // A line break inside the text would split the entry into two lines of ROUTES.
  EXPECT_EQ(office.SetRoute("X", "A\nB", false), PO_ERR_BAD_ROUTE);
  EXPECT_EQ(office.RemoveRoute("FAR"), PO_OK);
  EXPECT_EQ(office.RemoveRoute("FAR"), PO_ERR_NO_ROUTE);
  std::vector<RouteRecord> routes;
  ASSERT_EQ(office.Routes(&routes), PO_OK);
  // FAR is gone, and the refused BOB, MAINPO and X left nothing behind, so PO2 and GW remain.
  EXPECT_EQ(routes.size(), 2u);
}

TEST(PostOfficeTest, DamagedFilesGiveAClearError) {
  TempDir temp;
  std::string dir = transport_test::MakePostOffice(temp);
  PostOffice office;
  ASSERT_EQ(office.Open(dir), PO_OK);
  // One fault each: no tab after the name, a lower-case name, a hash with spaces in it, and a name
  // with a route separator. A single bad line makes the whole file corrupt.
  for (const char* content : {"ANN\n", "ann\t\n", "ANN\thash with spaces\n", "A/B\t\n"}) {
    ASSERT_TRUE(ReplaceFile(dir + "/USERS", content));
    UserRecord user;
    EXPECT_EQ(office.FindUser("ANN", &user), PO_ERR_CORRUPT) << content;
    EXPECT_EQ(office.AddUser("NEW", ""), PO_ERR_CORRUPT) << "nothing is written over a damaged file";
    // The failed AddUser must leave the file byte for byte as it was, so that it can still be
    // repaired by hand.
    EXPECT_EQ(Slurp(dir + "/USERS"), content);
  }
  // The second field is none of link, gateway and route.
  ASSERT_TRUE(ReplaceFile(dir + "/ROUTES", "PO2\tsomething\tPO2\n"));
  RouteRecord route;
  EXPECT_EQ(office.FindRoute("PO2", &route), PO_ERR_CORRUPT);
}

TEST(SessionRegistryTest, ListsLiveDispatchersOnly) {
  TempDir temp;
  {
    SessionRegistry registry;
    ASSERT_TRUE(registry.Join(temp.path()));
    ASSERT_TRUE(registry.Publish({"ANN", "BOB"}));
    // A Dispatcher that crashed leaves files but no lock.
    std::ofstream(temp.path() + "/gone-1-00000000.lock");
    std::ofstream(temp.path() + "/gone-1-00000000.users") << "CAROL\n";
    std::vector<SessionEntry> entries;
    ASSERT_TRUE(ListSessions(temp.path(), &entries));
    // The list has one entry for each user, not for each Dispatcher: ANN and BOB under one id, and
    // no CAROL.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].dispatcher, registry.id());
    EXPECT_EQ(entries[1].user, "BOB");
  }
  // The registry went out of scope with the block above, so its session no longer counts as live.
  std::vector<SessionEntry> entries;
  ASSERT_TRUE(ListSessions(temp.path(), &entries));
  EXPECT_TRUE(entries.empty());
}

TEST(SpoolTest, OnlyAbandonedTemporaryFilesAreRemoved) {
  TempDir temp;
  std::string dir = temp.path();
  auto writing = SpoolWriter::Begin(dir);  // still being written, however old
  ASSERT_TRUE(writing);
  std::ofstream(dir + "/.tmp-abandoned") << "half a message";
  std::ofstream(dir + "/.tmp-just-created") << "";
  std::ofstream(dir + "/0000000000000001-0000000000000001.msg") << "mail";
  std::vector<std::string> before = transport_test::FilesIn(dir);
  ASSERT_EQ(before.size(), 4u);
  // The writer chooses its own temporary name, so it is found as the .tmp- file that is neither of
  // the two planted ones.
  std::string writing_name;
  for (const std::string& name : before) {
    if (name.rfind(".tmp-", 0) == 0 && name != ".tmp-abandoned" && name != ".tmp-just-created")
      writing_name = name;
  }
  struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  for (const std::string& name : {std::string(".tmp-abandoned"), writing_name}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/" + name).c_str(), old_times, 0), 0);
  }
  // Only .tmp-abandoned meets every condition. The writer's file is as old but still in use,
  // .tmp-just-created is too young, and the .msg file is not a temporary. That leaves 3 of the 4
  // files.
  EXPECT_EQ(RemoveAbandonedFiles(dir, 60), 1u);
  std::vector<std::string> after = transport_test::FilesIn(dir);
  EXPECT_EQ(std::count(after.begin(), after.end(), ".tmp-abandoned"), 0);
  EXPECT_EQ(after.size(), 3u);
  // Commit can succeed only if the clean-up left the writer's file in place.
  EXPECT_FALSE(writing->Commit().empty());
}

TEST(StreamCheckTest, TellsCompleteStreamsFromBrokenOnes) {
  using transport_test::Bytes;
  Bytes whole = transport_test::MakeStream("A", "B", 300);
  // A record starts with six bytes: a tag letter, a zero and a four-byte length, lowest byte
  // first. So 1, 0, 0, 0 announces a body of one byte, which an end record may not have. Four
  // bytes of 0xFF announce 4294967295 bytes, so the end record after them counts as body and the
  // stream stays incomplete.
  struct Case {
    const char* what;
    Bytes stream;
    bool complete;
  } cases[] = {
      {"whole", whole, true},
      {"empty", {}, false},
      {"cut in a body", Bytes(whole.begin(), whole.end() - 10), false},
      {"cut in the end record", Bytes(whole.begin(), whole.end() - 3), false},
      {"end record alone", {'E', 0, 0, 0, 0, 0}, true},
      {"end record with a body", {'E', 0, 1, 0, 0, 0, 'x'}, false},
      {"byte after the end",
       [&] {
         Bytes b = whole;
         b.push_back(0);
         return b;
       }(),
       false},
      {"tag that is no letter", {'1', 0, 0, 0, 0, 0, 'E', 0, 0, 0, 0, 0}, false},
      {"huge length, cut", {'M', 0, 0xFF, 0xFF, 0xFF, 0xFF, 'E', 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    StreamCheck check;
    check.Feed(c.stream.data(), c.stream.size());
    EXPECT_EQ(check.complete(), c.complete) << c.what;
    StreamCheck bytewise;  // the same when the bytes come one at a time
    // Every record head and body is split between calls here, so the checker has to carry its
    // position from one Feed to the next.
    for (uint8_t byte : c.stream) bytewise.Feed(&byte, 1);
    EXPECT_EQ(bytewise.complete(), c.complete) << c.what << " (byte by byte)";
  }
}

}  // namespace
