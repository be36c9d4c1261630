/*
 * Checks cleanup in a temporary sessions directory: one registry joins and stays live, leftover
 * files are planted around it, then the removal count, remaining names and listed users are
 * compared.
 */
#include "transport/session_registry.h"

#include <fstream>

#include "transport/test_support.h"

namespace {

using namespace transport_test;

// What a Dispatcher that ended leaves goes; what a running one holds, and anything else, stays.
TEST(SessionRegistry, TheFilesOfEndedDispatchersAreRemoved) {
  TempDir temp;
  std::string dir = temp.path() + "/sessions";
  std::filesystem::create_directories(dir);
  transport::SessionRegistry running;
  ASSERT_TRUE(running.Join(dir));
  ASSERT_TRUE(running.Publish({"ANN"}));
  const std::string live = running.id();
  for (const std::string& name : {std::string("host-1-dead.lock"), std::string("host-1-dead.users"),
                                  std::string("host-2-gone.users"), std::string(".tmp-host-1-dead.users.0a1b"),
                                  std::string("host-3-old.users.new"), ".tmp-" + live + ".users.0c0d",
                                  std::string("README")}) {
    std::ofstream(dir + "/" + name) << "BOB\n";
  }
  // The five are both host-1-dead files, host-2-gone.users, which has no lock file, the
  // host-1-dead temporary and host-3-old.users.new.
  EXPECT_EQ(transport::RemoveEndedSessions(dir), 5u);
  std::vector<std::string> expected{".tmp-" + live + ".users.0c0d", "README", live + ".lock", live + ".users"};
  // FilesIn returns sorted names, and where the live id falls among them is known only at run
  // time.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(dir), expected);
  std::vector<transport::SessionEntry> sessions;
  ASSERT_TRUE(transport::ListSessions(dir, &sessions));
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].user, "ANN");
}

}  // namespace
