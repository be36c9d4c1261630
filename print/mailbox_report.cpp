/*
 * Prints the mailbox list from a copy: the lines are read from the list box into strings before
 * the job opens, so lines inserted during printing cannot shift the ones still to come. Opening,
 * printing, the page break and closing follow in that order, with the same owner throughout.
 */
#include "print/mailbox_report.h"

#include <string>
#include <vector>

#include "mailbox/current_mailbox.h"
#include "mailboxui/mailbox_list.h"
#include "print/print_engine.h"
#include "shell/shell_state.h"

namespace {

constexpr size_t kPrintedColumns = 77;

// The list's lines as they stand now: mail that arrives while the job runs inserts lines.
std::vector<std::string> ListLines() {
  std::vector<std::string> lines;
  int count = ListLineCount();
  lines.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (int i = 0; i < count; ++i) {
    char line[kListLineSize] = "";
    // The length leaves out the NUL, so a text of kListLineSize characters would already overrun
    // the buffer and is skipped.
    if (SendMessage(mail_list_box, LB_GETTEXTLEN, i, 0) >= kListLineSize) continue;
    if (SendMessage(mail_list_box, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line)) < 0) continue;
    std::string text(line);
    if (text.size() > kPrintedColumns) text.resize(kPrintedColumns);
    lines.push_back(std::move(text));
  }
  return lines;
}

}  // namespace

void PrintMailboxList() {
  HWND owner = main_window;
  std::vector<std::string> lines = ListLines();
  OpenPrintJob("Mailbox list", owner);
  PrintLine(owner, (std::string("Mailbox list for ") + current_mailbox_name).c_str());
  PrintLine(owner, "");
  for (const std::string& line : lines) PrintLine(owner, line.c_str());
  NewPage(owner);
  ClosePrintJob(owner);
}
