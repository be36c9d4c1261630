/*
 * Exercises the host file primitives against the real file system, with links, FIFOs, folders and
 * locks made for the purpose. Each test gets its own temporary folder, removed afterwards, so
 * tests can count directory entries and reuse simple names. Several check what must not happen as
 * well as the result: no file created through a link, no temporary left behind, no old entry lost.
 */
#include "platform/kernel/host_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace platform::host {
namespace {

class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/host-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Reads through the standard library, so the checks do not rest on the code under test.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string dir_;
};

TEST_F(HostFileTest, OpenRegularRefusesLinksFifosAndFolders) {
  std::ofstream(Path("plain")) << "x";
  ASSERT_EQ(symlink(Path("plain").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_TRUE(OpenRegular(Path("plain"), O_RDONLY).valid());
  struct Case {
    const char* name;
    int error;
  } cases[] = {{"link", ELOOP}, {"fifo", EINVAL}, {".", EINVAL}, {"missing", ENOENT}};
  // errno is cleared on each round so that a value left by the previous case cannot pass for this
  // one. The "." case names the test folder itself, which opens for reading and is then refused by
  // its type.
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_FALSE(OpenRegular(Path(c.name), O_RDONLY).valid()) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
  }
  // The FIFO is refused for writing too, without waiting for a reader.
  EXPECT_FALSE(OpenRegular(Path("fifo"), O_WRONLY).valid());
}

TEST_F(HostFileTest, CreateExclusiveNeverWritesThroughALink) {
  std::ofstream(Path("target")) << "precious";
  ASSERT_EQ(symlink(Path("target").c_str(), Path("next").c_str()), 0);
  // A plain O_CREAT would follow this link and create "nowhere"; the existence check below proves
  // that it did not.
  ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  EXPECT_FALSE(CreateExclusive(Path("next"), 0600).valid());
  EXPECT_FALSE(CreateExclusive(Path("dangling"), 0600).valid());
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
  EXPECT_EQ(Read(Path("target")), "precious");
  EXPECT_TRUE(CreateExclusive(Path("fresh"), 0600).valid());
}

TEST_F(HostFileTest, ReplaceFileAtomicallyReplacesAndLeavesNoTemporary) {
  std::ofstream(Path("file")) << "old";
  ASSERT_TRUE(ReplaceFileAtomically(Path("file"), "new contents", 0600));
  EXPECT_EQ(Read(Path("file")), "new contents");
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    ++entries;
    EXPECT_FALSE(IsTemporaryName(entry.path().filename().string()));
  }
  // Exactly one entry means the temporary became the file and nothing else was left.
  EXPECT_EQ(entries, 1);
}

TEST_F(HostFileTest, ReplaceFileAtomicallyGivesTheExactModeOnlyWhenAsked) {
  // The umask turns 0660 into 0600 at creation, while fchmod ignores it and gives 0660. It is
  // process-wide, so the old value is put back.
  const mode_t saved = ::umask(077);
  ASSERT_TRUE(ReplaceFileAtomically(Path("narrowed"), "x", 0660));
  ASSERT_TRUE(ReplaceFileAtomically(Path("exact"), "x", 0660, true));
  ::umask(saved);
  struct stat narrowed, exact;
  ASSERT_EQ(::stat(Path("narrowed").c_str(), &narrowed), 0);
  ASSERT_EQ(::stat(Path("exact").c_str(), &exact), 0);
  // The mask drops the file type bits from st_mode, leaving the permission and special bits.
  EXPECT_EQ(narrowed.st_mode & 07777, 0600u);
  EXPECT_EQ(exact.st_mode & 07777, 0660u);
}

TEST_F(HostFileTest, ReplaceFileAtomicallyKeepsTheOldFileWhenTheRenameFails) {
  std::filesystem::create_directory(Path("folder"));  // a folder cannot be renamed over
  EXPECT_FALSE(ReplaceFileAtomically(Path("folder"), "x", 0600));
  EXPECT_TRUE(std::filesystem::is_directory(Path("folder")));
  // Only the folder remains, so the temporary was removed after the failed rename.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(HostFileTest, TemporaryNamesAreUnique) {
  std::string first, second;
  ASSERT_TRUE(CreateTemporaryBeside(Path("f"), 0600, &first).valid());
  ASSERT_TRUE(CreateTemporaryBeside(Path("f"), 0600, &second).valid());
  EXPECT_NE(first, second);
  // IsTemporaryName looks at the start of a bare name, so the folder part is stripped first.
  EXPECT_TRUE(IsTemporaryName(std::filesystem::path(first).filename().string()));
}

TEST_F(HostFileTest, WriteAllReportsAFullDisk) {
  // On Linux each write to this device fails with ENOSPC. It is opened directly because
  // OpenRegular refuses devices.
  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  EXPECT_FALSE(WriteAll(full.get(), "abc", 3));
  EXPECT_EQ(errno, ENOSPC);
}

TEST_F(HostFileTest, OfdLocksConflictWithinOneProcess) {
  std::ofstream(Path("lock")) << "";
  UniqueFd first = OpenRegular(Path("lock"), O_RDWR);
  // A second open gives a separate open file description. Duplicating the first descriptor would
  // share its locks, and the conflict below would not arise.
  UniqueFd second = OpenRegular(Path("lock"), O_RDWR);
  ASSERT_TRUE(LockWhole(first.get(), LockKind::kExclusive, false));
  EXPECT_FALSE(LockWhole(second.get(), LockKind::kShared, false));
  EXPECT_TRUE(IsLockedElsewhere(second.get()));
  ASSERT_TRUE(UnlockWhole(first.get()));
  // The same request that failed above now succeeds, so the exclusive lock was the only obstacle.
  EXPECT_TRUE(LockWhole(second.get(), LockKind::kShared, false));
}

}  // namespace
}  // namespace platform::host
