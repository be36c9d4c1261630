/*
 * Runs print jobs end to end, writing real PDFs to scratch directories and reading them back with
 * the poppler tools. Each job test has a TempDir of its own, so a listing shows whether a
 * temporary file was left behind. Queue jobs meet only servers that give no answer: a socket path
 * that does not exist and SilentServer. Where pdftotext is missing, the checks of text and
 * position are skipped, while page counts fall back to searching the PDF's bytes. The last two
 * tests cover the choice of target and the Windows-1252 conversion.
 */
#include "platform/print/print_job.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/kernel/cp1252.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::print;
using platform::Windows1252ToUtf8;

// GoogleTest calls TearDown after the last test, when no PrintJob is left to use the caches.
class ReleaseCaches : public testing::Environment {
 public:
  void TearDown() override { ReleasePrinterFontCaches(); }
};
// The initializer of this global registers the environment before the tests run; GoogleTest owns
// the object and deletes it.
const auto* const release_caches = testing::AddGlobalTestEnvironment(new ReleaseCaches);

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "talvo-print-test-XXXXXX").string();
    // mkdtemp returns a pointer into `pattern`, which path_ copies before the string goes away.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // The order is whatever the directory gives, so comparing the whole list is reliable only with a
  // single entry.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  fs::path path_;
};

// Collects standard output only; a command that cannot be started gives an empty string.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

