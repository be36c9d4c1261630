/*
 * Checks line reading and line writing on DOS file handles, using files placed on scratch drives.
 * The reader tests write exact bytes, open the file and compare the lines, the returned lengths
 * and the file position left behind. The writer tests write through a handle and read the bytes or
 * the size back. The full-disk test runs another test from here as a child under an injected write
 * fault, and learns what the writer returned from a marker file on the scratch drive.
 */
#include "files/line_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/fault_child.h"
#include "files/file_services.h"
#include "files/reported_errors.h"
#include "platform/dos/scratch_drives.h"

namespace {

using platform::dos::ScratchDrives;

// Writes the bytes to a file and opens it for reading.
int FileOf(const ScratchDrives& scratch, const std::string& bytes) {
  // The same name is used on each call, so callers close one handle before asking for the next
  // file.
  scratch.MakeFile("LINES.TXT", bytes);
  return DosOpen("C:\\LINES.TXT", 32);
}

// Every line until the end, with the count; "<eof>" closes the list.
std::vector<std::string> Lines(int handle, int count) {
  std::vector<std::string> lines;
  // One byte is allocated even for a count of 0 or less, so data() can be passed on while the
  // reader still gets the original count.
  std::vector<char> buffer(static_cast<size_t>(count > 0 ? count : 1), '\0');
  // The bound stops a reader that never reports the end from hanging the test. The list then lacks
  // its closing "<eof>" and the comparison fails.
  for (int guard = 0; guard < 10000; ++guard) {
    int result = DosReadLine(handle, buffer.data(), count);
    if (result == FERR_END_OF_FILE) {
      lines.push_back("<eof>");
      break;
    }
    if (result < 0) {
      lines.push_back("<error>");
      break;
    }
    // The text is built from the returned length, not up to the NUL, so a wrong length shows up as
    // a wrong line.
    lines.emplace_back(buffer.data(), static_cast<size_t>(result));
  }
  return lines;
}

using Texts = std::vector<std::string>;

// A CR takes the byte after it along, whatever it is: "a\rXb" gives "a" and "b". With count 4 only
// three characters and the NUL fit, so "abcdef" gives "abc", and "def" is skipped instead of
// coming back as a line of its own.
TEST(LineReader, LinesEndAtCarriageReturnsLineFeedsCtrlZAndTheEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    int count;
    Texts lines;
  } cases[] = {
      {"crlf", "one\r\ntwo\r\n", 80, {"one", "two", "<eof>"}},
      {"last line without end", "one\r\nlast", 80, {"one", "last", "<eof>"}},
      {"byte after CR dropped", "a\rXb\r\n", 80, {"a", "b", "<eof>"}},
      {"LF alone ends a line", "a\nb\r\n", 80, {"a", "b", "<eof>"}},
      {"LF lines", "[YOUR]\nDAN\n\nX", 80, {"[YOUR]", "DAN", "", "X", "<eof>"}},
      {"empty lines", "\r\n\r\n", 80, {"", "", "<eof>"}},
      {"ctrl-z", "a\x1a" "b", 80, {"a", "b", "<eof>"}},
      {"count 1 stores nothing", "abc\r\nde\r\n", 1, {"", "", "<eof>"}},
      {"long lines are cut", "abcdef\r\ngh\r\n", 4, {"abc", "gh", "<eof>"}},
      {"empty file", "", 80, {"<eof>"}},
      {"CR at the end", "abc\r", 80, {"abc", "<eof>"}},
  };
  ScratchDrives scratch;
  for (const Case& c : cases) {
    int handle = FileOf(scratch, c.bytes);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(Lines(handle, c.count), c.lines) << c.name;
    DosClose(handle);
  }
}

TEST(LineReader, LeavesTheFileJustAfterTheLine) {
  ScratchDrives scratch;
  // The CR LF (or the LF) falls on the reader's chunk boundary and beyond it.
  for (size_t length : {10u, 510u, 511u, 512u, 513u, 1500u}) {
    for (const char* end : {"\r\n", "\n"}) {
      std::string bytes = std::string(length, 'x') + end + "REST";
      int handle = FileOf(scratch, bytes);
      char line[8];
      // Each length is at least 10, so the 8-byte buffer always fills with 7 characters and a NUL,
      // and the rest of the line must still be skipped.
      EXPECT_EQ(DosReadLine(handle, line, sizeof line), 7);
      char rest[8] = {};
      // A raw read on the same handle shows where the line reader left the position: the next four
      // bytes must be the ones after the line end.
      EXPECT_EQ(DosRead(handle, rest, 4), 4);
      EXPECT_STREQ(rest, "REST") << length << (end[0] == '\n' ? " lf" : " crlf");
      DosClose(handle);
    }
  }
}

