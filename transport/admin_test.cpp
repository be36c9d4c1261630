// Runs the real talvo-postoffice program against post offices in temporary directories.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "transport/test_support.h"

namespace {

using namespace transport_test;

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

class AdminTest : public ::testing::Test {
 protected:
  // Runs the tool with `args` (shell words) and `input` on its standard input.
  ToolRun Tool(const std::string& args, const std::string& input = "") {
    std::string tool = TALVO_POSTOFFICE_TOOL;
    std::string in = temp_.path() + "/in", out = temp_.path() + "/out", err = temp_.path() + "/err";
    std::ofstream(in) << input;
    std::string command = "TALVO_POSTOFFICE='" + dir_ + "' '" + tool + "' " + args + " <'" + in + "' >'" +
                          out + "' 2>'" + err + "'";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  TempDir temp_;
  std::string dir_ = temp_.path() + "/po";
};

TEST_F(AdminTest, CreateUsersAndPasswordsNeverShown) {
  EXPECT_EQ(Tool("create '" + dir_ + "' --name mainpo").status, 0);
  ToolRun added = Tool("user add ann --password-stdin", "OPEN SESAME\n");
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(Tool("user add carol --no-password").status, 0);
  EXPECT_EQ(Tool("user add bob").status, 1) << "no terminal and no --password-stdin";
  EXPECT_EQ(Tool("user add bob --password 'X'").status, 2) << "never from the command line";
  ToolRun listed = Tool("--json user list");
  ASSERT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out,
            "{\"ok\":true,\"users\":[{\"name\":\"ANN\",\"password\":true,\"waiting\":0,\"logged_in_at\":[]},"
            "{\"name\":\"CAROL\",\"password\":false,\"waiting\":0,\"logged_in_at\":[]}]}\n");
  for (const char* file : {"/USERS", "/POSTOFFICE.INI"}) {
    EXPECT_EQ(Slurp(dir_ + file).find("SESAME"), std::string::npos) << file;
  }
  EXPECT_EQ(added.out.find("SESAME"), std::string::npos);

  // The Dispatcher accepts the password set by the tool, and a changed one after passwd.
  {
    DispatcherCore core(dir_, DispatcherOptions{});
    FakeClient client(&core, 0x100);
    ASSERT_EQ(client.Register(), 0);
    EXPECT_EQ(client.Login("ANN", "OPEN SESAME"), 0);
    ASSERT_EQ(Tool("user passwd ann --password-stdin", "CLOSE\n").status, 0);
    EXPECT_EQ(client.Login("ANN", "OPEN SESAME"), DERR_PASSWORD);
    EXPECT_EQ(client.Login("ANN", "CLOSE"), 0);
    ToolRun busy = Tool("user remove ann");
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("ANN is logged in"), std::string::npos) << busy.err;
  }
  EXPECT_EQ(Tool("--json user remove nobody").out, "{\"ok\":false,\"error\":\"No such user.\"}\n");
}

TEST_F(AdminTest, RoutesSpoolAndQueue) {
  ASSERT_EQ(Tool("create '" + dir_ + "' --name MAINPO").status, 0);
  ASSERT_EQ(Tool("user add carol --no-password").status, 0);
  EXPECT_EQ(Tool("route set po2 po2").status, 0);
  EXPECT_EQ(Tool("route set far PO2:FAR").status, 0);
  EXPECT_EQ(Tool("route set gw gw --gateway").status, 0);
  EXPECT_EQ(Tool("--json route list").out,
            "{\"ok\":true,\"routes\":[{\"destination\":\"FAR\",\"kind\":\"route\",\"route\":\"PO2:FAR\"},"
            "{\"destination\":\"GW\",\"kind\":\"gateway\",\"route\":\"GW\"},"
            "{\"destination\":\"PO2\",\"kind\":\"link\",\"route\":\"PO2\"}]}\n");
  EXPECT_EQ(Tool("route remove far").status, 0);
  EXPECT_EQ(Tool("route remove far").status, 1);
  {
    DispatcherCore core(dir_, DispatcherOptions{});
    FakeClient client(&core, 0x100);
    ASSERT_EQ(client.Register(), 0);
    ASSERT_EQ(client.Login("CAROL", ""), 0);
    ASSERT_EQ(client.Deliver("CAROL", MakeStream("CAROL", "CAROL", 10)), 0);
    ASSERT_EQ(client.Deliver("PO2", MakeStream("CAROL", "PO2:ZED", 10)), 0);
  }
  ToolRun spool = Tool("--json spool list carol");
  ASSERT_EQ(spool.status, 0);
  EXPECT_NE(spool.out.find("\"user\":\"CAROL\""), std::string::npos) << spool.out;
  EXPECT_NE(spool.out.find("\"from\":\"CAROL\",\"to\":\"CAROL\",\"subject\":\"Test message\""),
            std::string::npos)
      << spool.out;
  ToolRun queue = Tool("--json queue list");
  EXPECT_NE(queue.out.find("\"destination\":\"PO2\""), std::string::npos) << queue.out;
  EXPECT_NE(queue.out.find("\"to\":\"PO2:ZED\""), std::string::npos) << queue.out;
  EXPECT_EQ(Tool("user remove carol").status, 1) << "mail is waiting";
  EXPECT_EQ(Tool("user remove carol --force").status, 0);
  EXPECT_EQ(Tool("frobnicate").status, 2);
  TempDir elsewhere;
  EXPECT_EQ(Tool("--dir '" + elsewhere.path() + "' user list").status, 1) << "not a post office";
}

}  // namespace
