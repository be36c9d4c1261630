/*
 * Runs the profile calls on a real WIN.INI in a temporary folder, which the fixture creates before
 * each of its tests and removes afterwards with everything in it. Results are checked through the
 * reading calls or by comparing the file's raw bytes, and the later file tests look at what a
 * failed or obstructed write leaves behind. The AnsiUpper test needs no file and stands outside
 * the fixture.
 */
#include "platform/kernel/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/kernel/file_size_limit.h"
#include "platform/kernel/text.h"

namespace {

class ProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time in separate folders.
    directory_ = std::filesystem::temp_directory_path() / ("talvo-profile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
    path_ = (directory_ / "WIN.INI").string();
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::filesystem::path directory_;
  std::string path_;
};

TEST_F(ProfileTest, ReadsEntriesIgnoringLetterCaseAndFallsBack) {
  // The last entry has spaces around '=' and before its bare "\n"; the expected length of 7 is
  // "J.SMITH" without them.
  std::ofstream(path_) << "[windows]\r\ndevice=PDF,pdf,FILE:out.pdf\r\n[Corvel Talvo]\nTalvoUser = J.SMITH \n";
  char text[64];
  EXPECT_EQ(GetPrivateProfileString("CORVEL TALVO", "talvouser", "", text, sizeof text, path_.c_str()), 7);
  EXPECT_STREQ(text, "J.SMITH");
  GetPrivateProfileString("Corvel Talvo", "TALVOSYS", "none", text, sizeof text, path_.c_str());
  EXPECT_STREQ(text, "none");
  GetPrivateProfileString("windows", "device", "", text, 4, path_.c_str());
  EXPECT_STREQ(text, "PDF");  // cut to the buffer
}

TEST_F(ProfileTest, WritesReplaceAddAndRemoveEntries) {
  ASSERT_TRUE(WritePrivateProfileString("Corvel Talvo", "TALVODATA", "C:\\DATA", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Corvel Talvo", "TalvoData", "D:\\MAIL", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("drives", "D", "/srv/mail", path_.c_str()));
  EXPECT_EQ(GetPrivateProfileInt("missing", "x", 7, path_.c_str()), 7u);

  char keys[64];
  int length = GetPrivateProfileString("Corvel Talvo", nullptr, "", keys, sizeof keys, path_.c_str());
  // Writing TalvoData over TALVODATA leaves one entry, spelled as in the later write. The returned
  // length is 9, without the NUL that follows the key.
  EXPECT_EQ(std::string(keys, static_cast<size_t>(length)), "TalvoData");

  char text[64];
  GetPrivateProfileString("corvel talvo", "TALVODATA", "", text, sizeof text, path_.c_str());
  EXPECT_STREQ(text, "D:\\MAIL");
  ASSERT_TRUE(WritePrivateProfileString("Corvel Talvo", "TALVODATA", nullptr, path_.c_str()));
  GetPrivateProfileString("Corvel Talvo", "TALVODATA", "gone", text, sizeof text, path_.c_str());
  EXPECT_STREQ(text, "gone");
  GetPrivateProfileString("drives", "d", "", text, sizeof text, path_.c_str());
  EXPECT_STREQ(text, "/srv/mail");
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ProfileTest, AWriteTheDiskCannotTakeWholeLeavesTheFileAsItWas) {
  ASSERT_TRUE(WritePrivateProfileString("drives", "D", "/srv/mail", path_.c_str()));
  const std::string before = Contents(path_);
  {
    // The new copy would be longer than the disk takes: its write comes out short.
    platform::FileSizeLimit limit(before.size() + 8);
    // The file holds 23 bytes, so the limit is 31; the new entry would add 34 and bring it to 57.
    EXPECT_FALSE(WritePrivateProfileString("drives", "E", "/srv/a-much-longer-folder-name", path_.c_str()));
  }
  EXPECT_EQ(Contents(path_), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), std::filesystem::directory_iterator()), 1)
      << "the cut copy is removed";
}

TEST_F(ProfileTest, AWriteNeverGoesThroughALinkPlantedBesideTheFile) {
  const std::filesystem::path victim = directory_ / "victim";
  std::ofstream(victim) << "keep";
  // A name a writer might pick for its copy, guessed from the process id.
  std::filesystem::create_symlink(victim, path_ + ".tmp" + std::to_string(::getpid()));
  ASSERT_TRUE(WritePrivateProfileString("drives", "D", "/srv/mail", path_.c_str()));
  // Opening the link's name for writing would have changed `victim`, so its old text shows that
  // the write took another way.
  EXPECT_EQ(Contents(victim), "keep");
  EXPECT_EQ(Contents(path_), "[drives]\r\nD=/srv/mail\r\n");
}

TEST(AnsiUpper, ChangesOnlyTheLettersAToZ) {
  // An array, because AnsiUpper writes in place. '{' is the byte right after 'z' and tests the end
  // of the range; 0xE9 and 0xE0 test the bytes above 0x7F.
  char text[] = "j.smith \xe9t\xe0 z{";
  EXPECT_STREQ(AnsiUpper(text), "J.SMITH \xe9T\xe0 Z{");
}

}  // namespace