TEST(LineReader, HostileFilesAreReadWithoutHarm) {
  ScratchDrives scratch;
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(20000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string one_huge_line(300000, 'L');
  std::string no_line_ends;
  for (int i = 0; i < 5000; ++i) no_line_ends += "word ";

  for (const std::string* bytes : {&noise, &one_huge_line, &no_line_ends}) {
    int handle = FileOf(scratch, *bytes);
    Texts lines = Lines(handle, 80);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "<eof>");
    // The loop stops before the closing "<eof>". A count of 80 leaves room for 79 characters
    // besides the NUL.
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_LE(lines[i].size(), 79u);
    // Moving 0 bytes from the current position returns that position, which must be the file's
    // length: cut lines and control bytes were all consumed.
    EXPECT_EQ(DosSeek(handle, 0, 1), static_cast<LONG>(bytes->size()));
    DosClose(handle);
  }
}

TEST(LineReader, FsReadLineReportsNothingButItsFailures) {
  ScratchDrives scratch;
  ReportedErrors errors;
  scratch.MakeFile("NOTES.TXT", "only line");
  int handle = FsOpen("C:\\NOTES.TXT", 32);
  char line[40];
  // The 9 characters of "only line" come back as a success although no line end follows them, and
  // the check on the reports below shows that this call added none.
  EXPECT_EQ(FsReadLine(handle, line, sizeof line), 9);
  EXPECT_EQ(FsReadLine(handle, line, sizeof line), FERR_END_OF_FILE);
  FsClose(handle);
  // The end of the file is passed to the handler, which shows no box for it.
  EXPECT_EQ(ReportedErrors::reports(), (std::vector<FileErrorReport>{{FERR_END_OF_FILE, "C:\\NOTES.TXT"}}));
}

TEST(LineWriter, WritesTheTextAndALineEnd) {
  ScratchDrives scratch;
  int handle = DosCreate("C:\\OUT.TXT", 0);
  // The result counts the two bytes of the line end, not the text, so "[YOUR]" and "" both give 2.
  // The file then holds 6 + 2 + 0 + 2 = 10 bytes.
  EXPECT_EQ(DosWriteLine(handle, "[YOUR]"), 2);
  EXPECT_EQ(FsWriteLine(handle, ""), 2);
  DosSeek(handle, 0, 0);
  char bytes[16] = {};
  EXPECT_EQ(DosRead(handle, bytes, sizeof bytes), 10);
  EXPECT_STREQ(bytes, "[YOUR]\r\n\r\n");
  DosSeek(handle, 0, 2);
  // 70000 is more than a 16-bit count can hold, so a length cut to 16 bits would show in the file
  // size.
  const std::string long_text(70000, 'w');
  EXPECT_EQ(DosWriteLine(handle, long_text.c_str()), 2);
  EXPECT_EQ(FileSize(handle), 10 + 70000 + 2);
  DosClose(handle);
  int reader = DosOpen("C:\\OUT.TXT", 32);
  EXPECT_EQ(DosWriteLine(reader, "x"), FERR_ACCESS_DENIED);
  DosClose(reader);
}

// The child of the test below: writes one line on a disk that takes nothing, and leaves a
// mark when the writer said so.
TEST(LineWriterUnderFault, WriteLineChild) {
  // An ordinary run of the suite skips this test; it does its work only when started as the child.
  if (!fault_child::InChild()) GTEST_SKIP() << "the child of AFullDiskIsAFailureNeverAShortCount";
  const int handle = DosCreate("C:\\OUT.TXT", 0);
  ASSERT_GE(handle, 0);
  const int result = DosWriteLine(handle, "a line of text");
  const LONG size = FileSize(handle);
  DosClose(handle);
  if (result < 0) {
    // The mark is an empty file whose existence alone tells the parent that the writer returned a
    // failure.
    DosClose(DosCreate("C:\\FAILED.MRK", 0));
  } else {
    EXPECT_EQ(result, 2);  // a success wrote every byte
    // 14 characters of text and 2 of line end.
    EXPECT_EQ(size, 16);
  }
}

TEST(LineWriter, AFullDiskIsAFailureNeverAShortCount) {
  ScratchDrives scratch;
  int failures = 0;
  // The DOS layer writes with write or pwrite; whichever it uses, its first call fails.
  for (const char* fault : {"write:1", "pwrite:1"}) {
    // A mark left by the first round would be counted again in the second.
    std::filesystem::remove(scratch.c() / "FAILED.MRK");
    EXPECT_EQ(fault_child::Run("LineWriterUnderFault.WriteLineChild", fault, (scratch.c() / "OUT.TXT").string()), 0)
        << fault;
    if (std::filesystem::exists(scratch.c() / "FAILED.MRK")) ++failures;
  }
  // One of the two faults hits the call that the DOS layer uses, and the other leaves the write
  // intact. A count of 0 would mean that no fault ever reached the writer.
  EXPECT_EQ(failures, 1);
}

}  // namespace
