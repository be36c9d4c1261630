// Runs the talvo program headless with scripts, as a user's session would go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A fenced block of a Markdown page: its info string ("script", "output" ...) and its lines,
// without the indentation of its fence.
struct Block {
  // Kept exactly as it stands after the backticks, so a trailing space would make it differ from
  // "script" or "output" in the comparisons below.
  std::string info;
  std::string text;
};

// Reads the page in one pass, with a flag that each fence line flips. A fence left open takes the
// rest of the page into its block.
std::vector<Block> FencedBlocks(const std::string& markdown) {
  std::vector<Block> blocks;
  std::istringstream in(markdown);
  std::string line;
  bool inside = false;
  size_t indent = 0;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(' ');
    // The npos test has to come first: compare() throws std::out_of_range when its start lies past
    // the end, as it would on an empty line.
    bool fence = start != std::string::npos && line.compare(start, 3, "```") == 0;
    if (fence && !inside) {
      inside = true;
      indent = start;
      // The block is stored when its fence opens, which is what makes blocks.back() valid for the
      // lines that follow.
      blocks.push_back(Block{line.substr(start + 3), ""});
    } else if (fence) {
      inside = false;
    } else if (inside) {
      // Cuts as many characters as the fence was indented and puts back the newline getline took.
      // Under a fence indented by 2, "  key f1" becomes "key f1\n"; a line shorter than 2 becomes
      // an empty line.
      blocks.back().text += (line.size() >= indent ? line.substr(indent) : std::string()) + "\n";
    }
  }
  return blocks;
}

// Whether another open file description holds a lock on the file (false while it is missing).
bool LockedByAnother(const std::string& path) {
  // Without O_CREAT the probe leaves a missing file missing.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // The zeroes matter: start 0 with length 0 covers the whole file however long it grows, and open
  // file description locks require l_pid to be 0.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  // F_OFD_GETLK takes no lock. It overwrites probe with a conflicting lock, or sets l_type to
  // F_UNLCK if there is none. A probe for a write lock conflicts with read and write locks alike.
  // A failed call counts as not locked.
  bool locked = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return locked;
}

struct Outcome {
  int exit_code = -1;
  std::string out, err;
};

// Gives each test a fresh temporary directory that holds its scripts, captured output and desktop,
// so tests share no desktop state. RunScript writes a script, runs program_ on it through the
// shell and collects the result.
class HeadlessScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place; the name is valid only after
    // the call.
    char pattern[] = "/tmp/talvo-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The program is built beside this test: <build>/tests/this and <build>/app/talvo.
    char self[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string tests_dir(self, static_cast<size_t>(n));
    // Two cuts at the last slash: /b/tests/this becomes /b/tests, then /b, which gives /b/app/.
    tests_dir.erase(tests_dir.rfind('/'));
    app_dir_ = tests_dir.substr(0, tests_dir.rfind('/')) + "/app/";
    program_ = app_dir_ + "talvo_testbed";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a program reads it.
    std::ofstream(path) << text;
    return path;
  }
  static std::string Read(const std::string& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Command(const std::string& script, const std::string& tag) {
    // timeout ends a hanging program after 30 seconds and exits with 124, which matches neither
    // the 0 nor the 2 the tests expect.
    return "cd '" + dir_ + "' && TALVO_DESKTOP='" + dir_ + "/desktop' timeout 30 '" + program_ +
           "' --headless --script '" + script + "' >'" + dir_ + "/" + tag + ".out' 2>'" + dir_ + "/" + tag +
           ".err'";
  }
  // The tag names the script and both output files, so runs with different tags in one test do not
  // overwrite each other.
  Outcome RunScript(const std::string& text, const std::string& tag = "run") {
    std::string script = Write(tag + ".script", text);
    int status = std::system(Command(script, tag).c_str());
    Outcome run;
    // system() returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512,
    // and WEXITSTATUS turns it back into 2. -1 stands for a shell that did not exit normally.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Read(dir_ + "/" + tag + ".out");
    run.err = Read(dir_ + "/" + tag + ".err");
    return run;
  }
  // The mail client itself instead of the testbed.
  void UseTheClient() { program_ = app_dir_ + "talvo"; }

  std::string dir_;
  // Ends with a slash, so program names are appended directly.
  std::string app_dir_;
  std::string program_;
};

