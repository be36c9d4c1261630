// The read-ahead block seen through the file services: whatever the order of the reads and
// the writes of this open or of others, a read returns the bytes the file holds.
#include "platform/dos/read_ahead.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/scratch_drives.h"

namespace platform::dos {
namespace {

constexpr size_t kRecord = 104;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads `count` bytes at `offset` through the handle.
std::string ReadAt(int handle, DWORD offset, UINT count) {
  DWORD position = 0;
  EXPECT_EQ(Seek(handle, static_cast<LONG>(offset), 0, &position), 0);
  std::string bytes(count, '\0');
  const int got = Read(handle, bytes.data(), count);
  EXPECT_GE(got, 0);
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return bytes;
}

void WriteAt(int handle, DWORD offset, const std::string& bytes) {
  DWORD position = 0;
  ASSERT_EQ(Seek(handle, static_cast<LONG>(offset), 0, &position), 0);
  ASSERT_EQ(Write(handle, bytes.data(), static_cast<UINT>(bytes.size())), static_cast<int>(bytes.size()));
}

TEST(DosReadAhead, ReadsInAnyOrderGiveTheFileBytes) {
  ScratchDrives scratch;
  // Three and a half blocks: records cross every block boundary.
  const std::string file = Pattern(ReadAhead::kBlockSize * 7 / 2);
  scratch.MakeFile("MAILBOX.IDX", file);
  const DWORD records = static_cast<DWORD>(file.size() / kRecord);
  struct Walk {
    const char* name;
    std::vector<DWORD> offsets;
  };
  std::vector<Walk> walks = {{"forwards", {}}, {"backwards", {}}, {"strides both ways", {}}};
  for (DWORD n = 0; n < records; ++n) walks[0].offsets.push_back(n * kRecord);
  for (DWORD n = records; n-- > 0;) walks[1].offsets.push_back(n * kRecord + 3);
  for (DWORD n = 0; n < records; n += 97) {
    walks[2].offsets.push_back(n * kRecord);
    walks[2].offsets.push_back((records - 1 - n) * kRecord + 50);
  }
  for (BYTE mode : {BYTE{OPEN_READ | SHARE_DENY_WRITE}, BYTE{OPEN_READ | SHARE_DENY_NONE}}) {
    for (const Walk& walk : walks) {
      const int handle = Open("C:\\MAILBOX.IDX", mode);
      ASSERT_GE(handle, 0);
      for (DWORD offset : walk.offsets) {
        ASSERT_EQ(ReadAt(handle, offset, kRecord), file.substr(offset, kRecord)) << walk.name << " at " << offset;
      }
      // The largest read there is, from inside a block to past its end; a read across the
      // end of the file; a read past it.
      EXPECT_EQ(ReadAt(handle, 100, 0xFFFF), file.substr(100, 0xFFFF)) << walk.name;
      EXPECT_EQ(ReadAt(handle, static_cast<DWORD>(file.size() - 10), kRecord), file.substr(file.size() - 10));
      EXPECT_EQ(ReadAt(handle, static_cast<DWORD>(file.size() + 5), kRecord), "");
      Close(handle);
    }
  }
}

TEST(DosReadAhead, WritesAndCutsOfTheSameOpenAreReadBack) {
  ScratchDrives scratch;
  std::string file = Pattern(ReadAhead::kBlockSize + 5000);
  const auto host = scratch.MakeFile("MAILBOX.IDX", file);
  const int handle = Open("C:\\MAILBOX.IDX", OPEN_READ_WRITE | SHARE_DENY_ALL);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(ReadAt(handle, 1000, kRecord), file.substr(1000, kRecord));  // the block is read

  // Over bytes the block holds, across its end, and past the end of the file.
  const struct {
    DWORD offset;
    std::string bytes;
  } writes[] = {{1040, "inside the block"},
                {static_cast<DWORD>(ReadAhead::kBlockSize + 1000 - 8), "across the block's end"},
                {static_cast<DWORD>(file.size()), "appended"},
                {static_cast<DWORD>(file.size() + 100), "after a gap"}};
  for (const auto& write : writes) {
    WriteAt(handle, write.offset, write.bytes);
    if (file.size() < write.offset) file.resize(write.offset, '\0');
    file.replace(write.offset, std::min(write.bytes.size(), file.size() - write.offset), write.bytes);
    for (DWORD at : {DWORD{1000}, write.offset - 3, static_cast<DWORD>(file.size() - 60)}) {
      EXPECT_EQ(ReadAt(handle, at, kRecord), file.substr(at, kRecord)) << "after writing at " << write.offset;
    }
  }
  // A cut inside the block: the bytes after it are gone, the file grows again with zeros.
  EXPECT_EQ(ReadAt(handle, 1050, kRecord), file.substr(1050, kRecord));
  DWORD position = 0;
  ASSERT_EQ(Seek(handle, 1100, 0, &position), 0);
  ASSERT_EQ(Write(handle, nullptr, 0), 0);
  EXPECT_EQ(ReadAt(handle, 1050, kRecord), file.substr(1050, 50));
  ASSERT_EQ(Seek(handle, 1200, 0, &position), 0);
  ASSERT_EQ(Write(handle, nullptr, 0), 0);
  EXPECT_EQ(ReadAt(handle, 1050, kRecord), file.substr(1050, 50) + std::string(54, '\0'));
  Close(handle);
  EXPECT_EQ(Contents(host), file.substr(0, 1100) + std::string(100, '\0'));
}

// Runs `work` in a child process and waits for it; true when it exited 0.
template <typename Work>
bool InAnotherProcess(Work work) {
  const pid_t child = fork();
  if (child == 0) _exit(work() ? 0 : 1);
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DosReadAhead, AnOpenThatLetsOthersWriteSeesTheirChangesAtOnce) {
  ScratchDrives scratch;
  const std::string file = Pattern(3000);
  scratch.MakeFile("MAILBOX.IDX", file);
  const int reader = Open("C:\\MAILBOX.IDX", OPEN_READ | SHARE_DENY_NONE);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(ReadAt(reader, 0, 3000), file);
  // Another open of this process changes bytes already read...
  const int writer = Open("C:\\MAILBOX.IDX", OPEN_WRITE | SHARE_DENY_NONE);
  ASSERT_GE(writer, 0);
  WriteAt(writer, 10, "changed");
  Close(writer);
  EXPECT_EQ(ReadAt(reader, 8, 11), file.substr(8, 2) + "changed" + file.substr(17, 2));
  char byte;
  EXPECT_EQ(ReadAt(reader, 2999, 2), file.substr(2999));
  EXPECT_EQ(Read(reader, &byte, 1), 0);  // at the end
  // ... and another process appends.
  ASSERT_TRUE(InAnotherProcess([] {
    const int other = Open("C:\\MAILBOX.IDX", OPEN_READ_WRITE | SHARE_DENY_NONE);
    DWORD position = 0;
    return other >= 0 && Seek(other, 0, 2, &position) == 0 && Write(other, "appended", 8) == 8 && Close(other) == 0;
  }));
  char appended[16] = {};
  EXPECT_EQ(Read(reader, appended, sizeof appended), 8);
  EXPECT_STREQ(appended, "appended");
  Close(reader);
}

TEST(DosReadAhead, AnOpenThatBarsWritersKeepsThemOutAndTheNextOpenSeesTheirAppend) {
  ScratchDrives scratch;
  const std::string file = Pattern(3000);
  scratch.MakeFile("MAILBOX.IDX", file);
  auto append = [] {
    const int writer = Open("C:\\MAILBOX.IDX", OPEN_READ_WRITE | SHARE_DENY_ALL);
    if (writer < 0) return writer;
    DWORD position = 0;
    const int wrote = Seek(writer, 0, 2, &position) == 0 ? Write(writer, "appended", 8) : -1;
    Close(writer);
    return wrote;
  };
  for (BYTE mode : {BYTE{OPEN_READ | SHARE_DENY_WRITE}, BYTE{OPEN_READ_WRITE | SHARE_DENY_ALL}}) {
    const int reader = Open("C:\\MAILBOX.IDX", mode);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(ReadAt(reader, 2900, kRecord), file.substr(2900, 100));
    EXPECT_TRUE(InAnotherProcess([&] { return append() == -DOSERR_SHARING_VIOLATION; })) << int(mode);
    EXPECT_EQ(append(), -DOSERR_SHARING_VIOLATION) << int(mode);
    EXPECT_EQ(ReadAt(reader, 2900, kRecord), file.substr(2900, 100));
    Close(reader);
  }
  ASSERT_TRUE(InAnotherProcess([&] { return append() == 8; }));
  const int reader = Open("C:\\MAILBOX.IDX", OPEN_READ | SHARE_DENY_WRITE);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(ReadAt(reader, 2900, 108), file.substr(2900, 100) + "appended");
  Close(reader);
}

}  // namespace
}  // namespace platform::dos
