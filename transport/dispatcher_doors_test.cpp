// The ways into a user's mail through a Dispatcher: changing a password, the back-off of
// password guessing, and logins the post office must know of.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "transport/dispatcher_core.h"
#include "transport/password_guard.h"
#include "transport/session_registry.h"
#include "transport/test_support.h"

namespace {

using namespace transport_test;

// Each text goes into its own 24-byte field of the client's block. The result is the Dispatcher's
// answer; where that is DERR_TEXT_WAITING, the tests read the reason with ErrorText().
int16_t ChangePassword(FakeClient* client, const std::string& name, const std::string& current,
                       const std::string& fresh) {
  client->Clear();
  bytes::PutText(client->block() + block::kChangeName, 24, name.c_str());
  bytes::PutText(client->block() + block::kChangeCurrent, 24, current.c_str());
  bytes::PutText(client->block() + block::kChangeNew, 24, fresh.c_str());
  return client->Send(DCMD_CHANGE_PASSWORD);
}

class DoorsTest : public ::testing::Test {
 protected:
  DispatcherOptions Options() {
    DispatcherOptions options;
    // The core reads the time through this call, so a test moves the clock by adding to now_ms_
    // and never sleeps. Both functions hold the fixture's address; each core is local to a test
    // body and so goes first.
    options.clock_ms = [this] { return now_ms_; };
    options.log = [this](const std::string& line) { log_.push_back(line); };
    return options;
  }

