// The mailbox verbs of talvo-admin, run as the real program on mailboxes the store made.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mailbox/mailbox_store.h"
#include "platform/dos/scratch_drives.h"

namespace {

// The store reaches through this DOS path the same host folder that folder() names, because drive
// C: is the scratch folder drives_.c(). The trailing backslash lets a directory name be appended
// directly, as the repair test does with "JOHNSON0".
constexpr char kPath[] = "C:\\MAIL\\";

// The outcome of one run of the tool. status is its exit code, or -1 when it did not exit
// normally; out holds standard output and standard error together.
struct AdminRun {
  int status;
  std::string out;
};

class AdminMailboxTest : public ::testing::Test {
 protected:
  // The order of the additions matters: JOHNSON comes first and gets directory JOHNSON0, so
  // JOHNSONS gets JOHNSON1. Within JOHNSON the messages are entries 0, 1 and 2, and the tests rely
  // on entry 1 (Budget) having file AAAAAAAC and entry 2 having AAAAAAAD.
  void SetUp() override {
    std::filesystem::create_directories(folder());
    AddMailbox("JOHNSON", {{"BOB", "Lunch on Friday"}, {"CAROL", "Budget"}, {"DAVE", "re: lunch"}});
    AddMailbox("JOHNSONS", {{"EVE", "Hello"}});
  }

  std::filesystem::path folder() const { return drives_.c() / "MAIL"; }

  // Creates the mailbox when missing and stores the messages in the given order, which fixes their
  // entry numbers. The slot is closed at the end because an open one holds the index and would
  // keep the tool out.
  void AddMailbox(const char* owner, const std::vector<std::pair<const char*, const char*>>& messages) {
    MailboxSlot* slot = OpenMailbox(owner, kPath, true);
    ASSERT_NE(slot, nullptr);
    for (const auto& [from, subject] : messages) {
      ASSERT_GE(AddMessage(slot), 0);
      // The one-byte body is what the show test later sees as "file_size": 1.
      WriteMessageBytes(slot, "x", 1);
      IndexRecord record{};
      std::strcpy(record.from_name, from);
      std::strcpy(record.subject, subject);
      record.date = MakeMailDate(1991, 12, 30);
      record.is_new = 1;
      WriteIndexRecord(slot, record);
    }
    MailboxClose(slot, false);
  }

