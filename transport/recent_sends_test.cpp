/*
 * Checks both halves of the retry record: the digest that identifies a message stream, and the
 * journal beside the spool that remembers which streams were stored. The journal tests use real
 * files in a temporary folder and keep the order the record relies on: note the storing, make the
 * message file, note the receipt, remove the file. They pass short digests such as d1, which the
 * journal matches as plain text.
 */
#include "transport/recent_sends.h"

#include <sys/stat.h>

#include <fstream>

#include "transport/test_support.h"

namespace {

using namespace transport_test;

std::string DigestInChunks(const Bytes& stream, size_t chunk, const std::string& sender = "ANN\n",
                           const std::string& destination = "BOB") {
  transport::StreamDigest digest;
  for (size_t at = 0; at < stream.size(); at += chunk)
    digest.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
  return digest.Finish(sender, destination);
}

TEST(StreamDigest, DependsOnTheBytesSenderAndDestinationNotOnTheChunks) {
  Bytes stream = MakeStream("ANN", "BOB", 70000);
  std::string whole = DigestInChunks(stream, stream.size());
  EXPECT_EQ(whole.size(), 32u);
  // The sizes lie around the digest's 32-byte block: 31 leaves it part filled, 32 goes straight
  // through, and 33 leaves one byte that the next chunk must complete.
  for (size_t chunk : {1, 7, 31, 32, 33, 128, 16384}) EXPECT_EQ(DigestInChunks(stream, chunk), whole) << chunk;
  Bytes changed = stream;
  changed[40000] ^= 1;
  Bytes longer = stream;
  longer.push_back(0);
  EXPECT_NE(DigestInChunks(changed, 16384), whole);
  EXPECT_NE(DigestInChunks(longer, 16384), whole);
  EXPECT_NE(DigestInChunks(stream, 16384, "CAROL\n"), whole);
  EXPECT_NE(DigestInChunks(stream, 16384, "ANN\n", "CAROL"), whole);
}

TEST(RecentSends, AStreamCountsAsStoredWhileItWaitsAndOnceReceived) {
  TempDir temp;
  std::string dir = temp.path() + "/spool/BOB";
  std::filesystem::create_directories(dir);
  const std::string id = "00000000000000aa-00000000000000bb.msg";
  EXPECT_FALSE(transport::WasStored(dir, "d1")) << "no journal yet";
  ASSERT_TRUE(transport::NoteStoring(dir, "d1", id));
  // An S line alone proves nothing: without the message file or an R line the stream may be stored
  // again.
  EXPECT_FALSE(transport::WasStored(dir, "d1")) << "noted, but the rename never came";
  std::ofstream(dir + "/" + id) << "x";
  EXPECT_TRUE(transport::WasStored(dir, "d1")) << "waiting";
  EXPECT_FALSE(transport::WasStored(dir, "d2"));
  ASSERT_TRUE(transport::NoteReceived(dir, id));
  std::filesystem::remove(dir + "/" + id);
  EXPECT_TRUE(transport::WasStored(dir, "d1")) << "received";
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{}) << "the journal is kept beside the spool";

  // It is remembered for one more generation of the journal, then forgotten.
  const std::string other = "00000000000000cc-00000000000000dd.msg";
  // An R line is 40 bytes, so this gives 524288 / 40 + 1 = 13108 lines. With the 83 bytes already
  // there, the journal is moved aside at the 13106th, and two lines begin the next one.
  size_t lines_per_generation = transport::kRotateBytes / ("R " + other + "\n").size() + 1;
  for (size_t i = 0; i < lines_per_generation; ++i) ASSERT_TRUE(transport::NoteReceived(dir, other));
  EXPECT_TRUE(transport::WasStored(dir, "d1"));
  EXPECT_TRUE(std::filesystem::exists(temp.path() + "/spool/.BOB.sends.old"));
  // The second move replaces the old generation, and d1's S and R lines go with it.
  for (size_t i = 0; i < lines_per_generation; ++i) ASSERT_TRUE(transport::NoteReceived(dir, other));
  EXPECT_FALSE(transport::WasStored(dir, "d1"));
}

TEST(RecentSends, AJournalThatIsALinkOrFifoIsRefused) {
  TempDir temp;
  std::string dir = temp.path() + "/spool/BOB";
  std::filesystem::create_directories(dir);
  std::string target = temp.path() + "/elsewhere";
  std::ofstream(target) << "untouched";
  ASSERT_EQ(::symlink(target.c_str(), (temp.path() + "/spool/.BOB.sends").c_str()), 0);
  EXPECT_FALSE(transport::NoteReceived(dir, "00000000000000aa-00000000000000bb.msg"));
  std::ifstream in(target);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "untouched");
  std::filesystem::remove(temp.path() + "/spool/.BOB.sends");
  // No reader has the FIFO open, so a plain open for writing would hang the test; O_NONBLOCK makes
  // it fail at once.
  ASSERT_EQ(::mkfifo((temp.path() + "/spool/.BOB.sends").c_str(), 0600), 0);
  EXPECT_FALSE(transport::NoteReceived(dir, "00000000000000aa-00000000000000bb.msg")) << "refused, not waited on";
  EXPECT_FALSE(transport::WasStored(dir, "d1"));
}

}  // namespace
