// Printing the mailbox list, headless, to a PDF: PrintMailboxList of a list of N lines next to
// its baseline in the same run, the same N lines drawn straight through a PrintJob (66 a page)
// into a PDF. `ratio` is the report's time over the baseline's; `per_line_ns` stays flat
// across sizes when the report is linear.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mailbox/current_mailbox.h"
#include "mailboxui/mailbox_list.h"
#include "platform/headless/driver.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/resources.h"
#include "platform/print/print_job.h"
#include "print/mailbox_report.h"
#include "print/print_engine.h"
#include "resources/talvo_resources.h"
#include "shell/shell_state.h"

namespace {

namespace fs = std::filesystem;
namespace hl = platform::headless;

// Makes the benchmark's own directory and WIN.INI on the first call and returns the same path
// afterwards. The device entry written there sends the report to list.pdf in that directory, so no
// real printer is involved.
const fs::path& Root() {
  static const fs::path root = [] {
    // The pattern is a modifiable string because mkdtemp overwrites the six X characters in place.
    std::string pattern = (fs::temp_directory_path() / "talvo-print-bench-XXXXXX").string();
    fs::path made = mkdtemp(pattern.data());
    setenv("TALVO_WININI", (made / "WIN.INI").c_str(), 1);
    WritePrivateProfileString("windows", "device", ("Talvo PDF,PDF,FILE:" + (made / "list.pdf").string()).c_str(),
                              (made / "WIN.INI").c_str());
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(Root(), ignored);
    });
    return made;
  }();
  return root;
}

// Builds the rows with the mailbox list's own formatter, so both jobs print text of the real
// shape. Subjects and numbers differ from row to row, and the last flag is set on every third one.
std::vector<std::string> Lines(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    char line[kListLineSize];
    FormatListLine(line, "SENDER", ("Subject of message " + std::to_string(i)).c_str(), i, MailDate{}, MailTime{}, 0,
                   0, i % 3 == 0);
    lines.emplace_back(line);
  }
  return lines;
}

// Creates the windows and resources on the first call only, then refills the list box on each
// call, since the benchmark function runs again for each size.
void SetUpList(const std::vector<std::string>& lines) {
  static bool installed = false;
  if (!installed) {
    hl::Install();
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    main_window = CreateWindow("STATIC", "Corvel Talvo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 400, 0, 0,
                               instance, nullptr);
    mail_list_box = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | LBS_MULTIPLESEL, 0, 0, 600, 300, main_window,
                                 3000, instance, nullptr);
    std::strcpy(current_mailbox_name, "SMITH");
    installed = true;
  }
  // Drops the rows of the previous run; otherwise a run of 8000 would also print the 1000 before
  // it.
  SendMessage(mail_list_box, LB_RESETCONTENT, 0, 0);
  for (const std::string& line : lines) SendMessage(mail_list_box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  // The list box ends with a one-blank row that the baseline's lines do not have.
  SendMessage(mail_list_box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(" "));
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BaselineJob(const std::vector<std::string>& lines) {
  using namespace platform::print;
  PrintJob job;
  job.Start(ChoosePrinterTarget("Talvo PDF", "FILE:" + (Root() / "baseline.pdf").string()), "Mailbox list");
  int y = 0;
  const int line_height = kPrinterMetrics.height + kPrinterMetrics.external_leading;
  for (const std::string& line : lines) {
    // Draws at most 77 characters of a row.
    job.Text(kPrinterMetrics.average_char_width, y, line.data(), static_cast<int>(std::min<size_t>(line.size(), 77)));
    y += line_height;
    if (y >= kPrinterMetrics.vertical_resolution) {
      job.NewPage();
      y = 0;
    }
  }
  job.EndJob();
}

void BM_PrintMailboxList(benchmark::State& state) {
  // Called first so that the WIN.INI setting is in place before anything looks up the printer.
  Root();
  std::vector<std::string> lines = Lines(static_cast<int>(state.range(0)));
  SetUpList(lines);
  double report = 0;
  double baseline = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    PrintMailboxList();
    auto middle = std::chrono::steady_clock::now();
    BaselineJob(lines);
    auto end = std::chrono::steady_clock::now();
    report += Seconds(middle - start);
    baseline += Seconds(end - middle);
    // Reports the mailbox list's time alone; the baseline runs inside the loop but stays out of
    // the benchmark's own figure.
    state.SetIterationTime(Seconds(middle - start));
  }
  state.counters["ratio"] = baseline > 0 ? report / baseline : 0;
  // Total seconds over all lines printed: 10 iterations of 1000 lines in 0.05 s give 5000 ns.
  state.counters["per_line_ns"] = report * 1e9 / static_cast<double>(state.iterations() * lines.size());
}
// UseManualTime is what makes the benchmark take the value given to SetIterationTime.
BENCHMARK(BM_PrintMailboxList)->Arg(1000)->Arg(8000)->Arg(32767)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  platform::print::ReleasePrinterFontCaches();
  return 0;
}
