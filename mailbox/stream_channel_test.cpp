/*
 * Runs the channel functions over small scratch files and checks their results, the positions and
 * what the files hold. Memory shortage is forced with FailNextAllocations, and the enciphered test
 * sets up the shared cipher states itself before using them.
 */
#include "mailbox/stream_channel.h"

#include <gtest/gtest.h>

#include <string>

#include "compose/cipher.h"
#include "mailbox/stream_fixture_test.h"
#include "platform/kernel/memory.h"

namespace {

using namespace stream_fixture;

class StreamChannelTest : public ::testing::Test {
 protected:
  // Clears failures a test armed but did not use up, which would otherwise hit the next test's
  // allocations.
  void TearDown() override { platform::memory::FailNextAllocations(0); }
};

TEST_F(StreamChannelTest, EncipheredWriteLeavesTheCallersDataAlone) {
  PrepareCipher(1, "key", &writing_cipher);
  RestartCipherChain(&writing_cipher);
  MemoryFile file;
  StreamChannel channel = file.Channel();
  uint8_t data[6] = {'s', 'e', 'c', 'r', 'e', 't'};
  EXPECT_EQ(StreamWrite(&channel, data, sizeof data, STREAMF_ENCIPHERED), 6);
  EXPECT_EQ(std::string(data, data + 6), "secret");
  Bytes written = file.Contents();
  ASSERT_EQ(written.size(), 6u);
  EXPECT_NE(std::string(written.begin(), written.end()), "secret");
  // The other letter case is used on purpose: the text must come back although the key was given
  // in lower case for writing.
  PrepareCipher(1, "KEY", &reading_cipher);
  RestartCipherChain(&reading_cipher);
  DecipherBytes(&reading_cipher, written.data(), written.data(), written.size());
  EXPECT_EQ(std::string(written.begin(), written.end()), "secret");

  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(StreamWrite(&channel, data, sizeof data, STREAMF_ENCIPHERED), -500);
  EXPECT_EQ(file.Contents().size(), 6u) << "nothing written without the temporary block";
}

TEST_F(StreamChannelTest, DiscardChannelReadsNothingAndDropsWrites) {
  StreamChannel discard;
  uint8_t buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(StreamRead(&discard, buffer, 4, 0), 0);
  EXPECT_EQ(StreamWrite(&discard, buffer, 4, 0), 0);
}

TEST_F(StreamChannelTest, CopyWorksOnTheStackBufferWhenMemoryIsGone) {
  Bytes data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  MemoryFile source_file(data);
  MemoryFile destination_file;
  StreamChannel source = source_file.Channel();
  StreamChannel destination = destination_file.Channel();
  // Armed after the files are set up, and enough for the five block sizes the copy tries. The 5000
  // bytes then go through the 512-byte stack buffer as nine full chunks and one of 392, and the
  // copy returns that last write's result, not 5000.
  platform::memory::FailNextAllocations(100);
  DWORD moved = 0;
  EXPECT_GT(StreamCopy(&source, &destination, 5000, 0, 0, &moved), 0);
  EXPECT_EQ(moved, 5000u);
  EXPECT_EQ(destination_file.Contents(), data);
}

TEST_F(StreamChannelTest, CopyStopsAtTheEndOfTheSourceWithZero) {
  MemoryFile source_file(Bytes(100, 'x'));
  MemoryFile destination_file;
  StreamChannel source = source_file.Channel();
  StreamChannel destination = destination_file.Channel();
  DWORD moved = 0;
  // With the largest count there is, only the source can end the copy: the first read gives 100
  // bytes, the second gives 0.
  EXPECT_EQ(StreamCopy(&source, &destination, 0xFFFFFFFFu, 0, 0, &moved), 0);
  EXPECT_EQ(moved, 100u);
  EXPECT_EQ(destination_file.Contents().size(), 100u);
}

TEST_F(StreamChannelTest, SkipOfZeroReadsNothing) {
  MemoryFile file(Bytes{'a', 'b'});
  StreamChannel channel = file.Channel();
  EXPECT_EQ(StreamSkip(&channel, 0), 0);
  EXPECT_EQ(channel.position, 0u);
  uint8_t byte = 0;
  // Getting the first byte shows that the skip left the descriptor's own offset alone, not just
  // the position field.
  EXPECT_EQ(StreamRead(&channel, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'a');
}

TEST_F(StreamChannelTest, OpenFailureGivesADiscardChannelAndTheFileError) {
  int error = 0;
  // A missing directory gives ENOENT and so -1220; a plain file used as a directory would give
  // ENOTDIR and -1270.
  StreamChannel channel = OpenFileChannel("/nonexistent-talvo-dir/file", false, &error);
  EXPECT_EQ(channel.kind, CHANNEL_DISCARD);
  EXPECT_EQ(error, -1220);
}

}  // namespace
