/*
 * Prints the messages selected in the mailbox list as one job. The selection is turned into entry
 * indexes and the mailbox name copied before the job opens, so neither depends on what the list
 * does later. Each message is then read, passed to the installed marker and printed, with the
 * index file open only for the read.
 */
#include "print/selected_messages.h"

#include <string>
#include <vector>

#include "mailbox/current_mailbox.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/message_record.h"
#include "mailbox/message_stream.h"
#include "mailboxui/mailbox_list.h"
#include "print/message_report.h"
#include "print/print_engine.h"
#include "shell/shell_state.h"

namespace {

PrintedMessageMarker printed_marker = nullptr;

// The entry indexes of the selected lines as they stand now: mail that arrives while the job
// runs inserts lines above them.
std::vector<int> SelectedEntries() {
  std::vector<int> entries;
  int count = ListLineCount();
  for (int line = 0; line < count; ++line) {
    if (SendMessage(mail_list_box, LB_GETSEL, line, 0) > 0) entries.push_back(LineMessageIndex(line));
  }
  return entries;
}

}  // namespace

// Returns the marker it replaces, so a caller can put it back; null turns marking off.
PrintedMessageMarker InstallPrintedMessageMarker(PrintedMessageMarker marker) {
  PrintedMessageMarker old = printed_marker;
  printed_marker = marker;
  return old;
}

void PrintSelectedMessages() {
  HWND owner = main_window;
  std::vector<int> entries = SelectedEntries();
  std::string mailbox_name = current_mailbox_name;
  OpenPrintJob("Mail Items", owner);
  for (int entry : entries) {
    // The mailbox may be gone by a later turn; the remaining entries are then dropped, but the job
    // is still closed.
    if (list_mailbox == nullptr) break;
    MessageRecord record;
    InitMessageRecord(&record);
    // Starts as a failure, so an index file that cannot be reopened skips the message just as a
    // failed read does.
    int read = -1;
    if (ReopenIndexFile(list_mailbox) != nullptr) {
      read = ReadStoredMessage(list_mailbox, static_cast<int16_t>(entry), &record);
      CloseIndexFile(list_mailbox);
    }
    if (read >= 0) {
      if (printed_marker != nullptr) printed_marker(mailbox_name.c_str(), entry, &record);
      PrintOneMessage(owner, &record);
    }
    ReleaseMessageRecord(&record);
  }
  ClosePrintJob(owner);
}
