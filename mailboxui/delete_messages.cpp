#include "mailboxui/delete_messages.h"

#include <cstring>

#include "config/settings.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/message_stream.h"
#include "mailbox/receipt.h"
#include "mailboxui/mailbox_list.h"
#include "shell/errors.h"
#include "shell/shell_state.h"

namespace {

constexpr int kAskDelete = -11027;

// The line that shows entry `entry_index`, -1 when none does.
int LineOfEntry(int entry_index) {
  const int lines = ListLineCount();
  for (int line = 0; line < lines; ++line) {
    if (LineMessageIndex(line) == entry_index) return line;
  }
  return -1;
}

// Whether the line still shows the entry's record: another client may have compacted the
// index since the fill, and the entry then holds another message.
bool LineShows(int line, const IndexRecord& record) {
  char shown[kListLineSize];
  if (SendMessage(mail_list_box, LB_GETTEXTLEN, line, 0) >= kListLineSize) return false;
  if (SendMessage(mail_list_box, LB_GETTEXT, line, reinterpret_cast<LPARAM>(shown)) < 0) return false;
  char expected[kListLineSize];
  FormatListLine(expected, record.from_name, record.subject, LineMessageIndex(line), record.date, record.time,
                 record.flags, record.index_flags, record.is_new);
  // The read mark may differ (the viewer's list keeps it); the rest must be the same.
  shown[kListNewColumn] = expected[kListNewColumn] = ' ';
  return std::strcmp(shown, expected) == 0;
}

void SendDeletedReceipt(int16_t entry_index) {
  MessageRecord message;
  InitMessageRecord(&message);
  ReadStoredMessage(list_mailbox, entry_index, &message);
  // A receipt to one's own mailbox is stored straight into it: the index must be free then.
  CloseIndexFile(list_mailbox);
  SendReceipt(&message, 0);
  ReleaseMessageRecord(&message);
}

}  // namespace

void DeleteSelectedMessages() {
  int answer = 1;
  if (warn_delete) {
    HoldBoxOwner();
    answer = ReportError(main_window, kAskDelete);
    ReleaseBoxOwner();
  }
  if (list_mailbox == nullptr || ReopenIndexFile(list_mailbox) == nullptr) return;
  bool removed = false;
  bool stale = false;
  if (answer == 1) {
    HCURSOR cursor = SetCursor(LoadCursor(0, IDC_WAIT));
    for (int line = 0; line < ListLineCount();) {
      if (SendMessage(mail_list_box, LB_GETSEL, line, 0) <= 0) {
        ++line;
        continue;
      }
      const int entry_index = LineMessageIndex(line);
      IndexRecord record{};
      if (ReopenIndexFile(list_mailbox) == nullptr) break;
      if (SelectMessage(list_mailbox, static_cast<int16_t>(entry_index)) < 0 ||
          ReadIndexRecord(list_mailbox, &record) < 0 || !LineShows(line, record)) {
        CloseMessageFile(list_mailbox);
        stale = true;
        break;
      }
      CloseMessageFile(list_mailbox);
      if (record.is_new && (record.flags & MSGF_CERTIFIED)) {
        SendDeletedReceipt(static_cast<int16_t>(entry_index));
        if (ReopenIndexFile(list_mailbox) == nullptr) break;
        line = LineOfEntry(entry_index);  // the receipt may have put a line at the top
        if (line < 0) break;
      }
      DeleteMessage(list_mailbox, static_cast<int16_t>(entry_index));
      if (!removed) SetListRedraw(false);
      removed = true;
      SendMessage(mail_list_box, LB_DELETESTRING, line, 0);
    }
    if (removed) {
      LayoutMailboxList();
      SetListRedraw(true);
    }
    SetCursor(cursor);
  }
  CloseIndexFile(list_mailbox);
  if (stale) FillMailboxList();
  RefreshMailboxMenu();
}
