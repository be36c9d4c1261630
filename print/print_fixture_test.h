// What the print tests share: a temporary folder with its own WIN.INI naming a PDF there, an
// owner window, and the PDF read back with poppler's tools.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless/driver.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/resources.h"
#include "platform/print/print_job.h"
#include "print/print_engine.h"
#include "resources/talvo_resources.h"
#include "shell/shell_state.h"
#include "shell/testing/recording_shell.h"

namespace print_testing {

namespace fs = std::filesystem;
namespace hl = platform::headless;

// GoogleTest runs this TearDown once, after the last test of the program, so the font caches stay
// warm between tests and are given back before exit.
class ReleaseCaches : public testing::Environment {
 public:
  void TearDown() override { platform::print::ReleasePrinterFontCaches(); }
};
// Being inline, the variable is one object however many test files include the header, so a single
// environment is registered, before main starts. GoogleTest owns the pointer and deletes it.
inline const auto* const release_caches = testing::AddGlobalTestEnvironment(new ReleaseCaches);

// Runs the command through the shell and returns its standard output. The exit status is dropped:
// a command that fails, or a pipe that cannot be opened, shows up as empty or partial text, which
// the callers must allow for.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

inline bool HavePdfTools() { return system("command -v pdftotext >/dev/null 2>&1 && command -v pdfinfo >/dev/null 2>&1") == 0; }

// Gives -1 when pdfinfo prints no page count, as for a file that does not exist, so a comparison
// with a real count fails.
inline int PageCount(const fs::path& pdf) {
  std::string info = RunCommand("pdfinfo '" + pdf.string() + "'");
  size_t at = info.find("Pages:");
  // The 6 steps over "Pages:", and atoi skips the blanks after it: "Pages:     3" gives 3.
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The text of one page, line by line, as laid out on the page.
inline std::vector<std::string> PageLines(const fs::path& pdf, int page) {
  std::string text = RunCommand("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                " '" + pdf.string() + "' -");
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // pdftotext ends each page with a form feed, which getline leaves at the front of a last line
    // of its own. Removing it makes that line empty, and the loop below drops it.
    if (!line.empty() && line.back() == '\f') line.pop_back();
    size_t end = line.find_last_not_of(' ');
    line = end == std::string::npos ? std::string() : line.substr(0, end + 1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The column of the first word `word` on a page, counted from the page's leftmost text, from
// the words' boxes (the printer's pitch is fixed).
inline int ColumnOf(const fs::path& pdf, int page, const std::string& word) {
  std::string boxes = RunCommand("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                 " '" + pdf.string() + "' -");
  struct Box {
    double x_min, x_max;
    std::string text;
  };
  std::vector<Box> words;
  // Searching again from at + 1 moves past the tag just read, so the loop ends after the last
  // word.
  for (size_t at = boxes.find("<word "); at != std::string::npos; at = boxes.find("<word ", at + 1)) {
    Box box;
    box.x_min = std::atof(boxes.c_str() + boxes.find("xMin=\"", at) + 6);
    box.x_max = std::atof(boxes.c_str() + boxes.find("xMax=\"", at) + 6);
    size_t start = boxes.find('>', at) + 1;
    box.text = boxes.substr(start, boxes.find("</word>", start) - start);
    words.push_back(box);
  }
  if (words.empty()) return -1;
  double origin = words[0].x_min;
  double cell = 0;
  // Long words give the better measure of the cell, so those under four characters are passed
  // over; the page needs at least one longer word. A 6-character word from 72 to 108 gives a cell
  // of 6, and with the origin at 72 a word starting at 102 is in column 5.
  for (const Box& box : words) {
    origin = std::min(origin, box.x_min);
    if (box.text.size() >= 4) cell = std::max(cell, (box.x_max - box.x_min) / box.text.size());
  }
  for (const Box& box : words) {
    if (box.text == word) return static_cast<int>((box.x_min - origin) / cell + 0.5);
  }
  return -1;
}

// Strips leading blanks; PageLines has already taken the trailing ones.
inline std::string Trimmed(const std::string& s) {
  size_t start = s.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : s.substr(start);
}

inline LRESULT OwnerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(window, message, wparam, lparam);
}

class PrintFixture : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name over the X's, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "talvo-engine-test-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    setenv("TALVO_WININI", (dir_ / "WIN.INI").c_str(), 1);
    recording_shell::Reset();
    hl::Install();
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    hl::SetWatchdog(20000);
    // A window class outlives the test that registers it, so later tests in the process must not
    // register it again.
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc;
      wc.lpfnWndProc = OwnerProc;
      wc.lpszClassName = "PrintOwner";
      registered = RegisterClass(&wc) != 0;
    }
    owner_ = CreateWindow("PrintOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0,
                          nullptr);
    pdf_ = dir_ / "out.pdf";
    SetDevice("Talvo PDF,PDF,FILE:" + pdf_.string());
  }
  void TearDown() override {
    // A test stopped by a failed ASSERT may leave its job open, so the job is closed while its
    // owner still exists.
    ClosePrintJob(owner_);
    DestroyWindow(owner_);
    hl::SetWatchdog(0);
    // A queue test points this at a socket in the folder removed next; left set, it would mislead
    // the tests that follow.
    unsetenv("CUPS_SERVER");
    fs::remove_all(dir_);
  }
  void SetDevice(const std::string& entry) {
    WritePrivateProfileString("windows", "device", entry.c_str(), (dir_ / "WIN.INI").c_str());
    // Must follow the write, so that the next job looks the device up again and finds the new
    // entry.
    ForgetPrinterDevice();
  }
  // Sorted because a directory is read in no set order. WIN.INI and subfolders are among the
  // names.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  fs::path pdf_;
  HWND owner_ = 0;
};

}  // namespace print_testing
