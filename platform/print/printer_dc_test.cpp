/*
 * Drives the printer context through its public calls and checks what is left on disk. Each test
 * gets a fresh temporary directory, with a FILE: port that names out.pdf inside it. Besides the
 * return values, the tests count directory entries, so a stray file left by a finished or dropped
 * job shows up. One test uses a print queue instead and points CUPS at a socket that does not
 * exist.
 */
#include "platform/print/printer_dc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/print/print_job.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::print;

class PrinterDc : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "talvo-printer-dc-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer.
    dir_ = mkdtemp(pattern.data());
    pdf_ = dir_ / "out.pdf";
    port_ = "FILE:" + pdf_.string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  size_t EntryCount() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_, pdf_;
  std::string port_;
};

TEST_F(PrinterDc, MeasuresAsALinePrinterOf66LinesOf20Pixels) {
  HDC dc = CreateDC("PDF", "Talvo PDF", port_.c_str(), nullptr);
  ASSERT_NE(dc, 0);
  TEXTMETRIC m;
  ASSERT_TRUE(GetTextMetrics(dc, &m));
  EXPECT_EQ(m.tmHeight, kPrinterMetrics.height);
  EXPECT_EQ(m.tmExternalLeading, kPrinterMetrics.external_leading);
  EXPECT_EQ(m.tmAveCharWidth, kPrinterMetrics.average_char_width);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 1320);
  // 1320 pixels divided by 20 per line, height plus external leading, gives 66 lines.
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES) / (m.tmHeight + m.tmExternalLeading), 66);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 960);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 120);
  EXPECT_TRUE(DeleteDC(dc));
  // The first call removed the handle from the map, so the second finds nothing to delete.
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_FALSE(GetTextMetrics(dc, &m));
}

TEST_F(PrinterDc, TargetsThatCannotWorkGiveNoContext) {
  for (const char* port : {"FILE:", "file:"}) EXPECT_EQ(CreateDC("PDF", "Talvo PDF", port, nullptr), 0) << port;
  // An empty device name with a port other than FILE: leaves no queue to send to.
  EXPECT_EQ(CreateDC("HPPCL", "", "LPT1:", nullptr), 0);
  EXPECT_EQ(CreateDC(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(CreateDC("PDF", "P", "FILE:Q:\\NOWHERE\\X.PDF", nullptr), 0) << "an unmapped drive";
}

TEST_F(PrinterDc, TheEscapesMakeADocument) {
  HDC dc = CreateDC("PDF", "Talvo PDF", port_.c_str(), nullptr);
  ASSERT_GT(Escape(dc, STARTDOC, 5, "Title", nullptr), 0);
  EXPECT_TRUE(TextOut(dc, 12, 0, "Hello", 5));
  EXPECT_GT(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 0);
  EXPECT_GT(Escape(dc, ENDDOC, 0, nullptr, nullptr), 0);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(fs::exists(pdf_));
  // The PDF is the only entry, so the job left no working file beside it.
  EXPECT_EQ(EntryCount(), 1u);
}

int abort_calls = 0;
// The first call counts to 1 and answers TRUE, the second counts to 2 and answers FALSE. The count
// is global because an ABORTPROC carries no state, so a test must reset it before use.
BOOL StopAtSecondCall(HDC, int) { return ++abort_calls < 2 ? TRUE : FALSE; }

// Each failure is a negative 16-bit value with bit 0x4000 set: nobody has told the user yet.
TEST_F(PrinterDc, FailuresAreNegativeAndNotYetReported) {
  struct Case {
    const char* what;
    int result;
    int expected;
  };
  // Each escape runs as its case is added, so the order of these lines is the order the job sees.
  std::vector<Case> cases;
  cases.push_back({"an unknown context", Escape(0x7777, NEWFRAME, 0, nullptr, nullptr), SP_ERROR});
  HDC dc = CreateDC("PDF", "Talvo PDF", port_.c_str(), nullptr);
  cases.push_back({"NEWFRAME before STARTDOC", Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_ERROR});
  abort_calls = 0;
  Escape(dc, SETABORTPROC, 0, reinterpret_cast<const void*>(&StopAtSecondCall), nullptr);
  Escape(dc, STARTDOC, 4, "Stop", nullptr);
  cases.push_back({"the first page", Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1});
  // The procedure's second call comes here, which also shows that STARTDOC did not ask it: the
  // first NEWFRAME used up the one TRUE.
  cases.push_back({"the abort procedure says stop", Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_APPABORT});
  cases.push_back({"NEWFRAME after the abort", Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_USERABORT});
  cases.push_back({"ENDDOC after the abort", Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_USERABORT});
  DeleteDC(dc);
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, c.expected) << c.what;
    if (c.result < 0) {
      // In two's complement the bit is set for -1 down to -16384; a value such as -16385 would
      // fail here.
      EXPECT_NE(c.result & SP_NOTREPORTED, 0) << c.what;
      EXPECT_GE(c.result, -32768) << c.what;
    }
  }
  EXPECT_FALSE(fs::exists(pdf_));
  EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(PrinterDc, DeletingAnUnfinishedJobDropsIt) {
  { std::ofstream(pdf_) << "old"; }
  HDC dc = CreateDC("PDF", "Talvo PDF", port_.c_str(), nullptr);
  Escape(dc, STARTDOC, 4, "Drop", nullptr);
  TextOut(dc, 0, 0, "gone", 4);
  Escape(dc, NEWFRAME, 0, nullptr, nullptr);
  EXPECT_TRUE(DeleteDC(dc));
  std::ifstream in(pdf_);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  // The file that was there before the job keeps its content, so nothing may be written to the
  // target path until the job ends.
  EXPECT_EQ(content, "old");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(PrinterDc, ALostQueueJobTellsWhy) {
  setenv("CUPS_SERVER", (dir_ / "no-cupsd.sock").c_str(), 1);
  HDC dc = CreateDC("", "No Such Queue", "LPT1:", nullptr);
  // The context is created even though no server answers: CreateDC checks only that a queue is
  // named.
  ASSERT_NE(dc, 0);
  Escape(dc, STARTDOC, 4, "Lost", nullptr);
  TextOut(dc, 0, 0, "x", 1);
  // SP_ERROR rather than SP_USERABORT means the job was still running when ENDDOC was called.
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR);
  // The text is read before DeleteDC, since it is stored in the device and goes with it.
  EXPECT_FALSE(PrinterError(dc).empty());
  DeleteDC(dc);
  unsetenv("CUPS_SERVER");
}

}  // namespace
