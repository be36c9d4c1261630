/*
 * Checks loading, recognising and saving of name files on scratch DOS drives. A load test writes a
 * file as raw text, loads it into a global table and compares the table, as Dump renders it, with
 * the expected text; a save test compares the bytes on disk. Messages go to a recording shell, so
 * a test can also require that nothing was shown. Tables, paths and the password key outlive a
 * single test, which is why the fixture clears them before and after. The last test repeats a save
 * in a child process while one file call misbehaves.
 */
#include "names/name_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "files/dos_files.h"
#include "files/fault_child.h"
#include "files/reported_errors.h"
#include "names/password_protection.h"
#include "shell/testing/recording_shell.h"
#include "platform/dos/scratch_drives.h"
#include "platform/kernel/memory.h"
#include "shell/block_memory.h"

namespace {

using platform::dos::ScratchDrives;

constexpr const char* kPath = "C:\\NAMES.NM";

// A table as text: logins NAME=PASSWORD, address books NAME or NAME;ROUTE, lists
// >*LIST followed by their members; entries separated by "|".
std::string Dump(NameKind kind) {
  std::string out;
  ForEachName(kind, [&](const char* name) {
    NameRecord record;
    GetName(name, kind, &record);
    if (!out.empty()) out += "|";
    out += name;
    if (kind == Logins) {
      out += std::string("=") + record.password;
    } else if (IsListKind(kind)) {
      // The name already stands at the end of the text, so it is cut off and put back behind the
      // mark: ">*A X|*TEAM" becomes ">*A X|>*TEAM".
      out = out.substr(0, out.size() - std::strlen(name)) + ">" + name;
      ForEachMember(record, [&](const char* member, const char* route) {
        out += std::string(" ") + member + (route != nullptr ? std::string(";") + route : "");
        return true;
      });
    } else if (record.route != 0) {
      // A record without a route prints no semicolon, while a route that is present but empty
      // prints one. That keeps JONES and EMPTY; apart in the expected texts.
      char route[kRouteTextLimit + 1];
      ReadRouteText(record.route, route, sizeof route);
      out += std::string(";") + route;
    }
    return true;
  });
  return out;
}

class NameFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the key's directory into the scratch drives, so a test neither finds nor changes the
    // key of the user who runs it.
    setenv("XDG_DATA_HOME", (scratch_.base() / "data").c_str(), 1);
    // A key still held in memory from an earlier test would otherwise be used instead of this
    // test's own key file.
    ForgetPasswordKey();
    recording_shell::Reset();
  }
  void TearDown() override {
    // Comes first so that allocation failures armed by a test cannot reach the cleanup below or
    // the next test.
    platform::memory::FailNextAllocations(0);
    for (int kind = 0; kind < kNameKindCount; ++kind) {
      FreeNameTable(static_cast<NameKind>(kind));
      FreeBlock(&name_file_paths[kind]);
    }
    ForgetPasswordKey();
    unsetenv("XDG_DATA_HOME");
  }

  // Skips the three characters of "C:\", so it serves only files in the root of C:. A deeper path
  // would keep its backslashes and name no host directory.
  std::filesystem::path Host(const char* dos_path) const { return scratch_.c() / (dos_path + 3); }
  void Write(const std::string& text, const char* dos_path = kPath) {
    std::ofstream(Host(dos_path), std::ios::binary) << text;
  }
  std::string Read(const char* dos_path = kPath) const {
    std::ifstream in(Host(dos_path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Sets the global handle directly, without going through SetNameFilePath, so the load and save
  // tests do not depend on it. The old block is freed first, and the size counts the terminator.
  void SetPath(NameKind kind, const char* dos_path) {
    FreeBlock(&name_file_paths[kind]);
    name_file_paths[kind] = AllocBlock(static_cast<DWORD>(std::strlen(dos_path) + 1));
    std::strcpy(static_cast<char*>(LockBlock(name_file_paths[kind])), dos_path);
    UnlockBlock(name_file_paths[kind]);
  }

  ScratchDrives scratch_;
};

TEST_F(NameFiles, LinesOfEachKind) {
  const std::string long_name(23, 'N');
  // The route has 4 + 199 + 1 + 45 = 249 characters. Behind a name of 23 and a semicolon the line
  // has 23 + 1 + 249 = 273, exactly kNameFileLineLimit, so it must load uncut.
  const std::string long_route = "HUB:" + std::string(199, 'r') + ":" + std::string(45, 'x');
  struct Case {
    NameKind kind;
    std::string file;
    std::string table;
  };
  // The cases run in one fixture without clearing the tables between them, so they also show that
  // a load replaces what the table held before. Results come out in name order, not file order:
  // JONES is read first in the second case and printed last.
  const Case cases[] = {
      {Logins, "[YOUR]\r\nSMITH ;  pass word  , more\r\n", "SMITH=PASS WORD"},
      {Logins, "[your]\r\nJONES;abcdefghijklmnopqrst\r\nann\r\nBOB;,x\r\nCAT;*star word\r\n",
       "ANN=|BOB=|CAT=*STAR WORD|JONES=ABCDEFGHIJKLMNO"},
      {PersonalAddressBook, "[THEIR]\r\nJONES, SMITH\r\nsmith;Hub:Smith\r\nEMPTY;\r\n",
       "EMPTY;|JONES|SMITH;Hub:Smith"},
      // Lines may end in line feeds alone.
      {PublicAddressBook, "[THEIR]\nGW\"a.b\";GW\"a.b\":X\nB\n", "B|GW\"A.B\";GW\"a.b\":X"},
      {PersonalLists, "[maillist]\n>*team\nann\n\nLOST\n", ">*TEAM ANN"},
      // A password keeps its quoted tail; it is cut to 15 characters like any other.
      {Logins, "[YOUR]\ndan;ab\"cd\"\neve;x\"a,b\" more\nfay; abcdefghijk\"lmnopq\"\n",
       "DAN=AB\"CD\"|EVE=X\"A,B\"|FAY=ABCDEFGHIJK\"LMN"},
      {PersonalAddressBook, "[THEIR]\r\n" + long_name + ";" + long_route + "\r\n", long_name + ";" + long_route},
      // An empty line ends the file.
      {PersonalAddressBook, "[THEIR]\r\nA\r\n\r\nB\r\n", "A"},
      {PersonalLists, "[MAILLIST]\r\nLOST\r\n>*TEAM\r\nsmith;hub:smith\r\njones\r\njones\r\n>*NONE\r\n",
       ">*NONE|>*TEAM JONES SMITH;HUB:SMITH"},
      // A second block of a list is dropped.
      {PublicLists, "[MAILLIST]\r\n>*TEAM\r\nA\r\n>*TEAM\r\nB\r\n", ">*TEAM A"},
      // Files headed [ROUTES] hold names of any kind; list names get their asterisk.
      {PersonalLists, "[ROUTES]\r\nTEAM\r\n*CREW;X\r\n", ">*CREW|>*TEAM"},
      {PersonalAddressBook, "[ROUTES]\r\nA;X:A\r\n", "A;X:A"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file);
    Write(test.file);
    // Starts at a value the loader must overwrite: a successful load has to store 0, not merely
    // leave the variable alone.
    int line = -1;
    EXPECT_EQ(LoadNameFileFrom(test.kind, kPath, &line), 0);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(Dump(test.kind), test.table);
    EXPECT_EQ(name_tables[test.kind].modified, 0);
  }
  // Reports are not reset inside the loop, so this one check covers all the cases.
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(NameFiles, ABadLineIsShownWithItsNumberAndKeepsWhatCameBefore) {
  struct Case {
    NameKind kind;
    std::string file;
    int line;
    std::vector<int> codes;  // shown, in order
    std::string table;
  };
  // A line of blanks is an error, while an empty line ends the file. A route of 250 characters is
  // refused although its line, 252 long, is within the line limit. For lists the place of the
  // error matters: a bad header leaves the finished list before it (">*A X"), but a bad member
  // drops the whole list it belongs to. A bad route shows -10200 before the line number is shown
  // with -10106.
  const Case cases[] = {
      {PersonalAddressBook, "[THEIR]\r\nA\r\n   \r\nB\r\n", 3, {-10106}, "A"},
      {Logins, "[YOUR]\r\nA\r\n" + std::string(24, 'X') + "\r\n", 3, {-10106}, "A="},
      {Logins, "[YOUR]\r\n;X\r\n", 2, {-10106}, ""},
      {PersonalAddressBook, "[THEIR]\r\nA\r\nB;C:\r\n", 3, {-10200, -10106}, "A"},
      {PersonalAddressBook, "[THEIR]\r\nA;" + std::string(250, 'R') + "\r\n", 2, {-10106}, ""},
      {PersonalLists, "[MAILLIST]\r\n>*A\r\nX\r\n>B\r\n", 4, {-10106}, ">*A X"},
      {PersonalLists, "[MAILLIST]\r\n>*" + std::string(23, 'L') + "\r\n", 2, {-10106}, ""},
      {PersonalLists, "[MAILLIST]\r\n>*A\r\nX;(\r\n", 3, {-10200, -10106}, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file);
    recording_shell::Reset();
    Write(test.file);
    int line = 0;
    EXPECT_EQ(LoadNameFileFrom(test.kind, kPath, &line), -11005);
    EXPECT_EQ(line, test.line);
    std::vector<int> codes;
    for (const recording_shell::Report& report : recording_shell::Reports()) codes.push_back(report.code);
    EXPECT_EQ(codes, test.codes);
    // Has to stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(recording_shell::Reports().empty());
    EXPECT_EQ(recording_shell::Reports().back(),
              (recording_shell::Report{-10106, kPath, "Error in file on line " + std::to_string(test.line)}));
    EXPECT_EQ(Dump(test.kind), test.table);
  }
}

TEST_F(NameFiles, WrongHeadersMissingFilesAndMemory) {
  // Each kind reports a wrong header with a code of its own, and that is the only message: no
  // -10106 with a line number follows.
  const std::pair<NameKind, int> kinds[] = {
      {Logins, -11011}, {PersonalAddressBook, -11012}, {PersonalLists, -11013},
      {PublicAddressBook, -11014}, {PublicLists, -11015}};
  for (const auto& [kind, code] : kinds) {
    recording_shell::Reset();
    Write(kind == Logins ? "[THEIR]\r\nA\r\n" : "[YOUR]\r\nA\r\n");
    EXPECT_EQ(LoadNameFileFrom(kind, kPath), -11005);
    EXPECT_EQ(recording_shell::Reports(), (std::vector<recording_shell::Report>{{code, kPath, ""}}));
    EXPECT_EQ(name_tables[kind].count, 0);
  }

  Write("[THEIR]\r\nKEPT\r\n");
  ASSERT_EQ(LoadNameFileFrom(PersonalAddressBook, kPath), 0);
  recording_shell::Reset();
  EXPECT_EQ(LoadNameFileFrom(PersonalAddressBook, "C:\\MISSING.NMT"), -1);
  EXPECT_EQ(Dump(PersonalAddressBook), "KEPT");
  EXPECT_EQ(LoadNameFile(PersonalAddressBook), 0);  // no file set for the table
  EXPECT_TRUE(recording_shell::Reports().empty());

  Write("[THEIR]\r\nA\r\nB\r\n");
  // Set after the file is written and lifted before the reports are examined, so that only the
  // load meets the failures. The return value may be any negative code; what counts is that -500
  // is the last one shown.
  platform::memory::FailAllocationsAfter(4, 1000);
  EXPECT_LT(LoadNameFileFrom(PersonalAddressBook, kPath), 0);
  platform::memory::FailNextAllocations(0);
  ASSERT_FALSE(recording_shell::Reports().empty());
  EXPECT_EQ(recording_shell::Reports().back().code, -500);
}

TEST_F(NameFiles, TheFirstLineTellsTheTableOfAFileToOpen) {
  // Unlike the loader, which takes "[your]" in the test above, this check is exact about case. The
  // last line needs no line end, as "[MAILLIST]" shows. The second value is either the expected
  // kind or the negative error code.
  const std::pair<std::string, int> cases[] = {
      {"[YOUR]\r\nA\r\n", Logins},       {"[THEIR]\r\n", PersonalAddressBook},
      {"[MAILLIST]", PersonalLists},      {"[your]\r\nA\r\n", -10105},
      {"[ROUTES]\r\n", -10105},          {"", -10105},
      {"[THEIR]\nA\n", PersonalAddressBook}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    Write(text);
    // No case expects PublicLists, so a call that returned 0 without storing a kind would be
    // noticed.
    NameKind kind = PublicLists;
    const int result = NameFileKindOf(kPath, &kind);
    EXPECT_EQ(result < 0 ? result : static_cast<int>(kind), expected);
  }
  NameKind kind;
  EXPECT_EQ(NameFileKindOf("C:\\MISSING.NMY", &kind), -11009);
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(NameFiles, SavedFilesReadBackAndHoldNoClearPassword) {
  Write("[YOUR]\r\nSMITH;Secret Word\r\nANN\r\n");
  SetPath(Logins, kPath);
  ASSERT_EQ(LoadNameFile(Logins), 0);  // a file of plain passwords, as older clients wrote
  // Loading leaves the flag at 0, so it is raised by hand to show that the save clears it.
  name_tables[Logins].modified = 1;
  ASSERT_EQ(SaveNameFile(Logins), 0);
  EXPECT_EQ(name_tables[Logins].modified, 0);
  const std::string saved = Read();
  // Searched in capitals because loading turned "Secret Word" into "SECRET WORD", the form a plain
  // save would have written.
  EXPECT_EQ(saved.find("SECRET"), std::string::npos);
  EXPECT_EQ(saved.rfind("[YOUR]\r\nANN\r\nSMITH;?P1:", 0), 0u) << saved;
  // The string holds everything except the password field, so the field takes 79 characters, its
  // "?P1:" mark included, for a password of 11.
  EXPECT_EQ(saved.size(), std::string("[YOUR]\r\nANN\r\nSMITH;\r\n").size() + 79);

  // The key is private to the user and read back from its file.
  struct stat info;
  ASSERT_EQ(stat(PasswordKeyPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(std::filesystem::path(PasswordKeyPath()).parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Without this the load could succeed with the key in memory and would not prove that the key
  // file can be read.
  ForgetPasswordKey();
  ASSERT_EQ(LoadNameFile(Logins), 0);
  EXPECT_EQ(Dump(Logins), "ANN=|SMITH=SECRET WORD");

  // Two saves of one password differ: every field has a nonce of its own.
  ASSERT_EQ(SaveNameFile(Logins), 0);
  EXPECT_NE(Read(), saved);

  // Under another key the field cannot be opened: the password is asked for at login.
  std::filesystem::remove(PasswordKeyPath());
  // Removing the file is not enough, since the old key may still be in memory and would open the
  // field.
  ForgetPasswordKey();
  ASSERT_EQ(LoadNameFile(Logins), 0);
  EXPECT_EQ(Dump(Logins), "ANN=|SMITH=");
  // A field that cannot be decoded counts as no password: the load still returns 0, keeps the name
  // and shows nothing.
  Write("[YOUR]\r\nSMITH;?P1:damaged\r\n");
  ASSERT_EQ(LoadNameFile(Logins), 0);
  EXPECT_EQ(Dump(Logins), "SMITH=");
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(NameFiles, APasswordIsNeverSavedWithoutItsKey) {
  Write("[YOUR]\r\nSMITH;SECRET\r\n");
  SetPath(Logins, kPath);
  ASSERT_EQ(LoadNameFile(Logins), 0);
  // A key file that others can read is not used.
  ASSERT_EQ(SaveNameFile(Logins), 0);
  // The save above has left both a key file to change and an enciphered names file to compare with
  // later. The key must then be forgotten, or the new mode would not be looked at.
  chmod(PasswordKeyPath().c_str(), 0644);
  ForgetPasswordKey();
  // Raised by hand so that the later check can tell a failed save from one that cleared the flag.
  name_tables[Logins].modified = 1;
  EXPECT_EQ(SaveNameFile(Logins), -11005);
  EXPECT_EQ(recording_shell::Reports(), (std::vector<recording_shell::Report>{{-11009, PasswordKeyPath(), ""}}));
  EXPECT_EQ(name_tables[Logins].modified, 1);
  EXPECT_NE(Read().find("SMITH;?P1:"), std::string::npos);  // the earlier save stands
  EXPECT_EQ(Read().find("SECRET"), std::string::npos);
}

TEST_F(NameFiles, AddressBooksAndListsRoundTripByteForByte) {
  // The texts are already in the order the table keeps, which a byte comparison needs. They cover
  // an empty route ("B;"), an empty list and a line of the full 273 characters.
  const std::string book = "[THEIR]\r\nA\r\nB;\r\n" + std::string(23, 'C') + ";HUB:" + std::string(199, 'x') + ":" + std::string(45, 'y') + "\r\n";
  const std::string lists = "[MAILLIST]\r\n>*EMPTY\r\n>*TEAM\r\n*EMPTY\r\nJONES\r\nSMITH;HUB:SMITH\r\n";
  const std::pair<NameKind, std::string> files[] = {{PersonalAddressBook, book}, {PersonalLists, lists}};
  for (const auto& [kind, text] : files) {
    Write(text);
    SetPath(kind, kPath);
    ASSERT_EQ(LoadNameFile(kind), 0);
    // Overwrites the source, so that finding the original text afterwards proves the save wrote
    // it.
    Write("old");
    ASSERT_EQ(SaveNameFile(kind), 0);
    EXPECT_EQ(Read(), text);
  }
  EXPECT_FALSE(std::filesystem::exists(scratch_.c() / "NAMES.NM$"));

  // Save As writes elsewhere and leaves the table's file.
  ASSERT_EQ(WriteNameFile(PersonalLists, "C:\\COPY.NMG"), 0);
  EXPECT_EQ(Read("C:\\COPY.NMG"), lists);
  char path[kPathBufferSize];
  EXPECT_STREQ(NameFilePath(PersonalLists, path, sizeof path), kPath);
}

TEST_F(NameFiles, AFailedSaveKeepsTheOldFile) {
  Write("[THEIR]\r\nA\r\n");
  SetPath(PersonalAddressBook, kPath);
  ASSERT_EQ(LoadNameFile(PersonalAddressBook), 0);
  NameRecord extra = FreshNameRecord(PersonalAddressBook);
  std::strcpy(extra.name, "B");
  ASSERT_EQ(AddName(&extra, PersonalAddressBook), 0);
  // The directory does not exist, so the save cannot create its file there. The table stays
  // loaded, with the added name still unsaved.
  SetPath(PersonalAddressBook, "C:\\NOWHERE\\NAMES.NMT");
  ReportedErrors file_errors;
  EXPECT_EQ(SaveNameFile(PersonalAddressBook), -11005);
  EXPECT_EQ(name_tables[PersonalAddressBook].modified, 1);
  EXPECT_EQ(ReportedErrors::reports().size(), 1u);
  EXPECT_EQ(Read(), "[THEIR]\r\nA\r\n");
}

TEST_F(NameFiles, LoadingAllFilesChecksTheListsForCycles) {
  Write("[MAILLIST]\r\n>*A\r\n*B\r\n>*B\r\n*A\r\n", "C:\\MINE.NMG");
  Write("[MAILLIST]\r\n>*P\r\n*Q\r\n>*Q\r\nX\r\n", "C:\\PUBLIC.NMG");
  Write("[THEIR]\r\nA;X:A\r\n", "C:\\BOOK.NMT");
  SetPath(PersonalLists, "C:\\MINE.NMG");
  SetPath(PublicLists, "C:\\PUBLIC.NMG");
  SetPath(PersonalAddressBook, "C:\\BOOK.NMT");
  SetPath(PublicAddressBook, "C:\\GONE.NMT");
  // The missing public book fails first, so its -1 is returned although the cycle A to B to A is
  // found later. LoadNameFile alone would show nothing for a missing file; here it is shown as
  // -11009.
  EXPECT_EQ(LoadAllNameFiles(), -1);
  EXPECT_EQ(recording_shell::Reports(), (std::vector<recording_shell::Report>{{-11009, "C:\\GONE.NMT", ""}, {-10104, "", ""}}));
  EXPECT_EQ(name_tables[PersonalLists].count, 0);
  EXPECT_EQ(Dump(PublicLists), ">*P *Q|>*Q X");
  EXPECT_EQ(Dump(PersonalAddressBook), "A;X:A");

  // A personal list that names a list defined nowhere fails too; the public one still passes.
  Write("[MAILLIST]\r\n>*A\r\n*NOWHERE\r\n", "C:\\MINE.NMG");
  // With the missing file out of the way, the list check becomes the first failure and its -10104
  // is what is returned.
  FreeBlock(&name_file_paths[PublicAddressBook]);
  recording_shell::Reset();
  EXPECT_EQ(LoadAllNameFiles(), -10104);
  EXPECT_EQ(name_tables[PersonalLists].count, 0);
  EXPECT_EQ(name_tables[PublicLists].count, 2);
}

// The child of the fault test below: loads the address book the parent wrote, adds a name
// and saves it.
TEST(NameFilesUnderFault, SaveChild) {
  // Run on its own this test has no parent to prepare the drives, so it skips.
  if (!fault_child::InChild()) GTEST_SKIP() << "the child of ASaveLeavesTheOldFileWholeWhateverCallFails";
  name_file_paths[PersonalAddressBook] = AllocBlock(static_cast<DWORD>(std::strlen(kPath) + 1));
  std::strcpy(static_cast<char*>(LockBlock(name_file_paths[PersonalAddressBook])), kPath);
  UnlockBlock(name_file_paths[PersonalAddressBook]);
  ASSERT_EQ(LoadNameFile(PersonalAddressBook), 0);
  NameRecord added = FreshNameRecord(PersonalAddressBook);
  std::strcpy(added.name, "B");
  ASSERT_EQ(AddName(&added, PersonalAddressBook), 0);
  // The result is left unchecked because some faults make the save fail by design; the parent
  // judges by the file that remains.
  SaveNameFile(PersonalAddressBook);
}

TEST_F(NameFiles, ASaveLeavesTheOldFileWholeWhateverCallFails) {
  const std::string old_text = "[THEIR]\r\nA;HUB:A\r\nC\r\n";
  const std::string new_text = "[THEIR]\r\nA;HUB:A\r\nB\r\nC\r\n";
  // A write that fails, a failed fsync or rename, or a kill must leave the old text. A short write
  // is no failure: the rest has to be written as well, so the new text is expected, with B sorted
  // between A and C.
  const struct {
    const char* fault;
    bool saved;  // the new file is there whole, else the old one
  } cases[] = {
      {"write:1", false}, {"write:1:eio", false}, {"fsync:1", false},
      {"rename:1", false}, {"write:1:kill", false}, {"write:1:short", true},
  };
  for (const auto& c : cases) {
    Write(old_text);
    const int status = fault_child::Run("NameFilesUnderFault.SaveChild", c.fault, scratch_.base().string());
    const bool killed = std::string(c.fault).find("kill") != std::string::npos;
    // A child ended by a signal is reported as 128 plus its number, so a kill gives 128 + 9 = 137.
    EXPECT_EQ(status, killed ? 128 + SIGKILL : 0) << c.fault;
    EXPECT_EQ(Read(), c.saved ? new_text : old_text) << c.fault;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.c())) {
      const std::string name = entry.path().filename().string();
      // A killed child has no chance to clean up, so its temporary file is tolerated; after any
      // other fault it counts as a failure. Either way it is removed, so the next case starts
      // without it.
      if (name.rfind(".tmp-", 0) != 0) continue;
      if (!killed) ADD_FAILURE() << c.fault << " left " << name;
      std::filesystem::remove(entry.path());
    }
  }
}

}  // namespace
