// Runs the real talvo-postoffice program against post offices in temporary directories.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "transport/session_registry.h"
#include "transport/test_support.h"

namespace {

using namespace transport_test;

// What one run left behind: its exit status, or -1 when the shell did not end by exiting, and the
// whole of both output streams.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Every test has its own temporary directory and names a post office in it that does not exist
// yet, so a test begins with `create`. The tool runs as a separate process and shares only files
// with the test.
class AdminTest : public ::testing::Test {
 protected:
  // Runs the tool with `args` (shell words) and `input` on its standard input.
  ToolRun Tool(const std::string& args, const std::string& input = "") {
    std::string tool = TALVO_POSTOFFICE_TOOL;
    std::string in = temp_.path() + "/in", out = temp_.path() + "/out", err = temp_.path() + "/err";
    std::ofstream(in) << input;
    // The post office goes in through the environment, so tests need no --dir. `args` stands
    // unquoted for the shell to split, which is why callers put single quotes around paths and
    // routes. Standard input is a file, never a terminal, so no password prompt can be answered.
    std::string command = "TALVO_POSTOFFICE='" + dir_ + "' '" + tool + "' " + args + " <'" + in + "' >'" +
                          out + "' 2>'" + err + "'";
    int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit code: WEXITSTATUS means something only when
    // WIFEXITED holds. A tool that returns 2 thus reads as 2 here.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }
  static std::string Slurp(const std::string& path) {
    // Read as binary, so bytes compare as written. A file that cannot be opened gives an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  TempDir temp_;
  // Built from temp_.path(), so temp_ must stay declared before it.
  std::string dir_ = temp_.path() + "/po";
};

TEST_F(AdminTest, CreateUsersAndPasswordsNeverShown) {
  EXPECT_EQ(Tool("create '" + dir_ + "' --name mainpo").status, 0);
  ToolRun added = Tool("user add ann --password-stdin", "OPEN SESAME\n");
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(Tool("user add carol --no-password").status, 0);
  // The two failures differ: here the command is right but no password can be had (1), while
  // --password is no option at all (2).
  EXPECT_EQ(Tool("user add bob").status, 1) << "no terminal and no --password-stdin";
  EXPECT_EQ(Tool("user add bob --password 'X'").status, 2) << "never from the command line";
  ToolRun listed = Tool("--json user list");
  ASSERT_EQ(listed.status, 0);
  // Names given in lower case come back in upper case, and a user without a password is marked so.
  EXPECT_EQ(listed.out,
            "{\"ok\":true,\"users\":[{\"name\":\"ANN\",\"password\":true,\"waiting\":0,\"logged_in_at\":[]},"
            "{\"name\":\"CAROL\",\"password\":false,\"waiting\":0,\"logged_in_at\":[]}]}\n");
  for (const char* file : {"/USERS", "/POSTOFFICE.INI"}) {
    EXPECT_EQ(Slurp(dir_ + file).find("SESAME"), std::string::npos) << file;
  }
  EXPECT_EQ(added.out.find("SESAME"), std::string::npos);

  // The Dispatcher accepts the password set by the tool, and a changed one after passwd.
  {
    // The core stays open while the tool, another process, changes the password. The login after
    // that must go by what the files hold now, not by what the core saw when it started.
    DispatcherCore core(dir_, DispatcherOptions{});
    FakeClient client(&core, 0x100);
    ASSERT_EQ(client.Register(), 0);
    EXPECT_EQ(client.Login("ANN", "OPEN SESAME"), 0);
    ASSERT_EQ(Tool("user passwd ann --password-stdin", "CLOSE\n").status, 0);
    EXPECT_EQ(client.Login("ANN", "OPEN SESAME"), DERR_PASSWORD);
    EXPECT_EQ(client.Login("ANN", "CLOSE"), 0);
    // ANN is still logged in through `client`, whose last login succeeded, so the removal must
    // fail and leave her.
    ToolRun busy = Tool("user remove ann");
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("ANN is logged in"), std::string::npos) << busy.err;
  }
  // With --json a failure is reported on standard output as an object, not as text on standard
  // error.
  EXPECT_EQ(Tool("--json user remove nobody").out, "{\"ok\":false,\"error\":\"No such user.\"}\n");
}

TEST_F(AdminTest, RoutesSpoolAndQueue) {
  ASSERT_EQ(Tool("create '" + dir_ + "' --name MAINPO").status, 0);
  ASSERT_EQ(Tool("user add carol --no-password").status, 0);
  EXPECT_EQ(Tool("route set po2 po2").status, 0);
  EXPECT_EQ(Tool("route set far PO2:FAR").status, 0);
  EXPECT_EQ(Tool("route set gw gw --gateway").status, 0);
  // Set in the order PO2, FAR, GW, the routes are listed by name. A route that is just its own
  // destination shows as a link, one through another post office as a route, and one set with
  // --gateway as a gateway.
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
    // Queued under PO2, the next hop, while the message keeps its full route PO2:ZED; the queue
    // listing below must show both.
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
  // Waiting mail blocks a removal until --force is given, so these two lines must keep their
  // order.
  EXPECT_EQ(Tool("user remove carol").status, 1) << "mail is waiting";
  EXPECT_EQ(Tool("user remove carol --force").status, 0);
  EXPECT_EQ(Tool("frobnicate").status, 2);
  TempDir elsewhere;
  // TALVO_POSTOFFICE still names a good post office here, so the failure also shows that --dir
  // wins over it.
  EXPECT_EQ(Tool("--dir '" + elsewhere.path() + "' user list").status, 1) << "not a post office";
}

// A message from `from` whose subject is `subject` (Windows-1252 bytes), as a sender made it.
Bytes StreamWithSubject(const std::string& from, const std::string& subject) {
  Bytes stream = MakeStream(from, "CAROL", 10);
  // Where the subject begins for the recipient CAROL: 6 + 5 + 1 + 6 = 18. The sum depends on the
  // recipient's length, so it must use the same name as the MakeStream call.
  const size_t header_body = 6 + std::string("CAROL").size() + 1 + 6;
  // Clears all 30 bytes of the field, so nothing of MakeStream's own subject shows behind a
  // shorter one. `subject` must fit in those 30 bytes, as the copy does not check.
  std::fill(stream.begin() + header_body, stream.begin() + header_body + 30, 0);
  std::copy(subject.begin(), subject.end(), stream.begin() + header_body);
  return stream;
}

TEST_F(AdminTest, ListsShowMessageTextsInUtf8WithControlCharactersEscaped) {
  ASSERT_EQ(Tool("create '" + dir_ + "' --name MAINPO").status, 0);
  ASSERT_EQ(Tool("user add carol --no-password").status, 0);
  std::string spool = dir_ + "/spool/CAROL";
  Bytes stream = StreamWithSubject("EVE\x1b[2J", "\x1b]0;pwned\x07\x1b[2J caf\xe9 \x80");
  // Written straight into the spool under a message's file name, without a Dispatcher, so the
  // control characters reach the listing just as they are here.
  std::ofstream(spool + "/0000000000000001-0000000000000001.msg", std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  // A FIFO under a message's name is neither listed nor waited on.
  ASSERT_EQ(::mkfifo((spool + "/0000000000000002-0000000000000002.msg").c_str(), 0600), 0);

  ToolRun plain = Tool("spool list");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("EVE\\x1B[2J"), std::string::npos) << plain.out;
  // Control bytes become visible text, 0x1B the four characters \x1B, while letters are converted
  // from Windows-1252: 0xE9 to C3 A9 and 0x80, the euro sign, to E2 82 AC.
  EXPECT_NE(plain.out.find("\\x1B]0;pwned\\x07\\x1B[2J caf\xc3\xa9 \xe2\x82\xac\n"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("0000000000000002"), std::string::npos) << plain.out;

  ToolRun json = Tool("--json spool list");
  ASSERT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"from\":\"EVE\\u001B[2J\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"subject\":\"\\u001B]0;pwned\\u0007\\u001B[2J caf\xc3\xa9 \xe2\x82\xac\""),
            std::string::npos)
      << json.out;
}

TEST_F(AdminTest, CreateRefusesAPostOfficeAndRouteSetWhatTheClientWouldRefuse) {
  ToolRun created = Tool("create '" + dir_ + "' --name MAINPO");
  EXPECT_EQ(created.out, "Created post office MAINPO in " + dir_ + ", private to you (mode 0700).\n");
  ToolRun again = Tool("create '" + dir_ + "' --name OTHER");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "talvo-postoffice: " + dir_ + " is a post office already.\n");
  std::string shared = temp_.path() + "/shared";
  ToolRun group = Tool("create '" + shared + "' --name SHARED --group nosuchgroup-talvo");
  EXPECT_EQ(group.err, "talvo-postoffice: No such group: nosuchgroup-talvo.\n");