bool HaveTool(const char* name) { return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// The number after `label` in `text`, or -1.
double NumberAfter(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  at += label.size();
  while (at < text.size() && text[at] == ' ') ++at;
  // Stops at the first character that is neither a digit nor a dot. A minus sign is not accepted,
  // so a negative number also gives -1.
  size_t end = text.find_first_not_of("0123456789.", at);
  std::string number = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  return number.empty() ? -1 : std::stod(number);
}

int PageCount(const fs::path& pdf) {
  if (HaveTool("pdfinfo")) return static_cast<int>(NumberAfter(RunCommand("pdfinfo '" + pdf.string() + "'"), "Pages:"));
  // Without poppler: count the page objects (the page tree is "/Type /Pages").
  std::ifstream in(pdf, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  int pages = 0;
  for (size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1)) {
    // The search text is 11 characters long, so at + 11 is the character right after it; an "s"
    // there marks the page tree.
    if (at + 11 < text.size() && text[at + 11] != 's') ++pages;
  }
  return pages;
}

std::string PageText(const fs::path& pdf, int page) {
  // The same number as first and last page limits the text to that page, and the closing dash
  // sends it to standard output.
  return RunCommand("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf.string() +
             "' -");
}

int Line(int n) { return n * (kPrinterMetrics.height + kPrinterMetrics.external_leading); }

TEST(PrintJob, AThreePageJobToAFileGivesThreePdfPagesWithTheirText) {
  TempDir dir;
  fs::path pdf = dir.path() / "out.pdf";
  PrintJob job;
  ASSERT_EQ(job.Start(ChoosePrinterTarget("PDF", "FILE:" + pdf.string()), "Mail Items"), 1) << job.error();
  const int cell = kPrinterMetrics.average_char_width;
  // The literal is split after \x80 because a hex escape takes every hex digit that follows, and
  // the 5 would become part of it.
  const std::string accented = "Caf\xE9 \x80" "5 \x93quoted\x94 na\xEFve";
  for (int page = 1; page <= 3; ++page) {
    std::string heading = "Mail Message " + std::to_string(page);
    ASSERT_EQ(job.Text(cell, 0, heading.data(), static_cast<int>(heading.size())), 1);
    ASSERT_EQ(job.Text(cell, Line(65), accented.data(), static_cast<int>(accented.size())), 1);  // the last line
    ASSERT_EQ(job.NewPage(), 1);
  }
  // Nothing was drawn since the third NewPage, so EndJob adds no fourth page.
  ASSERT_EQ(job.EndJob(), 1) << job.error();
  EXPECT_EQ(job.pages(), 3);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.pdf"});  // no temporary file left
  EXPECT_EQ(PageCount(pdf), 3);

  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  for (int page = 1; page <= 3; ++page) {
    std::string text = PageText(pdf, page);
    EXPECT_NE(text.find("Mail Message " + std::to_string(page)), std::string::npos) << text;
    EXPECT_NE(text.find("Café €5 “quoted” naïve"), std::string::npos) << text;
  }
}

TEST(PrintJob, TextLandsOnItsCellsAndAnOpenPageGoesOutAtTheEnd) {
  TempDir dir;
  fs::path pdf = dir.path() / "grid.pdf";
  PrintJob job;
  ASSERT_EQ(job.Start(ChoosePrinterTarget("PDF", "file:" + pdf.string()), "Names List"), 1);
  const int cell = kPrinterMetrics.average_char_width;
  // Two runs on one line, the second starting at column 30 as the names list's routes do.
  job.Text(cell, Line(2), "     ALICE", 10);
  // ALICE starts at cell 1 + 5 = 6 after its blanks, and this run at cell 31, which makes the 25
  // columns measured below.
  job.Text(cell * 31, Line(2), "OFFICE2", 7);
  // The tab takes one cell like any other character, so the words come out one blank apart.
  job.Text(cell, Line(3), "tab\there", 8);
  ASSERT_EQ(job.EndJob(), 1);  // no NewPage: the page with text still comes out
  EXPECT_EQ(PageCount(pdf), 1);

  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  std::string text = PageText(pdf, 1);
  EXPECT_NE(text.find("tab here"), std::string::npos) << text;
  // Where the words start, in points: 25 columns of 12 pixels apart, scaled as the page is.
  std::string boxes = RunCommand("pdftotext -bbox '" + pdf.string() + "' -");
  // Finds the word, then searches backwards for the start of its own tag, so that xMin is not
  // taken from a neighbour. A missing word gives -1.
  auto word_x = [&](const std::string& word) {
    size_t at = boxes.find(">" + word + "<");
    if (at == std::string::npos) return -1.0;
    return NumberAfter(boxes.substr(boxes.rfind("<word", at)), "xMin=\"");
  };
  double alice = word_x("ALICE");
  double office = word_x("OFFICE2");
  ASSERT_GT(alice, 0) << boxes;
  ASSERT_GT(office, 0) << boxes;
  // The height is the tighter fit: 756 / 1320 is about 0.573 points a pixel, so 25 cells of 12
  // pixels span about 171.8 points.
  const double page_scale = (792.0 - 36) / kPrinterMetrics.vertical_resolution;
  EXPECT_NEAR(office - alice, 25 * cell * page_scale, 1.0) << boxes;
}

TEST(PrintJob, PagesGoToTheFileAsTheyEndNotAllAtTheEnd) {
  TempDir dir;
  PrintJob job;
  ASSERT_EQ(job.Start(ChoosePrinterTarget("PDF", "FILE:" + (dir.path() / "long.pdf").string()), "Mail Items"), 1);
  // The directory holds one file while the job runs, the growing temporary one, so the first entry
  // is the one to measure.
  auto spooled = [&] {
    for (const auto& entry : fs::directory_iterator(dir.path())) return fs::file_size(entry.path());
    return uintmax_t{0};
  };
  uintmax_t before = spooled();
  const std::string line(80, 'w');
  for (int page = 0; page < 20; ++page) {
    for (int n = 0; n < 66; ++n) job.Text(0, Line(n), line.data(), static_cast<int>(line.size()));
    ASSERT_EQ(job.NewPage(), 1);
    uintmax_t now = spooled();
    // Holds because NewPage flushes the file; bytes left in the stdio buffer would not show in its
    // size.
    EXPECT_GT(now, before) << "page " << page << " stayed in memory";
    before = now;
  }
  ASSERT_EQ(job.EndJob(), 1);
}

TEST(PrintJob, AbortLeavesAnEarlierFileAloneAndNoTemporaryFile) {
  TempDir dir;
  fs::path pdf = dir.path() / "keep.pdf";
  // The unnamed stream closes at the end of this statement, so the text is in the file before a
  // job starts.
  std::ofstream(pdf) << "earlier";
  {
    PrintJob job;
    ASSERT_EQ(job.Start(ChoosePrinterTarget("PDF", "FILE:" + pdf.string()), "Mailbox list"), 1);
    job.Text(0, 0, "gone", 4);
    job.NewPage();
    job.Abort();
    EXPECT_EQ(job.Text(0, 0, "x", 1), SP_ERROR);
    EXPECT_EQ(job.EndJob(), SP_ERROR);
  }
  {
    PrintJob job;  // cancelled through the abort callback at a new page
    int asked = 0;
    // The first page asks with 1 < 2 and goes on; the second asks with 2 < 2 and aborts.
    job.SetAbortCallback([&] { return ++asked < 2; });
    ASSERT_EQ(job.Start(ChoosePrinterTarget("PDF", "FILE:" + pdf.string()), "Mail Items"), 1);
    EXPECT_EQ(job.NewPage(), 1);
    EXPECT_EQ(job.NewPage(), SP_APPABORT);
    EXPECT_FALSE(job.running());
  }
  {
    PrintJob job;  // destroyed while running
    ASSERT_EQ(job.Start(ChoosePrinterTarget("PDF", "FILE:" + pdf.string()), "Mail Items"), 1);
    job.Text(0, 0, "gone", 4);
  }
  // Only the rename in EndJob touches the target, and none of the three jobs got that far.
  std::ifstream in(pdf);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "earlier");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.pdf"});
}

