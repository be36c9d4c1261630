#include "mailboxui/delete_messages.h"

#include <cstring>

#include "config/settings.h"
#include "files/file_errors.h"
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

// Gives the entry's index record when the line still shows it; false when the entry is gone
// or holds another message. `*already_deleted` tells of an entry another client deleted.
bool ReadShownEntry(int line, int entry_index, IndexRecord* record, bool* already_deleted) {
  IndexHeader header{};
  IndexEntry entry{};
  if (ReadIndexHeader(list_mailbox, &header) < 0 || static_cast<DWORD>(entry_index) >= header.count ||
      ReadIndexEntry(list_mailbox, static_cast<DWORD>(entry_index), &entry) < 0 ||
      !LineShows(line, entry.record)) {
    return false;
  }
  *record = entry.record;
  *already_deleted = entry.deleted != 0;
  return true;
}

bool IsFileGone(int code) { return code == FERR_NOT_FOUND || code == FERR_PATH_NOT_FOUND; }

// Installed while a message file already reported gone is deleted: its absence is not shown a
// second time; every other failure goes to the handler it stands in front of.
int ReportAllButGone(int code, WORD key) {
  if (IsFileGone(code)) return code;
  RemoveFileErrorHandler();
  const int result = RunFileErrorHandler(code, key);
  InstallFileErrorHandler(ReportAllButGone);
  return result;
}

// Sends the deleted-unread receipt; true when the read showed the message file to be gone
// (reported with its name).
bool SendDeletedReceipt(int16_t entry_index, const IndexRecord& record) {
  MessageRecord message;
  InitMessageRecord(&message);
  const int read = ReadStoredMessage(list_mailbox, entry_index, &message);
  if (read < 0) {
    // Not read (its password not given, its file gone): the sender is told all the same, of
    // what the index record says.
    message.flags = record.flags;
    if (message.from_name[0] == '\0') {
      std::memcpy(message.from_name, record.from_name, sizeof message.from_name);
      std::memcpy(message.subject, record.subject, sizeof message.subject);
      message.date = record.date;
      message.time = record.time;
    }
  }
  CloseMessageFile(list_mailbox);
  // A receipt to one's own mailbox is stored straight into it: the index must be free then.
  CloseIndexFile(list_mailbox);
  SendReceipt(&message, 0);
  ReleaseMessageRecord(&message);
  return IsFileGone(read);
}

// Deletes the entry; a file already reported gone is not reported again.
void DeleteEntry(int16_t entry_index, bool file_reported) {
  const bool quiet = file_reported && InstallFileErrorHandler(ReportAllButGone) >= 0;
  DeleteMessage(list_mailbox, entry_index);
  if (quiet) RemoveFileErrorHandler();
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
      bool already_deleted = false;
      if (ReopenIndexFile(list_mailbox) == nullptr) break;
      if (!ReadShownEntry(line, entry_index, &record, &already_deleted)) {
        stale = true;  // left for the refill, which shows what the mailbox holds now
        ++line;
        continue;
      }
      bool file_reported = false;
      if (!already_deleted && record.is_new && (record.flags & MSGF_CERTIFIED)) {
        file_reported = SendDeletedReceipt(static_cast<int16_t>(entry_index), record);
        if (ReopenIndexFile(list_mailbox) == nullptr) break;
        line = LineOfEntry(entry_index);  // the receipt may have put a line at the top
        if (line < 0) break;
      }
      DeleteEntry(static_cast<int16_t>(entry_index), file_reported);
      if (!removed) SetListRedraw(false);
      removed = true;
      SendMessage(mail_list_box, LB_DELETESTRING, line, 0);
    }
    if (removed) {
      // Redraw on, then the layout: a list that shrinks is moved, and the move repaints the
      // main window and then the list over it.
      SetListRedraw(true);
      LayoutMailboxList();
    }
    SetCursor(cursor);
  }
  CloseIndexFile(list_mailbox);
  if (stale) FillMailboxList();
  RefreshMailboxMenu();
}