  AdminRun Admin(const std::string& arguments) {
    // The shell parses this line, so quotes inside the arguments group words, as in --subject
    // 'café'. Standard error joins the pipe so that tests can look for error messages in out.
    const std::string command = std::string(TALVO_ADMIN_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    AdminRun run{-1, ""};
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    // The pipe has been read to its end by now, so the child cannot be stuck writing to a full
    // pipe while pclose waits for it.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  platform::dos::ScratchDrives drives_;
};

TEST_F(AdminMailboxTest, OwnersListAndShow) {
  const std::string mail = folder().string();
  AdminRun owners = Admin("mailbox owners " + mail + " --json");
  EXPECT_EQ(owners.status, 0) << owners.out;
  // The match spans the line break and indentation so that directory and owner are proved to stand
  // together in one object. A change in the JSON layout breaks it.
  EXPECT_NE(owners.out.find("\"directory\": \"JOHNSON0\",\n      \"owner\": \"JOHNSON\""), std::string::npos) << owners.out;
  EXPECT_NE(owners.out.find("\"directory\": \"JOHNSON1\",\n      \"owner\": \"JOHNSONS\""), std::string::npos) << owners.out;

  // The filter ignores letter case: "lunch" has to match both "Lunch on Friday" and "re: lunch"
  // and leave out "Budget".
  AdminRun list = Admin("mailbox list " + mail + " JOHNSON --subject lunch");
  EXPECT_EQ(list.status, 0) << list.out;
  const size_t newest = list.out.find("re: lunch");
  const size_t oldest = list.out.find("Lunch on Friday");
  EXPECT_NE(newest, std::string::npos) << list.out;
  EXPECT_LT(newest, oldest) << "newest first";
  EXPECT_EQ(list.out.find("Budget"), std::string::npos);

  AdminRun show = Admin("mailbox show " + mail + " JOHNSON 1 --json");
  EXPECT_EQ(show.status, 0) << show.out;
  EXPECT_NE(show.out.find("\"file\": \"AAAAAAAC\""), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("\"file_size\": 1"), std::string::npos) << show.out;
  // Entries count from 0, so 3 is one past the last of three messages. An unknown entry or owner
  // gives status 2, while leaving out the owner altogether gives 1.
  EXPECT_EQ(Admin("mailbox show " + mail + " JOHNSON 3").status, 2);
  EXPECT_EQ(Admin("mailbox list " + mail + " NOBODY").status, 2);
  EXPECT_EQ(Admin("mailbox list " + mail).status, 1);
}

TEST_F(AdminMailboxTest, CheckFindsMissingAndExtraFilesAndCompactDropsDeleted) {
  const std::string mail = folder().string();
  EXPECT_EQ(Admin("mailbox check " + mail + " JOHNSON").status, 0);
  std::filesystem::remove(folder() / "JOHNSON0" / "AAAAAAAC");
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before the tool runs.
  std::ofstream(folder() / "JOHNSON0" / "STRAY.TXT") << "?";
  AdminRun check = Admin("mailbox check " + mail + " JOHNSON");
  EXPECT_EQ(check.status, 4) << check.out;
  EXPECT_NE(check.out.find("entry 1: message file AAAAAAAC is missing"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("file STRAY.TXT belongs to no live entry"), std::string::npos) << check.out;

  MailboxSlot* slot = OpenMailbox("JOHNSON", kPath, false);
  ASSERT_NE(slot, nullptr);
  // This deletes the entry whose message file was removed above, so the compaction below goes from
  // three entries to two and AAAAAAAD stays the last name.
  DeleteMessage(slot, 1);
  // While this client holds the index, the tool is refused and changes nothing.
  EXPECT_EQ(Admin("mailbox compact " + mail + " JOHNSON").status, 2);
  // Passing false closes without compacting, which leaves the deleted entry for the tool to drop.
  MailboxClose(slot, false);
  AdminRun compact = Admin("mailbox compact " + mail + " JOHNSON --json");
  EXPECT_EQ(compact.status, 0) << compact.out;
  EXPECT_NE(compact.out.find("\"entries_after\": 2"), std::string::npos) << compact.out;
  EXPECT_NE(compact.out.find("\"last_name\": \"AAAAAAAD\""), std::string::npos) << compact.out;
}

// Returns the whole file unchanged, or an empty string when it cannot be opened.
std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(AdminMailboxTest, OwnersInAnyLetterCaseTextsInUtf8AndAMissingFolderIsAnError) {
  // \xE9 is é in Windows-1252, the single byte kept in the index. The tool has to take the filter
  // and print the subject in UTF-8.
  AddMailbox("ZOE", {{"BOB", "Caf\xE9 au lait"}, {"BOB", "Tea"}});
  const std::string mail = folder().string();
  AdminRun list = Admin("mailbox list " + mail + " zoe --subject 'café' --json");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find("\"owner\": \"ZOE\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"subject\": \"Café au lait\""), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("Tea"), std::string::npos) << list.out;
  EXPECT_EQ(Admin("mailbox show " + mail + " Johnsons 0").status, 0);
  // Two owners that differ in letter case only: the name as given wins.
  AddMailbox("bob", {{"ANN", "lower"}});
  AddMailbox("BOB", {{"ANN", "upper"}});
  EXPECT_NE(Admin("mailbox list " + mail + " bob").out.find("lower"), std::string::npos);
  EXPECT_NE(Admin("mailbox list " + mail + " BOB").out.find("upper"), std::string::npos);

  struct Case {
    const char* arguments;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"mailbox list /nonexistent/mail JOHNSON", 2, "there is no folder /nonexistent/mail"},
      {"mailbox owners /nonexistent/mail", 2, "there is no folder /nonexistent/mail"},
      {"mailbox check /nonexistent/mail JOHNSON", 2, "there is no folder /nonexistent/mail"},
      {"mailbox list MAIL NOBODY", 2, "holds no mailbox of NOBODY"},
      {"mailbox list MAIL JOHNSON --subject '€uro ☃'", 1, "holds a character that Windows-1252 lacks"},
  };
  for (const Case& c : cases) {
    std::string arguments = c.arguments;
    // Puts the real folder in place of the word MAIL. In "mailbox list MAIL NOBODY" the match
    // starts at the space at 12, so four characters from 13 are replaced. The /nonexistent/mail
    // cases do not match and stay as written.
    if (const size_t at = arguments.find(" MAIL "); at != std::string::npos) arguments.replace(at + 1, 4, mail);
    const AdminRun run = Admin(arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.arguments << "\n" << run.out;
    // A failure must not also read like an empty listing.
    EXPECT_EQ(run.out.find("(none)"), std::string::npos) << c.arguments;
  }
}

TEST_F(AdminMailboxTest, RepairRebuildsADamagedIndexFromTheFilesPresentAndDeletesNothing) {
  const std::string mail = folder().string();
  const std::filesystem::path box = folder() / "JOHNSON0";
  // Damage as a cut compaction left it: entry 1 twice, a count beyond the file, and entry 2's
  // message file gone; a stray message file and another file lie beside them.
  std::string index = Bytes(box / "MAILBOX.IDX");
  // Skipping the header and entry 0 reaches entry 1; its copy at the end makes four entries in the
  // file.
  index += index.substr(kIndexHeaderSize + kIndexEntrySize, kIndexEntrySize);
  // Byte 100 is the low byte of the header's entry count, so the count goes from 3 to 6 while the
  // file holds 4.
  index[100] = 6;
  PutBytes(box / "MAILBOX.IDX", index);
  std::filesystem::remove(box / "AAAAAAAD");
  PutBytes(box / "AAAAAAAZ", "stray message");
  PutBytes(box / "NOTES.TXT", "?");

  EXPECT_EQ(Admin("mailbox list " + mail + " JOHNSON").status, 2);
  AdminRun compact = Admin("mailbox compact " + mail + " JOHNSON");
  EXPECT_EQ(compact.status, 2) << compact.out;
  EXPECT_NE(compact.out.find("mailbox repair"), std::string::npos) << compact.out;
  AdminRun check = Admin("mailbox check " + mail + " JOHNSON");
  EXPECT_EQ(check.status, 4) << check.out;
  EXPECT_NE(check.out.find("the header counts 6 entries, the file holds 4"), std::string::npos) << check.out;

  {  // a client holding the index keeps the repair out
    // Opened by directory rather than by owner, while the index is still damaged.
    MailboxSlot* slot = OpenMailboxDirectory((std::string(kPath) + "JOHNSON0").c_str());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(Admin("mailbox repair " + mail + " JOHNSON").status, 2);
    MailboxClose(slot, false);
  }
  AdminRun dry = Admin("mailbox repair " + mail + " JOHNSON --dry-run --json");
  EXPECT_EQ(dry.status, 4) << dry.out;
  EXPECT_NE(dry.out.find("\"needs_repair\": true"), std::string::npos) << dry.out;
  EXPECT_EQ(Bytes(box / "MAILBOX.IDX"), index) << "a dry run writes nothing";

  AdminRun repair = Admin("mailbox repair " + mail + " johnson --json");
  EXPECT_EQ(repair.status, 0) << repair.out;
  // Of the four entries, 2 is dropped for its missing file and 3 for repeating entry 1's file,
  // which leaves 2. The last name comes from AAAAAAAZ although no entry names it, so that a later
  // message cannot reuse that name.
  for (const char* expected : {"\"entries_after\": 2", "\"changed\": true", "\"last_name\": \"AAAAAAAZ\"",
                               "\"file\": \"AAAAAAAD\",\n      \"reason\": \"message file AAAAAAAD is missing\"",
                               "\"reason\": \"file AAAAAAAC is named twice (entry 1 keeps it)\"",
                               "\"unindexed_files\": [\n    \"AAAAAAAZ\",\n    \"NOTES.TXT\"\n  ]"}) {
    EXPECT_NE(repair.out.find(expected), std::string::npos) << expected << "\n" << repair.out;
  }
  EXPECT_TRUE(std::filesystem::exists(box / "AAAAAAAZ") && std::filesystem::exists(box / "NOTES.TXT"));
  AdminRun list = Admin("mailbox list " + mail + " JOHNSON");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find("Lunch on Friday"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Budget"), std::string::npos) << list.out;
  // A second repair finds nothing to do, even though the two unindexed files are still there.
  AdminRun again = Admin("mailbox repair " + mail + " JOHNSON --json");
  EXPECT_NE(again.out.find("\"changed\": false"), std::string::npos) << again.out;

  // The next message gets a name after every file there.
  MailboxSlot* slot = OpenMailbox("JOHNSON", kPath, false);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(AddMessage(slot), 2);
  // Even an empty record is needed here: without one the new message file is dropped when the slot
  // closes, and the check for it below would fail.
  WriteIndexRecord(slot, IndexRecord{});
  MailboxClose(slot, false);
  // The name after AAAAAAAZ carries like a number: Z wraps to A and the letter before it moves
  // from A to B.
  EXPECT_TRUE(std::filesystem::exists(box / "AAAAAABA"));
  EXPECT_EQ(Bytes(box / "AAAAAAAZ"), "stray message");
}

TEST_F(AdminMailboxTest, RepairGivesADamagedFormatMarkBackItsEntries) {
  const std::string mail = folder().string();
  const std::filesystem::path index_path = folder() / "JOHNSON1" / "MAILBOX.IDX";
  std::string index = Bytes(index_path);
  // Only the format mark is overwritten. The entries stay intact, so the repair can bring "Hello"
  // back.
  index[kIndexFormatMarkAt] = 7;
  PutBytes(index_path, index);
  AdminRun list = Admin("mailbox list " + mail + " JOHNSONS");
  EXPECT_EQ(list.status, 2) << list.out;
  EXPECT_NE(list.out.find("the index is damaged"), std::string::npos) << list.out;
  EXPECT_EQ(Admin("mailbox repair " + mail + " JOHNSONS").status, 0);
  list = Admin("mailbox list " + mail + " JOHNSONS");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find("Hello"), std::string::npos) << list.out;
  EXPECT_EQ(Admin("mailbox check " + mail + " JOHNSONS").status, 0);
}

}  // namespace
