/*
 * Tests the settings reader, the line reader and the rewriting of MAIL.INI against files on
 * scratch drives. The fixture installs headless dialogs, so warnings can be read back as a list of
 * shown boxes, and it resets settings that would otherwise carry over between tests, since they
 * are global variables. Most tests write a file, load it and check the variables; the write tests
 * compare the file byte by byte. The last pair runs the rewrite in a child process in which a
 * chosen call fails.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "config/line_reader.h"
#include "files/fault_child.h"
#include "files/file_services.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "shell/errors.h"

namespace {

namespace hl = platform::headless;

// Each test gets its own scratch drives through the member drives_, so files from one test are not
// seen by the next.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallShellDialogs();
    hl::Install();
    PrepareFileErrorHandlers(2);
    InstallFileErrorHandler(FileErrorHandler);
    // An empty path makes LoadUserSettings search; a path left by an earlier test would suppress
    // that.
    settings_path[0] = '\0';
    users_directory[0] = '\0';
    popup_delay = 0;
    error_level = 3;
    message_defaults = 0;
    incoming_action = 1;
    warn_delete = TRUE;
    share_settings = FALSE;
    login_lookup_result = 0;
    // ParseTune adds to the tune it finds, so a leftover one would lengthen the next.
    FreeTune();
  }
  void TearDown() override {
    FreeTune();
    RemoveFileErrorHandler();
    PrepareFileErrorHandlers(0);
  }
  static void FreeTune() {
    if (tune != 0) GlobalFree(tune);
    tune = 0;
  }
  // Writes C:\<name> with the lines, each ended by CR LF.
  std::string Write(const std::string& name, const std::string& text) {
    drives_.MakeFile(name, text);
    return "C:\\" + name;
  }
  std::string HostText(const std::string& name) {
    // Binary mode keeps CR LF pairs visible, which the comparisons of whole files depend on.
    std::ifstream in(drives_.c() / name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : hl::ShownBoxes()) texts.push_back(box.text);
    return texts;
  }

  platform::dos::ScratchDrives drives_;
};

TEST_F(SettingsTest, CommentsAndEmptyLinesCountTowardsTheLineOfAWarning) {
  const std::string path = Write("MAIL.INI", "POPUP_DELAY=12\r\n  ;comment\r\n\r\nPOPUP_DELAY=4000\r\nERROR_LEVEL=1\r\n");
  ASSERT_EQ(ReadSettingsFile(path.c_str()), 0);
  EXPECT_EQ(popup_delay, 12);  // the illegal value keeps the earlier one
  EXPECT_EQ(error_level, 3);   // raised to 3
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Illegal value in MAIL.INI on line 4"});
  EXPECT_EQ(hl::ShownBoxes()[0].caption, "WARNING");
}

TEST_F(SettingsTest, ValuesFollowTheRulesOfTheirKeys) {
  struct Case {
    const char* line;
    // The checks run after the file is read and look at the global variables, so they need no
    // captures.
    std::function<bool()> holds;
  };
  // The zero-padded cases show that leading zeros do not use up the five digits allowed: 00003600
  // is the upper limit itself. The bulk server name is cut to 23 characters. Cases with two lines
  // first set a value that differs from the expected one, so that the second line has something to
  // change.
  const Case cases[] = {
      {"POPUP_DELAY=", [] { return popup_delay == 0; }},
      {"REPEAT=000012", [] { return tune_repeat == 12; }},
      {"POPUP_DELAY=0000000000", [] { return popup_delay == 0; }},
      {"POPUP_DELAY=00003600", [] { return popup_delay == 3600; }},
      {"CLASS=2", [] { return (message_defaults & 3) == 1; }},
      {"CLASS=3\r\nCLASS=1", [] { return (message_defaults & 3) == 0; }},
      {"INCOMING_ACTION=POPUP", [] { return incoming_action == 2; }},
      {"INCOMING_ACTION=BP", [] { return incoming_action == 1; }},
      {"INCOMING_ACTION=BEEP,POPUP", [] { return incoming_action == 3; }},
      {"mailboxpath=c:\\mail", [] { return std::strcmp(mailbox_directory, "C:\\MAIL\\") == 0; }},
      {"WARN_DELETE=no", [] { return warn_delete == FALSE; }},
      {"WARN_DELETE=False", [] { return warn_delete == FALSE; }},
      {"WARN_DELETE=False\r\nWARN_DELETE=true", [] { return warn_delete == TRUE; }},
      {"AUTO_CERTIFIED=Yes", [] { return (message_defaults & 0x08) != 0; }},
      {"VAR2=1-2x3", [] { return dispatcher_numbers[1] == 123; }},
      {"YOURS =X", [] { return name_file_paths[0] == 0; }},  // a key with a blank matches nothing
      {"BULK_SERVER=hub-of-the-office-network-x", [] { return std::strcmp(bulk_server, "HUB-OF-THE-OFFICE-NETWO") == 0; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Called again by hand because all cases share one test; without it a value from one case
    // could satisfy the next.
    SetUp();
    const std::string path = Write("CASE" + std::to_string(n++) + ".INI", std::string(c.line) + "\r\n");
    ASSERT_EQ(ReadSettingsFile(path.c_str()), 0);
    EXPECT_TRUE(c.holds()) << c.line;
    // None of these values may raise a warning, not even the empty number, which counts as 0.
    EXPECT_TRUE(hl::ShownBoxes().empty()) << c.line;
  }
}

TEST_F(SettingsTest, NotesOfEveryLineMakeOneTuneEndedByZeroes) {
  const std::string path = Write("MAIL.INI", "NOTES=100,2;200,3\r\nNOTES=300,4\r\n");
  ASSERT_EQ(ReadSettingsFile(path.c_str()), 0);
  ASSERT_NE(tune, 0);
  // Three notes and the end mark take four bytes each. The size must be exact, because the count
  // of notes is worked out from it when a further line is added.
  ASSERT_EQ(GlobalSize(tune), 4u * 4);
  auto* bytes = static_cast<const uint8_t*>(GlobalLock(tune));
  const uint16_t expected[] = {100, 2, 200, 3, 300, 4, 0, 0};
  // The bytes are joined by hand, low byte first, so the check does not depend on the machine's
  // byte order.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[2 * i] | (bytes[2 * i + 1] << 8), expected[i]) << i;
  GlobalUnlock(tune);
}

TEST_F(SettingsTest, WriteSettingAppendsAMissingKeyAndUpperCasesTheRest) {
  // WriteSetting needs only the path, so the file is not loaded first.
  std::strcpy(settings_path, Write("MAIL.INI", "mailboxpath=c:\\mail\r\n;note\r\n").c_str());
  WriteSetting(SETTING_INCOMING_ACTION, "BEEP,POPUP");
  EXPECT_EQ(HostText("MAIL.INI"), "MAILBOXPATH=C:\\MAIL\r\n;NOTE\r\nINCOMING_ACTION=BEEP,POPUP\r\n");
  // The key now exists, so its line is replaced where it stands and no second one is added.
  WriteSetting(SETTING_INCOMING_ACTION, "POPUP");
  EXPECT_EQ(HostText("MAIL.INI"), "MAILBOXPATH=C:\\MAIL\r\n;NOTE\r\nINCOMING_ACTION=POPUP\r\n");
  EXPECT_FALSE(std::filesystem::exists(drives_.c() / "MAIL.INz"));
  EXPECT_FALSE(std::filesystem::exists(drives_.c() / "MAIL.INy"));
}

TEST_F(SettingsTest, SharedSettingsAreNeverWritten) {
  std::strcpy(settings_path, Write("MAIL.INI", "SHARE_INI=Y\r\n").c_str());
  // The file itself switches sharing on, so it must be read before the write is tried.
  ASSERT_EQ(ReadSettingsFile(settings_path), 0);
  WriteSetting(SETTING_INCOMING_ACTION, "BEEP");
  EXPECT_EQ(HostText("MAIL.INI"), "SHARE_INI=Y\r\n");
}

// A missing directory and a missing file return the same code but show different texts.
TEST_F(SettingsTest, AMissingSettingsFileIsReportedWithItsPathAndGivesMinus11005) {
  EXPECT_EQ(ReadSettingsFile("C:\\NOWHERE\\MAIL.INI"), -11005);
  ASSERT_EQ(hl::ShownBoxes().size(), 1u);
  EXPECT_EQ(hl::ShownBoxes()[0].text, "Path does not exist C:\\NOWHERE\\MAIL.INI");
  hl::ClearShownBoxes();
  EXPECT_EQ(ReadSettingsFile("C:\\MISSING.INI"), -11005);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not find C:\\MISSING.INI"});
}

TEST_F(SettingsTest, TheUsersDirectoryIsSearchedWithTheSuffixes) {
  std::strcpy(users_directory, "C:\\USERS\\");
  // J.SMITH gives the stem J_SMITH. That directory and J_SMITH0 hold longer names that merely
  // begin alike, 1 to 9 and A do not exist, and B finally matches.
  drives_.MakeFile("USERS/J_SMITH/NAME.TXT", "J.SMITHSON\r\n");  // another user's
  drives_.MakeFile("USERS/J_SMITH0/NAME.TXT", "J.SMITHERS\r\n");
  drives_.MakeFile("USERS/J_SMITHB/NAME.TXT", "J.SMITH\r\n");
  drives_.MakeFile("USERS/J_SMITHB/MAIL.INI", "POPUP_DELAY=9\r\n");
  ASSERT_EQ(LoadUserSettings("J.SMITH"), 0);
  // The ending is in lower case because the path is built by the search and not read from the
  // disk.
  EXPECT_STREQ(settings_path, "C:\\USERS\\J_SMITHB\\mail.ini");
  EXPECT_EQ(popup_delay, 9);

  // A known path would be read again without any search, so it is cleared first.
  settings_path[0] = '\0';
  EXPECT_EQ(LoadUserSettings("NOBODY"), -11008);
  EXPECT_EQ(hl::ShownBoxes().back().text, "Unable to find MAIL.INI.");
  settings_path[0] = '\0';
  // An empty name is not searched for and has its own error code.
  EXPECT_EQ(LoadUserSettings(""), -11047);
}

TEST_F(SettingsTest, ANegativeLoginResultEndsTheUsersDirectorySearchAfterOneTry) {
  std::strcpy(users_directory, "C:\\USERS\\");
  drives_.MakeFile("USERS/J_SMITH0/NAME.TXT", "J.SMITH\r\n");
  drives_.MakeFile("USERS/J_SMITH0/MAIL.INI", "POPUP_DELAY=9\r\n");
  // The plain stem J_SMITH does not exist yet, and the negative result stops the search before
  // J_SMITH0, which would have matched.
  login_lookup_result = -1;
  EXPECT_EQ(LoadUserSettings("J.SMITH"), -11008);
  EXPECT_STREQ(settings_path, "");
  // A try that succeeds still counts.
  drives_.MakeFile("USERS/J_SMITH/NAME.TXT", "J.SMITH\n");
  drives_.MakeFile("USERS/J_SMITH/MAIL.INI", "POPUP_DELAY=8\n");
  // The result is still -1, but the first directory is tried before the result is looked at, so
  // this login succeeds.
  EXPECT_EQ(LoadUserSettings("J.SMITH"), 0);
  EXPECT_STREQ(settings_path, "C:\\USERS\\J_SMITH\\mail.ini");
  EXPECT_EQ(popup_delay, 8);
}

TEST_F(SettingsTest, HostileFilesAreReadWithoutHarm) {
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(20000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // Besides noise, these cover a single line far longer than the line buffer, a last line without
  // an end, more empty lines than the 512-byte read buffer holds, and a file made up of the Ctrl-Z
  // end mark alone.
  const std::string inputs[] = {noise, std::string(100000, 'A'), "POPUP_DELAY=5\nERROR_LEVEL=4\nREPEAT=2",
                                std::string(600, '\r'), "\x1a"};
  int n = 0;
  for (const std::string& input : inputs) {
    const std::string path = Write("BAD" + std::to_string(n++) + ".INI", input);
    hl::AnswerNextBox(IDOK);
    EXPECT_EQ(ReadSettingsFile(path.c_str()), 0) << n;
  }
  // Lines that end in line feeds only are lines too.
  EXPECT_EQ(popup_delay, 5);
}

// Every line until the end of the file, read with the shared line reader; "<eof>" closes it.
std::vector<std::string> ReaderLines(const std::string& path, int size) {
  std::vector<std::string> lines;
  const int file = FsOpen(path.c_str(), 32);
  // The marker differs from any expected list, so a file that cannot be opened shows up as a
  // failed comparison.
  if (file < 0 || OpenLineReader() < 0) return {"<no file>"};
  std::vector<char> line(static_cast<size_t>(size));
  // The limit keeps a reader that never reports the end from hanging the test.
  for (int guard = 0; guard < 1000; ++guard) {
    const int length = ReadLine(file, line.data(), size);
    if (length == -1280) break;
    // The returned length is used in place of the terminator, so a wrong length is noticed as
    // well.
    lines.emplace_back(line.data(), static_cast<size_t>(length));
  }
  lines.push_back("<eof>");
  CloseLineReader();
  FsClose(file);
  return lines;
}

TEST_F(SettingsTest, TheLineReaderEndsLinesAtCrLfAtLfAndAtCr) {
  using Texts = std::vector<std::string>;
  // Without the memory of the last CR between refills, the LF would count as an extra empty line
  // before "next".
  const std::string cr_at_refill_end = std::string(511, 'x');  // its CR is byte 512, the LF the next refill's first
  const struct {
    const char* name;
    std::string bytes;
    Texts lines;
  } cases[] = {
      {"crlf", "one\r\ntwo\r\n", {"one", "two", "<eof>"}},
      {"lf", "one\ntwo\n", {"one", "two", "<eof>"}},
      {"cr", "one\rtwo", {"one", "two", "<eof>"}},
      {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d", "<eof>"}},
      {"empty lines stay lines", "a\n\nb\r\n\r\nc", {"a", "", "b", "", "c", "<eof>"}},
      {"crlf across a refill", cr_at_refill_end + "\r\nnext\r\n", {std::string(199, 'x'), "next", "<eof>"}},
      {"long line dropped up to its lf", std::string(300, 'y') + "\nshort\n", {std::string(199, 'y'), "short", "<eof>"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = Write("LINES" + std::to_string(n++) + ".TXT", c.bytes);
    // A buffer of 200 bytes leaves 199 characters for text, which is where the expected lengths of
    // the cut lines come from.
    EXPECT_EQ(ReaderLines(path, 200), c.lines) << c.name;
  }
}

TEST_F(SettingsTest, ALongSettingsFileWithLfEndsIsReadAndRewrittenKeyByKey) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "; comment line number " + std::to_string(i) + "\n";
  text += "POPUP_DELAY=7\nBULK_SERVER=HUB\n";
  // The text must be longer than the 198 characters that fit into WriteSetting's line buffer. If
  // line feeds did not end lines, the whole file would be one line, cut before it reached the keys
  // at its end.
  ASSERT_GT(text.size(), 198u);
  std::strcpy(settings_path, Write("MAIL.INI", text).c_str());
  ASSERT_EQ(ReadSettingsFile(settings_path), 0);
  EXPECT_EQ(popup_delay, 7);
  EXPECT_STREQ(bulk_server, "HUB");
  EXPECT_TRUE(hl::ShownBoxes().empty());

  WriteSetting(SETTING_INCOMING_ACTION, "POPUP");
  std::string expected;
  // Rewriting turns LF ends into CR LF and raises the comments to upper case, while the order of
  // the lines stays.
  for (int i = 0; i < 12; ++i) expected += "; COMMENT LINE NUMBER " + std::to_string(i) + "\r\n";
  expected += "POPUP_DELAY=7\r\nBULK_SERVER=HUB\r\nINCOMING_ACTION=POPUP\r\n";
  EXPECT_EQ(HostText("MAIL.INI"), expected);
}

TEST_F(SettingsTest, TheLineReaderDropsTheRestOfALongLineAndATrailingCtrlZ) {
  // The 300 characters are cut to 199, and the rest must not come back as a line of its own. The
  // Ctrl-Z is the last byte of the file and is removed, so "last" has length 4.
  const std::string path = Write("LINES.TXT", std::string(300, 'x') + "\r\nshort\r\nlast\x1a");
  const int file = FsOpen(path.c_str(), 32);
  ASSERT_GE(file, 0);
  ASSERT_EQ(OpenLineReader(), 0);
  char line[200];
  EXPECT_EQ(ReadLine(file, line, sizeof line), 199);
  EXPECT_EQ(ReadLine(file, line, sizeof line), 5);
  EXPECT_STREQ(line, "short");
  EXPECT_EQ(ReadLine(file, line, sizeof line), 4);
  EXPECT_STREQ(line, "last");
  // The line before had no line end and was still delivered; the end is reported only by the next
  // call.
  EXPECT_EQ(ReadLine(file, line, sizeof line), -1280);
  CloseLineReader();
  FsClose(file);
}

// The child of the fault test below: rewrites one key of the MAIL.INI the parent prepared.
TEST(SettingsUnderFault, WriteSettingChild) {
  // In an ordinary run of all tests there is no prepared drive or chosen failure, so the child's
  // body is skipped.
  if (!fault_child::InChild()) GTEST_SKIP() << "the child of WriteSettingLeavesMailIniWholeWhateverCallFails";
  // The child is a new process whose settings_path starts empty, so it is set here. The fixture is
  // left out, as the drives come from the parent.
  std::strcpy(settings_path, "C:\\MAIL.INI");
  WriteSetting(SETTING_INCOMING_ACTION, "BEEP,POPUP");
}

TEST_F(SettingsTest, WriteSettingLeavesMailIniWholeWhateverCallFails) {
  const std::string old_text = "MAILBOXPATH=C:\\MAIL\r\nPOPUP_DELAY=5\r\nINCOMING_ACTION=BEEP\r\n";
  const std::string new_text = "MAILBOXPATH=C:\\MAIL\r\nPOPUP_DELAY=5\r\nINCOMING_ACTION=BEEP,POPUP\r\n";
  // Where the outcome is kOldOrNew, either complete text is accepted; a cut or mixed one fails
  // under all three.
  enum Outcome { kOld, kNew, kOldOrNew };
  const struct {
    const char* fault;
    Outcome outcome;
  } cases[] = {
      {"write:1", kOld},         {"write:1:eio", kOld}, {"write:2", kOldOrNew}, {"write:3", kOldOrNew},
      {"fsync:1", kOld},         {"rename:1", kOld},    {"write:1:kill", kOld},
      {"write:1:short", kNew},  // the rest follows the short write: a whole file, not a cut one
  };
  for (const auto& c : cases) {
    // The old text is restored before each case, since an earlier one may have replaced it.
    Write("MAIL.INI", old_text);
    // A separate process lets a case kill the writer in the middle without ending the test run.
    const int status = fault_child::Run("SettingsUnderFault.WriteSettingChild", c.fault, drives_.base().string());
    const bool killed = std::string(c.fault).find("kill") != std::string::npos;
    // A killed child is expected to give 128 + 9 = 137. The others give 0 even when the write
    // failed, because WriteSetting returns no error and the child checks nothing.
    EXPECT_EQ(status, killed ? 128 + SIGKILL : 0) << c.fault;
    const std::string now = HostText("MAIL.INI");
    const bool whole = c.outcome == kOld ? now == old_text : c.outcome == kNew ? now == new_text
                                                                                : now == old_text || now == new_text;
    EXPECT_TRUE(whole) << c.fault << " left: " << now;
    for (const auto& entry : std::filesystem::directory_iterator(drives_.c())) {
      const std::string name = entry.path().filename().string();
      // A temporary file may stay behind only when the process was killed, as it then had no
      // chance to remove it.
      if (name.rfind(".tmp-", 0) == 0 && !killed) ADD_FAILURE() << c.fault << " left " << name;
      // Leftovers are deleted so that the next case does not find them and blame the wrong
      // failure.
      if (name.rfind(".tmp-", 0) == 0) std::filesystem::remove(entry.path());
    }
  }
}

}  // namespace
