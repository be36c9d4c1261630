/*
 * Checks the channel functions against real files on a scratch drive and against a window in this
 * process that plays the Dispatcher. SetUp installs DispatcherRead and DispatcherWrite, so a
 * channel call reaches that window as a DISPATCHER_MESSAGE, and its procedure works on the shared
 * block and the test's FakeDispatcher. A test fills to_read or a file, makes the channel call,
 * then compares the recorded counts and bytes.
 */
#include "dispatcher/transfer_channel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "dispatcher/dispatcher_link.h"
#include "files/file_services.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"
#include "platform/user/user.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A Dispatcher in this process: a window that answers DCMD_WRITE and DCMD_READ on the shared
// block, recording every write and serving reads in the portions a test asks for.
struct FakeDispatcher {
  std::vector<WORD> write_counts;
  Bytes written;
  Bytes to_read;
  std::vector<WORD> read_portions;  // the most each read delivers, in turn; then everything
  std::vector<WORD> read_requests;
};
// A window procedure is called with no fixture at hand, so it reaches the current test's state
// through this pointer; it must be set before a read or write is sent.
FakeDispatcher* fake = nullptr;

// The shared block carries a memory handle at offset 2, the byte count at 4 and up to 128 bytes of
// data from 6; longer data sits in the global block behind the handle. The result is the number of
// bytes taken or delivered.
LRESULT FakeDispatcherProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != DISPATCHER_MESSAGE) return DefWindowProc(window, message, wparam, lparam);
  auto* block = reinterpret_cast<uint8_t*>(lparam);
  const WORD count = bytes::GetU16(block + 4);
  if (wparam == DCMD_WRITE) {
    fake->write_counts.push_back(count);
    const uint8_t* data = block + 6;
    HGLOBAL handle = bytes::GetU16(block + 2);
    if (count > 128) data = static_cast<const uint8_t*>(GlobalLock(handle));
    fake->written.insert(fake->written.end(), data, data + count);
    if (count > 128) GlobalUnlock(handle);
    return count;
  }
  if (wparam == DCMD_READ) {
    fake->read_requests.push_back(count);
    size_t portion = std::min<size_t>(count, fake->to_read.size());
    if (!fake->read_portions.empty()) {
      portion = std::min<size_t>(portion, fake->read_portions.front());
      fake->read_portions.erase(fake->read_portions.begin());
    }
    // The size delivered, not the size asked for, picks the place: a request for 300 answered with
    // 100 goes inline, the remaining 200 through a global block.
    if (portion <= 128) {
      std::memcpy(block + 6, fake->to_read.data(), portion);
    } else {
      HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(portion));
      std::memcpy(GlobalLock(data), fake->to_read.data(), portion);
      GlobalUnlock(data);
      bytes::PutU16(block + 2, data);
    }
    fake->to_read.erase(fake->to_read.begin(), fake->to_read.begin() + static_cast<long>(portion));
    return static_cast<LRESULT>(portion);
  }
  return 0;
}

class TransferChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallDispatcherChannelIo(DispatcherRead, DispatcherWrite);
    alarm(30);  // a send that never returns fails the test instead of hanging it
    platform::headless::Install();
    fake = &dispatcher_;
    WNDCLASS window_class;
    window_class.lpfnWndProc = FakeDispatcherProc;
    window_class.lpszClassName = "FakeDispatcher";
    RegisterClass(&window_class);
    window_ = CreateWindow("FakeDispatcher", "Dispatcher", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
    ASSERT_NE(window_, 0);
    FindDispatcher();  // makes the shared block
    // Set after FindDispatcher so that, whatever that call found, messages go to the fake window.
    dispatcher_window = window_;
    std::filesystem::create_directories(drives_.c() / "DATA");
  }
  void TearDown() override {
    dispatcher_window = 0;
    DestroyWindow(window_);
    fake = nullptr;
    // Drops allocation failures a test left unused, so they cannot strike the next one.
    platform::memory::FailNextAllocations(0);
    alarm(0);
  }

  // The stream is a temporary that closes at the end of its statement, so the contents are written
  // out before the file is opened.
  TransferChannel FileWith(const char* name, const Bytes& contents) {
    std::ofstream(drives_.c() / "DATA" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    return ChannelOpen(CHANNEL_FILE, (std::string("C:\\DATA\\") + name).c_str(), kChannelReadOnly, nullptr);
  }

  static Bytes Pattern(size_t size) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
    return out;
  }

  platform::dos::ScratchDrives drives_;
  FakeDispatcher dispatcher_;
  HWND window_ = 0;
  const TransferChannel dispatcher_channel_{CHANNEL_DISPATCHER, 5};
};