TEST(PrintJob, TargetsThatCannotWorkFailWithAValue) {
  TempDir dir;
  PrintJob job;
  EXPECT_EQ(job.Text(0, 0, "no job", 6), SP_ERROR);
  // A failed Start leaves the job idle, so the same object can try the next target.
  EXPECT_EQ(job.Start(ChoosePrinterTarget("", "LPT1:"), "x"), SP_ERROR);
  EXPECT_EQ(job.Start(ChoosePrinterTarget("PDF", "FILE:"), "x"), SP_ERROR);
  // The temporary file is made beside the target, so a missing directory shows in Start already
  // and not at the end of the job.
  EXPECT_EQ(job.Start(ChoosePrinterTarget("PDF", "FILE:" + (dir.path() / "no/such/dir.pdf").string()), "x"),
            SP_ERROR);
  EXPECT_NE(job.error().find("no/such/dir.pdf"), std::string::npos) << job.error();
}

// A print server that takes connections and never answers.
class SilentServer {
 public:
  // The zeroed address asks for port 0, so the system picks a free one and getsockname reads it
  // back. Connections complete in the listen queue although nothing accepts them, which leaves the
  // client waiting for an answer.
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST(PrintJob, AQueueWithoutAReachablePrintServerIsAnErrorNotAHang) {
  TempDir dir;
  const std::string missing_socket = (dir.path() / "no-cups.sock").string();
  SilentServer silent;
  // The first server fails at the connection; the second accepts it, and the wait for its answer
  // has to time out.
  const std::string servers[] = {missing_socket, "127.0.0.1:" + std::to_string(silent.port())};
  for (const auto& server : servers) {
    SCOPED_TRACE(server);
    // Set inside the loop, as each job reads them afresh: TMPDIR in Start and CUPS_SERVER when
    // EndJob submits.
    setenv("CUPS_SERVER", server.c_str(), 1);
    setenv("TMPDIR", dir.path().c_str(), 1);
    PrinterTarget target = ChoosePrinterTarget("NO_SUCH_QUEUE", "LPT1:");
    target.timeout_ms = 300;
    PrintJob job;
    // Start succeeds even so, because the print server is first contacted in EndJob.
    ASSERT_EQ(job.Start(target, "Mail Items"), 1) << job.error();
    job.Text(0, 0, "lost", 4);
    EXPECT_EQ(job.EndJob(), SP_ERROR);
    EXPECT_FALSE(job.error().empty());
    EXPECT_FALSE(job.running());
    // A failed submission must delete its spooled file too.
    for (const auto& name : dir.Entries()) EXPECT_EQ(name.find("talvo-print"), std::string::npos) << name;
  }
  unsetenv("CUPS_SERVER");
  unsetenv("TMPDIR");
}

TEST(PrinterTarget, ThePortChoosesAFileOrTheDeviceNamesAQueue) {
  const struct {
    const char* device;
    const char* port;
    PrinterTarget::Kind kind;
    const char* where;
  } cases[] = {
      {"PDF", "FILE:/tmp/out.pdf", PrinterTarget::Kind::file, "/tmp/out.pdf"},
      {"PDF", "file:out.pdf", PrinterTarget::Kind::file, "out.pdf"},
      {"PDF", "FILE:", PrinterTarget::Kind::invalid, ""},
      {"HP LaserJet", "LPT1:", PrinterTarget::Kind::queue, "HP LaserJet"},
      {"Office", "", PrinterTarget::Kind::queue, "Office"},
      {"", "COM1:", PrinterTarget::Kind::invalid, ""},
  };
  for (const auto& c : cases) {
    PrinterTarget target = ChoosePrinterTarget(c.device, c.port);
    EXPECT_EQ(target.kind, c.kind) << c.device << "," << c.port;
    // An invalid target is compared by its queue, which must be empty even where the device has a
    // name.
    EXPECT_EQ(target.kind == PrinterTarget::Kind::file ? target.path : target.queue, c.where);
  }
}

TEST(Windows1252, HighBytesBecomeTheirCharacters) {
  EXPECT_EQ(Windows1252ToUtf8("plain ASCII\r\n"), "plain ASCII\r\n");
  EXPECT_EQ(Windows1252ToUtf8("\x80\x8A\x99\x9F"), "€Š™Ÿ");
  // From 0xA0 up, a Windows-1252 byte equals its Unicode code point.
  EXPECT_EQ(Windows1252ToUtf8("\xA0\xC4\xFF"), "\u00A0Äÿ");
  // These five bytes have no character in Windows-1252, and each becomes one replacement
  // character.
  EXPECT_EQ(Windows1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
  // The explicit length carries the text past the NUL, where a plain literal would end.
  EXPECT_EQ(Windows1252ToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
