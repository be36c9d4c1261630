// The mailbox verbs of talvo-admin, run as the real program on mailboxes the store made.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "mailbox/mailbox_store.h"
#include "platform/dos/scratch_drives.h"

namespace {

constexpr char kPath[] = "C:\\MAIL\\";

struct AdminRun {
  int status;
  std::string out;
};

class AdminMailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder());
    AddMailbox("JOHNSON", {{"BOB", "Lunch on Friday"}, {"CAROL", "Budget"}, {"DAVE", "re: lunch"}});
    AddMailbox("JOHNSONS", {{"EVE", "Hello"}});
  }

  std::filesystem::path folder() const { return drives_.c() / "MAIL"; }

  void AddMailbox(const char* owner, const std::vector<std::pair<const char*, const char*>>& messages) {
    MailboxSlot* slot = OpenMailbox(owner, kPath, true);
    ASSERT_NE(slot, nullptr);
    for (const auto& [from, subject] : messages) {
      ASSERT_GE(AddMessage(slot), 0);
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
    const std::string command = std::string(TALVO_ADMIN_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    AdminRun run{-1, ""};
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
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
  EXPECT_NE(owners.out.find("\"directory\": \"JOHNSON0\",\n      \"owner\": \"JOHNSON\""), std::string::npos) << owners.out;
  EXPECT_NE(owners.out.find("\"directory\": \"JOHNSON1\",\n      \"owner\": \"JOHNSONS\""), std::string::npos) << owners.out;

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
  EXPECT_EQ(Admin("mailbox show " + mail + " JOHNSON 3").status, 2);
  EXPECT_EQ(Admin("mailbox list " + mail + " NOBODY").status, 2);
  EXPECT_EQ(Admin("mailbox list " + mail).status, 1);
}

TEST_F(AdminMailboxTest, CheckFindsMissingAndExtraFilesAndCompactDropsDeleted) {
  const std::string mail = folder().string();
  EXPECT_EQ(Admin("mailbox check " + mail + " JOHNSON").status, 0);
  std::filesystem::remove(folder() / "JOHNSON0" / "AAAAAAAC");
  std::ofstream(folder() / "JOHNSON0" / "STRAY.TXT") << "?";
  AdminRun check = Admin("mailbox check " + mail + " JOHNSON");
  EXPECT_EQ(check.status, 4) << check.out;
  EXPECT_NE(check.out.find("entry 1: message file AAAAAAAC is missing"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("file STRAY.TXT belongs to no live entry"), std::string::npos) << check.out;

  MailboxSlot* slot = OpenMailbox("JOHNSON", kPath, false);
  ASSERT_NE(slot, nullptr);
  DeleteMessage(slot, 1);
  // While this client holds the index, the tool is refused and changes nothing.
  EXPECT_EQ(Admin("mailbox compact " + mail + " JOHNSON").status, 2);
  MailboxClose(slot, false);
  AdminRun compact = Admin("mailbox compact " + mail + " JOHNSON --json");
  EXPECT_EQ(compact.status, 0) << compact.out;
  EXPECT_NE(compact.out.find("\"entries_after\": 2"), std::string::npos) << compact.out;
  EXPECT_NE(compact.out.find("\"last_name\": \"AAAAAAAD\""), std::string::npos) << compact.out;
}

}  // namespace