  TempDir temp_;
  // Members are initialised in the order they are declared, so temp_ must stay above dir_, which
  // is made from it.
  std::string dir_ = MakePostOffice(temp_);
  int64_t now_ms_ = 5000;
  std::vector<std::string> log_;
};

TEST_F(DoorsTest, ChangingAPasswordNeedsARegisteredClientAndANewPasswordThatIsOne) {
  DispatcherCore core(dir_, Options());
  FakeClient stranger(&core, 0x300), client(&core, 0x100);
  EXPECT_EQ(ChangePassword(&stranger, "ANN", "SECRET", "MINE"), DERR_TEXT_WAITING);
  EXPECT_EQ(stranger.ErrorText(), "Register with the Dispatcher before changing a password.");

  ASSERT_EQ(client.Register(), 0);
  EXPECT_EQ(ChangePassword(&client, "ANN", "SECRET", ""), DERR_TEXT_WAITING);
  EXPECT_EQ(client.ErrorText(), "An empty password is not a password.");
  // The refused change must leave the old password in force: the empty one fails and SECRET still
  // works.
  EXPECT_EQ(client.Login("ANN", ""), DERR_PASSWORD) << "still protected";
  EXPECT_EQ(client.Login("ANN", "SECRET"), 0) << "the stranger changed nothing";

  // The client's check of a password sends it as both; a user without one checks with none.
  EXPECT_EQ(ChangePassword(&client, "ANN", "SECRET", "SECRET"), 0);
  EXPECT_EQ(ChangePassword(&client, "CAROL", "", ""), 0);
  EXPECT_EQ(ChangePassword(&client, "ANN", "SECRET", "NEWONE"), 0);
  EXPECT_EQ(client.Login("ANN", "NEWONE"), 0);
}

// The first two failures cost nothing, the third starts 1000 ms, and each later one doubles that.
// The eleventh gives 256000; the twelfth would give 512000 but is held to 300000, as is the
// thirteenth.
TEST(PasswordGuardTest, TheDelayDoublesAfterTheFreeFailuresUpToTheLongest) {
  int64_t now = 0;
  transport::PasswordGuard guard([&] { return now; });
  const int64_t expected[] = {0, 0, 1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
  for (int64_t delay : expected) {
    // Starting from -1 tells a reported delay of 0 from an output that was never written.
    int64_t started = -1;
    guard.Record("ANN", false, &started);
    EXPECT_EQ(started, delay);
    EXPECT_EQ(guard.WaitLeft("ANN"), delay);
    EXPECT_EQ(guard.WaitLeft("BOB"), 0) << "each user on his own";
    // Moving on by exactly the delay shows that the wait ends at that millisecond. Waiting it out
    // does not clear the count, since the next failure still gets the longer delay.
    now += delay;
    EXPECT_EQ(guard.WaitLeft("ANN"), 0);
  }
  guard.Record("ANN", true);
  int64_t started = -1;
  guard.Record("ANN", false, &started);
  EXPECT_EQ(started, 0) << "a right password forgets the failures";
}

TEST_F(DoorsTest, GuessingIsRefusedUncheckedWhileTheUserIsHeldBackAndLoggedWithoutThePassword) {
  DispatcherCore core(dir_, Options());
  FakeClient client(&core, 0x100);
  ASSERT_EQ(client.Register(), 0);
  // These are the two free failures. The third, made through the password change below, starts the
  // first delay of 1 s at clock 5000.
  for (const char* guess : {"GUESS1", "GUESS2"}) EXPECT_EQ(client.Login("ANN", guess), DERR_PASSWORD);
  EXPECT_EQ(ChangePassword(&client, "ANN", "GUESS3", "GUESS3"), DERR_PASSWORD) << "one count for both doors";

  // Held back: even the right password is refused, at once, until the delay has passed.
  EXPECT_EQ(client.Login("ANN", "SECRET"), DERR_PASSWORD);
  EXPECT_EQ(client.ErrorText(), "Too many wrong passwords for ANN; try again in 1 s.");
  EXPECT_EQ(ChangePassword(&client, "ANN", "SECRET", "SECRET"), DERR_PASSWORD);
  EXPECT_EQ(client.Login("BOB", "HUNTER2"), 0) << "other users are not held back";
  // The hold runs from 5000 to 6000: at 5999 the right password is still refused, and at 6000 a
  // password is checked again. The refusals in between neither lengthen the hold nor count as
  // failures.
  now_ms_ += 999;
  EXPECT_EQ(client.Login("ANN", "SECRET"), DERR_PASSWORD);
  now_ms_ += 1;
  EXPECT_EQ(client.Login("ANN", "WRONG4"), DERR_PASSWORD);
  // This text, unlike the one about too many wrong passwords, shows that the guess was really
  // checked. As the fourth failure it starts 2 s, so the login at 8000 succeeds.
  EXPECT_EQ(client.ErrorText(), "Wrong password for ANN.");
  now_ms_ += 2000;
  EXPECT_EQ(client.Login("ANN", "SECRET"), 0);

  // One line for each of the four wrong passwords that were checked; the three refusals during the
  // hold add none.
  ASSERT_EQ(log_.size(), 4u);
  EXPECT_EQ(log_[0], "wrong password for ANN (1 in a row)");
  EXPECT_EQ(log_[2], "wrong password for ANN (3 in a row); the next is refused for 1 s");
  EXPECT_EQ(log_[3], "wrong password for ANN (4 in a row); the next is refused for 2 s");
  for (const std::string& line : log_) EXPECT_EQ(line.find("GUESS"), std::string::npos) << line;
  EXPECT_EQ(client.Login("CAROL", ""), 0);
  // BOB has a password, so an empty one fails, yet the log stays at four lines.
  EXPECT_EQ(client.Login("BOB", ""), DERR_PASSWORD) << "an empty password is no guess";
  EXPECT_EQ(log_.size(), 4u);
}

TEST_F(DoorsTest, ALoginThePostOfficeCannotRecordFails) {
  DispatcherCore core(dir_, Options());
  FakeClient client(&core, 0x100);
  ASSERT_EQ(client.Register(), 0);
  std::string sessions = dir_ + "/sessions", users;
  for (const std::string& name : FilesIn(sessions)) {
    // The session file is known here only by its ending. The size test comes first because size()
    // - 6 would wrap around for a shorter name.
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".users") == 0) users = sessions + "/" + name;
  }
  // With an empty path the lines below would try to create a folder at the root of the file
  // system, so the test must stop here.
  ASSERT_FALSE(users.empty());
  // A folder in the place of the session file: no replacement can be renamed over it.
  std::filesystem::remove(users);
  ASSERT_TRUE(std::filesystem::create_directories(users + "/in-the-way"));

  EXPECT_EQ(client.Login("ANN", "SECRET"), DERR_TEXT_WAITING);
  EXPECT_EQ(client.ErrorText(), "The login of ANN cannot be recorded in the post office.");
  uint8_t descriptor[128];
  // A login that fails at the recording step must not leave the client half logged in.
  EXPECT_EQ(client.GetIncoming(descriptor), DERR_FAILED) << "not logged in";

  std::filesystem::remove_all(users);
  // The same client gets in without registering again, and the single entry shows that the failed
  // attempt left none behind.
  EXPECT_EQ(client.Login("ANN", "SECRET"), 0);
  std::vector<transport::SessionEntry> entries;
  ASSERT_TRUE(transport::ListSessions(sessions, &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].user, "ANN");
}

}  // namespace
