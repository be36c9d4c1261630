/*
 * Runs the renderer on real terminal descriptions with a temporary file as the terminal, then
 * checks the bytes written and the runs reported. The machine therefore needs terminfo entries for
 * the types named here. Tests that depend on the size set LINES and COLUMNS before opening,
 * because a file has no window size for ncurses to ask. Rendered owns the files and the renderer,
 * and NewOutput splits the output by frame.
 */
#include "platform/tui/terminal_renderer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <string>

namespace platform::tui {
namespace {

// A renderer writing to a temporary file, with what it wrote since the last look.
class Rendered {
 public:
  explicit Rendered(const char* type) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    output_ = std::tmpfile();
    input_ = std::fopen("/dev/null", "r");
    renderer_ = TerminalRenderer::Open(type, output_, input_, &error_);
  }
  ~Rendered() {
    // Closing the renderer still writes to output_, so it goes before the files are closed.
    renderer_.reset();
    std::fclose(output_);
    std::fclose(input_);
  }
  TerminalRenderer& renderer() { return *renderer_; }
  bool ok() const { return renderer_ != nullptr; }
  const std::string& error() const { return error_; }

  // Flushes first so that fstat sees all the bytes. pread leaves the file position alone, so the
  // renderer goes on appending where it stopped.
  std::string NewOutput() {
    std::fflush(output_);
    struct stat info{};
    fstat(fileno(output_), &info);
    std::string text(static_cast<size_t>(info.st_size) - seen_, '\0');
    pread(fileno(output_), text.data(), text.size(), static_cast<off_t>(seen_));
    seen_ = static_cast<size_t>(info.st_size);
    return text;
  }

 private:
  FILE* output_ = nullptr;
  FILE* input_ = nullptr;
  std::unique_ptr<TerminalRenderer> renderer_;
  size_t seen_ = 0;
  std::string error_;
};

TEST(TerminalRendererTest, RefusesTerminalsThatCannotPlaceTheCursor) {
  struct Case {
    const char* type;
    const char* reason;  // nullptr: the terminal is drawn on
  };
  const Case cases[] = {
      {"dumb", "the terminal \"dumb\" cannot place the cursor"},
      {"no-such-terminal", "ncurses does not know the terminal \"no-such-terminal\" (check TERM)"},
      {"vt100", nullptr},
      {"linux", nullptr},
  };
  for (const Case& c : cases) {
    Rendered r(c.type);
    if (c.reason == nullptr) {
      EXPECT_TRUE(r.ok()) << c.type << ": " << r.error();
    } else {
      EXPECT_FALSE(r.ok()) << c.type;
      // Looks for the reason within the message, so text around it may change.
      EXPECT_NE(r.error().find(c.reason), std::string::npos) << c.type << ": " << r.error();
    }
  }
}

TEST(TerminalRendererTest, SendsOnlyWhatChanged) {
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  Rendered r("xterm-256color");
  ASSERT_TRUE(r.ok());
  TerminalScreen screen(80, 25);
  screen.Text(0, 0, "Inbox", kBlack, kWhite);
  r.renderer().Present(screen);
  // Also consumes the first frame's bytes, so the next check sees the second frame alone.
  EXPECT_GT(r.NewOutput().size(), 80u);

  r.renderer().Present(screen);
  EXPECT_EQ(r.NewOutput(), "");
  EXPECT_TRUE(r.renderer().last_runs().empty());

  screen.At(40, 12).character = 'Q';
  r.renderer().Present(screen);
  // A run lists row, column and length, while At takes the column first.
  EXPECT_EQ(r.renderer().last_runs(), (std::vector<CellRun>{{12, 40, 1}}));
  std::string out = r.NewOutput();
  EXPECT_NE(out.find('Q'), std::string::npos);
  EXPECT_LT(out.size(), 64u) << out;

  r.renderer().Invalidate();
  r.renderer().Present(screen);
  // After Invalidate nothing counts as shown, which gives one full-width run for each of the 25
  // rows.
  EXPECT_EQ(r.renderer().last_runs().size(), 25u);
}

TEST(TerminalRendererTest, Windows1252AndLineGlyphsInUtf8) {
  setenv("LINES", "5", 1);
  setenv("COLUMNS", "20", 1);
  Rendered r("xterm-256color");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.renderer().utf8());
  TerminalScreen screen(20, 5);
  // 0x80 is the euro sign, 0xE9 an accented e, 0x93 and 0x94 curly quotes. 0x81 has no
  // Windows-1252 character and must come out as '?'.
  screen.Text(0, 1, "\x80 caf\xe9 \x93q\x94 \x81", kBlack, kWhite);
  // Three by three cells from row 2 just fit the five rows; the top edge is corner, line, corner.
  screen.Frame(0, 2, 3, 3, kBlack, kWhite);
  r.renderer().Present(screen);
  std::string out = r.NewOutput();
  EXPECT_NE(out.find("\xe2\x82\xac caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d ?"), std::string::npos);
  EXPECT_NE(out.find("\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90"), std::string::npos);  // ┌─┐
}

TEST(TerminalRendererTest, MonochromeForm) {
  struct Case {
    const char* name;
    Cell cell;
    MonochromeForm expected;
  };
  // Each expected form names only the flags that are true; the others default to false and are
  // compared as well.
  const std::vector<Case> cases = {
      {"window text", {'a', kBlack, kWhite, 0}, {}},
      {"menu text", {'a', kBlack, kLightGrey, 0}, {}},
      {"selection", {'a', kWhite, kBlue, 0}, {.reverse = true}},
      {"terminal-style text", {'a', kLightGrey, kBlack, 0}, {}},
      {"greyed item", {'a', kDarkGrey, kLightGrey, 0}, {.dim = true}},
      {"default button", {'a', kBlack, kLightGrey, kAttrBold}, {.bold = true}},
      {"explicit reverse", {'a', kBlack, kWhite, kAttrReverse}, {.reverse = true}},
      {"reverse of a highlight", {'a', kWhite, kBlue, kAttrReverse}, {}},
      {"mnemonic", {'a', kBlack, kLightGrey, kAttrUnderline}, {.underline = true}},
  };
  for (const Case& c : cases) EXPECT_EQ(MonochromeFormOf(c.cell), c.expected) << c.name;
}

TEST(TerminalRendererTest, MonochromeTerminalShowsHighlightsReversed) {
  setenv("LINES", "5", 1);
  setenv("COLUMNS", "20", 1);
  Rendered r("vt100");
  ASSERT_TRUE(r.ok());
  // Without colours, Draw takes its attributes from MonochromeFormOf, so white on blue must arrive
  // as reverse video.
  EXPECT_FALSE(r.renderer().has_colours());
  TerminalScreen screen(20, 5);
  screen.Text(0, 0, "Sel", kWhite, kBlue);
  r.renderer().Present(screen);
  std::string out = r.NewOutput();
  EXPECT_NE(out.find("\x1b[0;7m"), std::string::npos) << out;  // reverse video
}

}  // namespace
}  // namespace platform::tui