TEST_F(HeadlessScript, DrivesTheMainWindowATestDialogAndABox) {
  Outcome run = RunScript(R"(# a whole session
wait window "Talvo"
expect menu "File" "Test dialog..." enabled
key ctrl+t
wait window "Test Dialog"
expect focus 101
type "Zed"
select 102 "bra"
expect text 101 "Bravo"
expect selected 102 "Bravo"
click "Remember"
key enter
wait box
expect box "Remember this name?" "Talvo"
answer no
expect window "Test Dialog"
expect checked 103
dump
answer yes
key enter
wait gone "Test Dialog"
menu "File" "Exit"
)");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // These lines come from the script's dump step, taken while the dialog is open; hence the main
  // window is expected to be disabled. The leading spaces are part of the match, but the order of
  // the lines is not checked.
  EXPECT_NE(run.out.find("window #32770 \"Test Dialog\" active"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  control 101 EDIT \"Bravo\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("    line 1 \"Bravo\" selected"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  control 103 BUTTON \"&Remember\" focus checked"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  control 1 BUTTON \"OK\" default"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("window TALVOPLACEHOLDER \"Talvo\" disabled"), std::string::npos) << run.out;
}

TEST_F(HeadlessScript, AFailingStepSaysWhatItExpectedAndExitsNonZero) {
  struct Case {
    const char* script;
    const char* message;
  };
  // Each message starts at the colon before the line number, since the text ahead of it is not
  // compared. In the first case the fourth step fails, hence ":4:".
  const Case cases[] = {
      {"wait window \"Talvo\"\nkey ctrl+t\nwait window \"Test Dialog\"\nexpect checked 103\n",
       ":4: expect checked 103: expected checked, found unchecked"},
      {"wait window \"Elsewhere\" 200\n",
       ":1: wait window \"Elsewhere\" 200: expected the window \"Elsewhere\" within 200 ms, found the "
       "windows "
       "\"Talvo\""},
      {"menu \"File\" \"Print\"\n",
       ":1: menu \"File\" \"Print\": expected the menu item \"File\" \"Print\", found no "
       "menu item \"Print\""},
      {"key ctrl+t\nwait window \"Test Dialog\"\nclick 999\n",
       ":3: click 999: no control 999 in \"Test Dialog\""},
      {"type \"unterminated\n", ":1: expected a closing quote"},
      {"wait window \"Talvo\"\nfrobnicate 3\n", ":2: frobnicate 3: expected a command"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Outcome run = RunScript(c.script, "fail" + std::to_string(n++));
    EXPECT_EQ(run.exit_code, 2) << c.script;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(HeadlessScript, ProgramThatEndsBeforeTheScriptFails) {
  // The first step ends the program while the second is still to run; that must count as a
  // failure, not as a clean exit.
  Outcome run = RunScript("menu \"File\" \"Exit\"\nwait window \"Talvo\"\n");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find(":2: wait window \"Talvo\": expected this step to run, found the program ended"),
            std::string::npos)
      << run.err;
}

TEST_F(HeadlessScript, TheClientOpensItsAboutBoxFromHelpAndEndsCleanly) {
  UseTheClient();
  Outcome run = RunScript(R"(wait window "Corvel Talvo"
expect menu "Create!" greyed
expect menu "Names" "Open..." greyed
expect menu "Mailbox" "Open mailbox..." enabled
menu "Help" "About..."
wait window "About Corvel Talvo"
expect text 1510 "Version 2.0"
dump
key enter
wait gone "About Corvel Talvo"
key f1
close "Corvel Talvo"
)");
  // A failing step exits with 2, so 0 also confirms the expectations inside the script.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("\"Corvel Talvo\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"for Microsoft Windows\""), std::string::npos) << run.out;
}

TEST_F(HeadlessScript, TheClientAnswersHelpAndVersionAndRefusesWhatItDoesNotKnow) {
  UseTheClient();
  struct Case {
    // Put into the shell command unquoted, so "--headless --help" arrives as two arguments.
    const char* arguments;
    int exit_code;
    const char* out;  // the start of standard output
    const char* err;  // standard error, whole
  };
  // Order counts: --help is honoured after a known option, but an unknown option ahead of it is
  // still refused.
  const Case cases[] = {
      {"--help", 0, "Usage: talvo [--headless] [--script FILE]\n       talvo --help | --version\n", ""},
      {"--headless --help", 0, "Usage: talvo ", ""},
      {"--version", 0, "talvo 2.0\n", ""},
      {"--frob", 2, "", "talvo: unknown option '--frob'\nTry 'talvo --help'.\n"},
      {"-x --help", 2, "", "talvo: unknown option '-x'\nTry 'talvo --help'.\n"},
      {"mailbox", 2, "", "talvo: unexpected argument 'mailbox'\nTry 'talvo --help'.\n"},
      {"--script", 2, "", "talvo: --script needs a file\n"},
  };
  for (const Case& c : cases) {
    // Standard input from /dev/null: the start a pipe or a service makes, which must not run
    // the program headless for ever.
    int status = std::system(("cd '" + dir_ + "' && TALVO_DESKTOP='" + dir_ + "/desktop' timeout 10 '" + program_ +
                              "' " + c.arguments + " </dev/null >'" + dir_ + "/cli.out' 2>'" + dir_ + "/cli.err'")
                                 .c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << c.arguments;
    std::string out = Read(dir_ + "/cli.out");
    // Compares only as many characters as the case gives: 13 for "Usage: talvo ". Shorter output
    // is no error for substr and simply compares unequal.
    EXPECT_EQ(out.substr(0, std::string(c.out).size()), c.out) << c.arguments << "\n" << out;
    // An empty prefix matches any output, so these cases need their own check that nothing was
    // printed.
    if (c.out[0] == '\0') {
      EXPECT_EQ(out, "") << c.arguments;
    }
    EXPECT_EQ(Read(dir_ + "/cli.err"), c.err) << c.arguments;
  }
}

// Every script of the automation guide runs against the client as written, with the guide's own
// command line, and prints what the guide says it prints.
TEST_F(HeadlessScript, TheAutomationGuidesExamplesRunAsWritten) {
  const char* source = std::getenv("TALVO_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::vector<Block> blocks = FencedBlocks(Read(std::string(source) + "/docs/automation.md"));
  std::string command;
  for (const Block& block : blocks)
    if (block.info == "sh" && block.text.find("--script session.txt") != std::string::npos)
      command = block.text.substr(0, block.text.find('\n'));
  // The command is about to run in a shell, so its text is pinned first. This also fails when the
  // guide has no such block and command is still empty.
  ASSERT_EQ(command, "talvo --headless --script session.txt");
  int scripts = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].info != "script") continue;
    ++scripts;
    Write("session.txt", blocks[i].text);
    // The guide's bare "talvo" is found through PATH, with the build's app directory in front.
    // program_ plays no part here, so UseTheClient is not needed.
    const std::string shell = "cd '" + dir_ + "' && PATH='" + app_dir_ + "':\"$PATH\" TALVO_DESKTOP='" + dir_ +
                              "/desktop' timeout 30 " + command + " >example.out 2>example.err";
    int status = std::system(shell.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << blocks[i].text;
    const std::string out = Read(dir_ + "/example.out"), err = Read(dir_ + "/example.err");
    // The block right after a script decides what is checked: "error" is the whole standard error
    // with exit code 2, "output" the whole standard output, and anything else asks only for a
    // clean run.
    const std::string next = i + 1 < blocks.size() ? blocks[i + 1].info : "";
    if (next == "error") {
      EXPECT_EQ(WEXITSTATUS(status), 2) << blocks[i].text;
      EXPECT_EQ(err, blocks[i + 1].text) << blocks[i].text;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << blocks[i].text << err;
      EXPECT_EQ(err, "") << blocks[i].text;
      if (next == "output") {
        EXPECT_EQ(out, blocks[i + 1].text) << blocks[i].text;
      }
    }
  }
  // Without this the test would pass on a guide whose script blocks had vanished or been renamed.
  EXPECT_GE(scripts, 2) << "the guide's example and its failing script";
}

TEST_F(HeadlessScript, ASecondInstanceShowsTheSystemModalBoxAndLeavesTheFirstRunning) {
  UseTheClient();
  // The first instance runs headless with no script, until it is asked to end.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(127);
    setenv("TALVO_DESKTOP", (dir_ + "/desktop").c_str(), 1);
    int out = open("first.err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Descriptors made by dup2 do not inherit O_CLOEXEC, so they survive execl while the original
    // is closed.
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execl(program_.c_str(), program_.c_str(), "--headless", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit keeps the child from running the test program's exit
    // handlers and flushing its copied buffers.
    _exit(127);
  }
  // The second starts once the first holds the desktop's instance lock.
  const std::string lock = dir_ + "/desktop/instance-TALVO";
  bool held = false;
  for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !held && std::chrono::steady_clock::now() < give_up;) {
    // Also false while the file does not exist yet, so the loop waits for both its creation and
    // its lock.
    held = LockedByAnother(lock);
    if (!held) std::this_thread::yield();
  }
  ASSERT_TRUE(held) << Read(dir_ + "/first.err");
  Outcome second =
      RunScript("wait box\nexpect box \"Talvo is already loaded\" \"SORRY!\"\nanswer ok\n", "second");
  EXPECT_EQ(second.exit_code, 0) << second.err;
  // The first is still there and still holds the lock; asked to end, it ends cleanly.
  int status = 0;
  // With WNOHANG, 0 means the child is still running; its pid would mean that it had ended.
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the first instance ended";
  EXPECT_TRUE(LockedByAnother(lock));
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // True only if the program handled SIGTERM and exited by itself; death by the signal would make
  // it false.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << Read(dir_ + "/first.err");
}

}  // namespace