  // The refused routes have, in turn, an open parenthesis, an empty name between commas, a
  // character not allowed and an open quote.
  struct Case {
    const char* route;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"PO2:FAR", nullptr},
      {"PO2:(FAR", "Route syntax error."},
      {"A,,B", "Route syntax error."},
      {"A?B", "Illegal character in route."},
      {"GW\"abc", "Unmatched quote in route."},
  };
  for (const Case& test : cases) {
    ToolRun set = Tool(std::string("route set far '") + test.route + "'");
    EXPECT_EQ(set.status, test.error ? 1 : 0) << test.route;
    if (test.error) {
      EXPECT_EQ(set.err, std::string("talvo-postoffice: Invalid route text: ") + test.error + "\n");
    }
  }
  // All five cases set FAR, and only the first was accepted: the file still holding it shows that
  // a refused route changes nothing.
  EXPECT_EQ(Slurp(dir_ + "/ROUTES"), "FAR\troute\tPO2:FAR\n");
}

TEST_F(AdminTest, HelpAndWrongOptionsAreNamed) {
  ToolRun help = Tool("--help");
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 can match only at the start, so this asks whether the text begins with
  // the usage line.
  EXPECT_EQ(help.out.rfind("usage: talvo-postoffice", 0), 0u) << help.out;
  struct Case {
    const char* args;
    const char* first_line;
  } cases[] = {
      {"--frob user list", "talvo-postoffice: unknown option --frob"},
      {"user list --dir", "talvo-postoffice: --dir needs a value."},
      {"create x --name", "talvo-postoffice: --name needs a value."},
  };
  for (const Case& test : cases) {
    ToolRun run = Tool(test.args);
    EXPECT_EQ(run.status, 2) << test.args;
    // Only the first line is compared; whatever the tool prints after it is left open.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), test.first_line) << test.args;
  }
}

TEST_F(AdminTest, AUserIsNotRemovedWhileWhoIsLoggedInCannotBeRead) {
  ASSERT_EQ(Tool("create '" + dir_ + "' --name MAINPO").status, 0);
  ASSERT_EQ(Tool("user add carol --no-password").status, 0);
  transport::SessionRegistry running;  // a Dispatcher that runs, whose user list is not a file
  ASSERT_TRUE(running.Join(dir_ + "/sessions"));
  std::string users = dir_ + "/sessions/" + running.id() + ".users";
  ASSERT_EQ(::unlink(users.c_str()), 0);
  // A FIFO in place of the list cannot be read as a file. The tool must neither wait on it nor
  // take it for an empty list, or a user who is logged in could be removed.
  ASSERT_EQ(::mkfifo(users.c_str(), 0600), 0);
  ToolRun refused = Tool("user remove carol");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "talvo-postoffice: Who is logged in cannot be read from the post office; CAROL is not removed.\n");
  ::unlink(users.c_str());
  // `running` is still joined but now has no list file, which counts as nobody logged in, so the
  // removal goes through.
  EXPECT_EQ(Tool("user remove carol").status, 0) << "an empty list is known";
}

}  // namespace
