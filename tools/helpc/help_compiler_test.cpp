/*
 * Compiles short help sources, and the program's own help text, and checks the bytes that come
 * out. ReadNode turns a compiled file back into one line of text, so a whole tree can be compared
 * with a single expected string. CompileAndRead joins the compile and the read and returns the
 * error message in place of the tree when a source is refused, so accepting and refusing tests
 * share it. Sizes and offsets are checked on the raw bytes, because the text form does not show
 * them.
 */
#include "tools/helpc/help_compiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/kernel/bytes.h"

namespace {

using helpc::CompileHelpSource;

// Reads a help file back as the viewer walks it, as text: a menu is "{title:node, ...}", a text
// is its bytes in quotes. Fails on anything out of bounds.
std::string ReadNode(const std::vector<uint8_t>& file, size_t offset, int depth) {
  // The four header bytes must lie inside the file before the kind and the count are read.
  if (offset + 4 > file.size()) return "<bad offset>";
  const uint8_t* node = file.data() + offset;
  // The root is depth 1, so a menu at depth 4 passes and a text below it is read at depth 5. The
  // limit also ends the recursion if menu offsets form a loop.
  if (node[0] == 'M' && depth > helpc::kMaxMenuLevels) return "<too deep>";
  size_t count = bytes::GetU16(node + 2);
  if (node[0] == 'T') {
    if (offset + 4 + count > file.size()) return "<bad length>";
    return "'" + std::string(reinterpret_cast<const char*>(node + 4), count) + "'";
  }
  if (node[0] != 'M') return "<bad kind>";
  // A topic costs 27 bytes, 2 for its offset and 25 for its title, so this one check covers both
  // arrays before the loop reads them.
  if (offset + 4 + count * (2 + helpc::kTitleFieldBytes) > file.size()) return "<bad menu>";
  std::string out = "{";
  for (size_t k = 0; k < count; ++k) {
    char title[helpc::kTitleFieldBytes + 1];
    // The titles start behind all the offsets: with two topics the second title is at 4 + 4 + 25 =
    // 33 bytes into the node.
    bytes::GetText(node + 4 + 2 * count + k * helpc::kTitleFieldBytes, helpc::kTitleFieldBytes, title, sizeof title);
    if (k > 0) out += ", ";
    out += std::string(title) + ":" + ReadNode(file, bytes::GetU16(node + 4 + 2 * k), depth + 1);
  }
  return out + "}";
}

std::string CompileAndRead(const std::string& source) {
  std::vector<uint8_t> file;
  std::string error;
  if (CompileHelpSource(source, "test.txt", &file, &error) < 0) return error;
  return ReadNode(file, 0, 1);
}

// Trailing blanks go but a leading tab stays, a backslash lets a line begin with > or ;, and blank
// lines survive only between lines of text. The last line gets no CR LF.
TEST(HelpCompiler, TheFileReadsBackAsTheTreeOfTheSource) {
  const std::string source =
      "; a comment before everything\r\n"
      "\r\n"
      "> Reading mail\r\n"
      ">> The list\r\n"
      "\r\n"
      "First line.   \r\n"
      "\tIndented line.\r\n"
      "\\> quoted header\r\n"
      "\\; quoted comment\r\n"
      "\r\n"
      ">> Deeper\r\n"
      ">>> Deeper still\r\n"
      ">>>> Deepest text\r\n"
      "At the fourth menu level.\r\n"
      "> Keyboard\r\n"
      "; comments inside a text are left out\r\n"
      "F1  Help\r\n"
      "\r\n"
      "Ctrl+O  Open mailbox\r\n";
  EXPECT_EQ(CompileAndRead(source),
            "{Reading mail:{The list:'First line.\r\n\tIndented line.\r\n> quoted header\r\n; quoted comment', "
            "Deeper:{Deeper still:{Deepest text:'At the fourth menu level.'}}}, "
            "Keyboard:'F1  Help\r\n\r\nCtrl+O  Open mailbox'}");

  // The root is at offset 0 and a title of 24 characters fills its field up to the NUL.
  std::vector<uint8_t> file;
  std::string error;
  // Lines end in a bare LF here, in CR LF above; both are accepted.
  ASSERT_EQ(CompileHelpSource("> 123456789012345678901234\nx\n", "t", &file, &error), 0) << error;
  EXPECT_EQ(file[0], 'M');
  EXPECT_EQ(bytes::GetU16(file.data() + 2), 1);
  EXPECT_EQ(bytes::GetU16(file.data() + 4), 4 + 2 + 25);
  // The title field starts at 6, after the header and the single offset, so 6 + 24 is its last
  // byte.
  EXPECT_EQ(file[6 + 24], 0);
  EXPECT_EQ(file.size(), 31u + 4 + 1);
}

TEST(HelpCompiler, SourceFaultsNameTheirLine) {
  const struct {
    std::string source;
    std::string error;
  } cases[] = {
      {"", "test.txt:1: the help has no topics"},
      {"; only a comment\n", "test.txt:1: the help has no topics"},
      {"\nstray text\n> A\nx\n", "test.txt:2: text before the first topic"},
      {"> A\n>>> C\nx\n", "test.txt:2: a topic of level 3 must follow one of level 2"},
      {">> A\nx\n", "test.txt:1: a topic of level 2 must follow one of level 1"},
      {"> A\n>> B\n>>> C\n>>>> D\n>>>>> E\nx\n",
       "test.txt:5: menus nest at most four levels deep (the root and three below it)"},
      {"> 1234567890123456789012345\nx\n",
       "test.txt:1: the title \"1234567890123456789012345\" is longer than 24 characters"},
      {">   \nx\n", "test.txt:1: a topic needs a title"},
      {"> A\ntext\n>> B\nx\n", "test.txt:1: the topic \"A\" has both a text and topics below it"},
      {"> A\nx\n> B\n\n  \n> C\nx\n", "test.txt:3: the topic \"B\" has no text"},
      {"> A\nCaf\xC3\xA9\n", "test.txt:2: only printable ASCII characters and tabs may be used"},
      {"> A\nbell\a\n", "test.txt:2: only printable ASCII characters and tabs may be used"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompileAndRead(c.source), c.error) << c.source;
}

TEST(HelpCompiler, TheFileMayBe64KilobytesAndNoMore) {
  // One topic: the root menu (4 + 2 + 25 bytes), then a text node of 4 bytes and its text.
  const size_t fits = helpc::kMaxHelpFileBytes - 31 - 4;
  std::vector<uint8_t> file;
  std::string error;
  // Here fits is 65536 - 35 = 65501, so the file ends exactly on the limit and one more character
  // is refused.
  ASSERT_EQ(CompileHelpSource("> Big\n" + std::string(fits, 'x') + "\n", "big.txt", &file, &error), 0) << error;
  EXPECT_EQ(file.size(), helpc::kMaxHelpFileBytes);
  EXPECT_EQ(CompileAndRead("> Big\n" + std::string(fits + 1, 'x') + "\n"),
            "test.txt:1: the help file grows past 65536 bytes at this topic; 16-bit offsets reach no further");

  // Many topics: the first one that does not fit is named. The root takes 4 + 30 x 27 bytes,
  // each text 4 + 2500, so topic 26 (its header on line 51) ends past 65536.
  std::string source;
  for (int k = 0; k < 30; ++k) source += "> Topic " + std::to_string(k) + "\n" + std::string(2500, 'y') + "\n";
  EXPECT_EQ(CompileAndRead(source),
            "test.txt:51: the help file grows past 65536 bytes at this topic; 16-bit offsets reach no further");
}

// Without TALVO_TEST_SOURCE_DIR in the environment the test fails rather than being skipped.
TEST(HelpCompiler, TheProgramsHelpSourceCompiles) {
  const char* root = std::getenv("TALVO_TEST_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream in(std::string(root) + "/help/RAZAVA20.txt", std::ios::binary);
  ASSERT_TRUE(in);
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_EQ(CompileHelpSource(source, "RAZAVA20.txt", &file, &error), 0) << error;
  std::string tree = ReadNode(file, 0, 1);
  // The failure marks of ReadNode begin with "<", so one search finds them all. This works only
  // while the help text itself has no such character.
  EXPECT_EQ(tree.find("<"), std::string::npos) << tree;
  for (const char* topic : {"Create!", "Mailbox", "Names", "Options", "Help", "Windows", "Printing", "Keyboard",
                            "Settings"}) {
    // ReadNode puts a colon after a title, so a bare mention of the word in a text does not count.
    EXPECT_NE(tree.find(std::string(topic) + ":"), std::string::npos) << topic;
  }
  for (const char* key : {"Ctrl+O", "Ctrl+S", "Ctrl+C", "Ctrl+V", "Ctrl+P", "Ctrl+D", "Ctrl+G", "Ctrl+A",
                          "Ctrl+M", "F1"}) {
    EXPECT_NE(tree.find(key), std::string::npos) << key;
  }
}

}  // namespace
