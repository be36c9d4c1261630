// Printing to a CUPS queue of a private print server: a cupsd of the test's own, on a socket
// in a temporary folder, whose raw queue's backend writes each document to a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "print/print_fixture_test.h"

namespace {

using namespace print_testing;

bool HaveCupsd() { return system("command -v cupsd >/dev/null 2>&1 && command -v lpadmin >/dev/null 2>&1") == 0; }

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Starts a private cupsd for each test and stops it afterwards. SetUp builds the server's folder,
// writes its backend and configuration, starts the process and adds the queue; the tests then pick
// a queue with SetDevice and look for the printed file.
class QueuePrint : public PrintFixture {
 protected:
  void SetUp() override {
    PrintFixture::SetUp();
    // GTEST_SKIP returns from here, but TearDown still runs: the base fixture is already set up
    // and pid_ is still -1, so there is no server to stop.
    if (!HaveCupsd() || !HavePdfTools() || !fs::exists("/usr/lib/cups")) GTEST_SKIP() << "no cupsd here";
    server_ = dir_ / "cups";
    for (const char* sub : {"spool", "cache", "state", "tmp", "log"}) fs::create_directories(server_ / sub);
    // A copy of the CUPS programs lets a backend be added without touching the system's folder.
    fs::copy("/usr/lib/cups", server_ / "serverbin", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    printed_ = server_ / "printed.pdf";
    fs::path backend = server_ / "serverbin" / "backend" / "talvotest";
    // Called without arguments, a backend lists its devices; for a job, the sixth argument names
    // the document, or it comes on standard input. The document is written under a ".part" name
    // and then renamed, so once printed.pdf exists it is complete.
    WriteFile(backend, "#!/bin/sh\n"
                       "if [ $# -eq 0 ]; then echo 'direct talvotest \"Unknown\" \"Talvo test\"'; exit 0; fi\n"
                       "if [ -n \"$6\" ]; then cat \"$6\" > '" + printed_.string() + ".part'; else cat > '" +
                           printed_.string() + ".part'; fi\n"
                       "mv '" + printed_.string() + ".part' '" + printed_.string() + "'\n");
    fs::permissions(backend, fs::perms::owner_all);
    fs::permissions(server_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    socket_ = server_ / "cups.sock";
    // The server listens on the socket alone, and its policy lets lpadmin add the queue without a
    // password.
    WriteFile(server_ / "cupsd.conf", "Listen " + socket_.string() +
                                          "\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                                          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                          "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                                          "  </Limit>\n</Policy>\n");
    std::string s = server_.string();
    // Every path except DataDir lies under the temporary folder, so this server shares no spool,
    // state or log with one already running on the machine.
    WriteFile(server_ / "cups-files.conf", "ServerRoot " + s + "\nServerBin " + s + "/serverbin\nRequestRoot " + s +
                                               "/spool\nCacheDir " + s + "/cache\nStateDir " + s + "/state\nTempDir " +
                                               s + "/tmp\nErrorLog " + s + "/log/error_log\nAccessLog " + s +
                                               "/log/access_log\nPageLog " + s + "/log/page_log\nDataDir /usr/share/cups\n");
    pid_ = fork();
    if (pid_ == 0) {
      // With -f cupsd stays in the foreground, so pid_ is the server itself and TearDown can
      // signal it and wait for it.
      execlp("cupsd", "cupsd", "-f", "-c", (server_ / "cupsd.conf").c_str(), "-s", (server_ / "cups-files.conf").c_str(),
             static_cast<char*>(nullptr));
      // Reached only if the exec fails. _exit leaves without running the test program's exit
      // handlers a second time in the child.
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
    // Set before lpadmin runs, so that it and the print jobs talk to the private server.
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    // Wait for the scheduler to take the queue (its socket appears first).
    bool added = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !added && std::chrono::steady_clock::now() < deadline;) {
      // lpadmin fails until the scheduler answers, so it is tried again for up to 20 seconds. The
      // -E after -p enables the queue and makes it accept jobs.
      added = fs::exists(socket_) && system("lpadmin -p TalvoQueue -E -v talvotest:/ >/dev/null 2>&1") == 0;
    }
    ASSERT_TRUE(added) << "the private cupsd did not start";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waiting for the server to end keeps it from writing into the folder while the base
      // TearDown removes it.
      waitpid(pid_, nullptr, 0);
    }
    PrintFixture::TearDown();
  }
  // Polls for the renamed file and handles window messages between looks; false means the time ran
  // out.
  bool WaitForPrinted(int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(printed_)) return true;
      hl::RunUntilIdle();
    }
    return false;
  }

  fs::path server_, socket_, printed_;
  // -1 until fork has run; TearDown signals only a positive value.
  pid_t pid_ = -1;
};

TEST_F(QueuePrint, AJobReachesTheQueueNamedLikeTheDevice) {
  SetDevice("TalvoQueue,PDF,LPT1:");
  ASSERT_EQ(OpenPrintJob("Mailbox list", owner_), owner_);
  PrintLine(owner_, "Mailbox list for SMITH");
  PrintLine(owner_, "queued line");
  NewPage(owner_);
  ClosePrintJob(owner_);
  // The streamed message is evaluated only when the check fails, so Reports()[0] is not touched on
  // an empty list.
  EXPECT_TRUE(recording_shell::Reports().empty()) << recording_shell::Reports()[0].message;
  ASSERT_TRUE(WaitForPrinted(20));
  // The NewPage before the close must not leave a blank second page.
  EXPECT_EQ(PageCount(printed_), 1);
  std::vector<std::string> lines = PageLines(printed_, 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Trimmed(lines[1]), "queued line");
}

TEST_F(QueuePrint, AnUnknownQueueShowsTheNotice) {
  SetDevice("NoSuchQueue,PDF,LPT1:");
  ASSERT_EQ(OpenPrintJob("Lost", owner_), owner_);
  PrintLine(owner_, "x");
  ClosePrintJob(owner_);
  // Opening and printing succeed even for a queue that does not exist; after the close there must
  // be exactly one report, with this code.
  ASSERT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-11010});
  // rfind from position 0 gives 0 only when the message starts with this prefix.
  EXPECT_EQ(recording_shell::Reports()[0].message.rfind("Not printed: ", 0), 0u);
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

// Cancel pressed while the document goes to the server: the queued job is cancelled, nothing
// is printed and nobody is told the job was lost.
TEST_F(QueuePrint, CancelDuringTheUploadCancelsTheQueuedJob) {
  SetDevice("TalvoQueue,PDF,LPT1:");
  ASSERT_EQ(OpenPrintJob("Cancelled", owner_), owner_);
  // Taken while the job is open, so that the window can be checked for being gone after the close.
  HWND window = PrintAbortWindow();
  PrintLine(owner_, "never printed");
  NewPage(owner_);
  SetFocus(GetDlgItem(window, 2));
  // The key press is queued here and handled when the close lets window messages run.
  hl::PressKey(VK_ESCAPE);
  ClosePrintJob(owner_);  // ENDDOC's upload asks the abort procedure after each piece
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_TRUE(recording_shell::Reports().empty());
  // Once the server holds no job still to do, a job that was not cancelled would have printed.
  bool idle = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !idle && std::chrono::steady_clock::now() < deadline;) {
    // With 2>&1 an error from lpstat also makes the output non-empty, so a server that cannot be
    // reached does not pass for an idle one.
    idle = RunCommand("lpstat -W not-completed -o TalvoQueue 2>&1").empty();
  }
  EXPECT_TRUE(idle);
  EXPECT_FALSE(fs::exists(printed_));
}

}  // namespace