TEST_F(TransferChannelTest, CopyOfTwoAndAHalfBuffersIsThreeDispatcherWrites) {
  const Bytes data = Pattern(kCopyBufferSize * 5 / 2);
  const TransferChannel file = FileWith("BIG", data);
  ASSERT_EQ(file.kind, CHANNEL_FILE);
  EXPECT_GT(ChannelCopy(file, dispatcher_channel_, static_cast<DWORD>(data.size()), 0, 0), 0);
  // 40960 bytes are 16384 + 16384 + 8192; the last write carries just what is left.
  EXPECT_EQ(dispatcher_.write_counts, (std::vector<WORD>{kCopyBufferSize, kCopyBufferSize, kCopyBufferSize / 2}));
  EXPECT_EQ(dispatcher_.written, data);
  ChannelClose(file);
}

TEST_F(TransferChannelTest, ShortDispatcherReadIsContinued) {
  dispatcher_.to_read = Pattern(300);
  dispatcher_.read_portions = {100};
  Bytes buffer(300);
  EXPECT_EQ(ChannelRead(dispatcher_channel_, buffer.data(), 300, 0), 300);
  // The first answer brings 100 of 300, so the second request asks for the missing 200; with the
  // portions used up, the fake then gives all it has.
  EXPECT_EQ(dispatcher_.read_requests, (std::vector<WORD>{300, 200}));
  EXPECT_EQ(buffer, Pattern(300));
}

TEST_F(TransferChannelTest, CopyFromAShortFileEndsAtItsEndWithZero) {
  const TransferChannel file = FileWith("SHORT", Pattern(1000));
  // The 1000 bytes that exist still arrive; the 0 tells the caller that the source ended before
  // 5000.
  EXPECT_EQ(ChannelCopy(file, dispatcher_channel_, 5000, 0, 0), 0);
  EXPECT_EQ(dispatcher_.written, Pattern(1000));
  ChannelClose(file);
}

TEST_F(TransferChannelTest, CopyWorksWithTheStackBufferWhenNoBlockCanBeHad) {
  const Bytes data = Pattern(1500);
  const TransferChannel file = FileWith("LOW", data);
  // The number must match the tries, as a failure left over would fall on a later allocation. With
  // 512 bytes at a time, 1500 becomes 512 + 512 + 476.
  platform::memory::FailNextAllocations(5);  // 16384, 8192, 4096, 2048 and 1024 all fail
  EXPECT_GT(ChannelCopy(file, dispatcher_channel_, 1500, 0, 0), 0);
  platform::memory::FailNextAllocations(0);
  EXPECT_EQ(dispatcher_.write_counts, (std::vector<WORD>{512, 512, 476}));
  EXPECT_EQ(dispatcher_.written, data);
  ChannelClose(file);
}

TEST_F(TransferChannelTest, DiscardAndSkipMoveNothing) {
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(ChannelWrite(CHANNEL_DISCARD, 0, data, sizeof data, 0), 0);
  EXPECT_EQ(ChannelRead(CHANNEL_DISCARD, 0, nullptr, 10, 0), 0);
  dispatcher_.to_read = Pattern(10);
  // Ten bytes wait, yet a skip of 0 must not even send a request.
  EXPECT_EQ(ChannelSkip(dispatcher_channel_, 0), 0);
  EXPECT_TRUE(dispatcher_.read_requests.empty());
  EXPECT_EQ(ChannelMove(dispatcher_channel_, 77), 77);
}

TEST_F(TransferChannelTest, EncipheredWriteLeavesTheCallersDataAlone) {
  PrepareCipher(1, "pw", &writing_cipher);
  const uint8_t data[6] = {'s', 'e', 'c', 'r', 'e', 't'};
  uint8_t copy[6];
  std::memcpy(copy, data, sizeof copy);
  EXPECT_EQ(ChannelWrite(dispatcher_channel_, copy, sizeof copy, CHANNELF_CIPHER), 6);
  EXPECT_EQ(std::memcmp(copy, data, sizeof data), 0);
  EXPECT_NE(dispatcher_.written, Bytes(data, data + 6));
  // The temporary block for the enciphered bytes cannot be had, so the write must end in -500.
  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(ChannelWrite(dispatcher_channel_, copy, sizeof copy, CHANNELF_CIPHER), -500);
}

TEST_F(TransferChannelTest, FailedOpensGiveTheDiscardKind) {
  EXPECT_EQ(ChannelOpen(CHANNEL_FILE, "C:\\DATA\\NONE", kChannelReadOnly, nullptr).kind, CHANNEL_DISCARD);
  EXPECT_EQ(ChannelOpen(CHANNEL_MAILBOX, "NOBODY", kChannelReadOnly, "C:\\MAIL\\").kind, CHANNEL_DISCARD);
  const TransferChannel dispatcher = ChannelOpen(CHANNEL_DISPATCHER, "X", 0, nullptr);
  EXPECT_EQ(dispatcher.kind, CHANNEL_DISPATCHER);
  EXPECT_EQ(dispatcher.handle, 0);
  // Packed gives 0x00070002, the handle in the high word; shifting right by 16 brings back 7.
  EXPECT_EQ(TransferChannel::Unpacked(TransferChannel{2, 7}.Packed()).handle, 7);
}

}  // namespace
