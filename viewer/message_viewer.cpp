/*
 * Shows a stored message in a modal dialog and starts a reply or a forward from it. ViewMessage
 * reads the entry into the global viewed_record, closes the mailbox files, settles the read mark
 * and receipt, and then runs the dialog. A forward runs inside the open dialog on a copy of the
 * record, while a reply begins after the dialog has ended with kViewerReply. Both build the new
 * message in composed_record, whose earlier content is set aside first and put back afterwards.
 */
#include "names/name_table.h"
#include "viewer/message_viewer.h"

#include <cstdio>
#include <cstring>

#include "compose/outgoing_message.h"
#include "config/settings.h"
#include "dispatcher/dispatcher_link.h"
#include "edittext/edit_text_files.h"
#include "files/dos_files.h"
#include "mailbox/current_mailbox.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/message_stream.h"
#include "mailbox/message_text.h"
#include "mailbox/receipt.h"
#include "mailboxui/mailbox_list.h"
#include "platform/kernel/memory.h"
#include "shell/block_memory.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"

// Owns its blocks while a message is shown; ViewMessage puts the earlier content back on leaving.
MessageRecord viewed_record;
HGLOBAL quoted_text = 0;

namespace {

constexpr int kNoMemory = -500;
constexpr int kNoDispatcher = -11006;
constexpr int kNobodyLoggedIn = -12001;
constexpr int kReplyDisabled = -12014;
constexpr int kForwardDisabled = -12015;
// Must differ from the dialog's other end codes, 2 for OK and 1 after a finished forward, because
// ViewMessage starts a reply on this value alone.
constexpr int kViewerReply = 3;
constexpr int kRecipientsLeave = 4;
// Counted from the end because the trail may hold earlier lines: a line has 70 characters with its
// line break, and 70 - 14 = 56, the column of the mark.
constexpr size_t kUnchangedBack = 14;  // "(UNCHANGED)" starts this far before the trail's end

CompositionDialog composition_dialog = nullptr;
ForwardRecipients forward_recipients = nullptr;

BOOL DLGVIEWMESSAGE(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

void ShowMessageText(HWND dialog) {
  HGLOBAL text = BuildMessageText(&viewed_record);
  if (text == 0) {
    ReportError(dialog, kNoMemory);
    return;
  }
  // The control keeps its own copy of the text, so the block can be freed at once.
  SetDlgItemText(dialog, IDC_VIEW_TEXT, static_cast<const char*>(LockBlock(text)));
  UnlockBlock(text);
  FreeBlock(&text);
}

void InitViewer(HWND dialog) {
  ShowMessageText(dialog);
  HMENU menu = GetSystemMenu(dialog, FALSE);
  if (menu != 0) {
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, IDM_VIEW_COPY, "Copy");
    AppendMenu(menu, MF_STRING, IDM_VIEW_SAVE, "Save");
  }
  // The text is shown, scrolled and selected, never changed: the stored message stays as read.
  FilterSlot text;
  ClearFilterSlot(&text);
  text.window = GetDlgItem(dialog, IDC_VIEW_TEXT);
  text.read_only = 1;
  text.keep_selection = 1;
  RegisterFilteredWindow(&text, filter_registry);
}

void EndViewer(HWND dialog, int code) {
  // Done while the control still exists, so that the registry does not keep the handle of a
  // destroyed window.
  UnregisterFilteredWindow(GetDlgItem(dialog, IDC_VIEW_TEXT), filter_registry);
  EndDialog(dialog, code);
}

// A copy of the record with blocks of its own, so that a forward leaves the viewed record as it
// was read. The objects stay behind: a forward carries none.
bool CopyRecord(const MessageRecord* source, MessageRecord* copy) {
  *copy = *source;
  copy->objects = 0;
  copy->object_count = 0;
  // The handles to duplicate. A block field added to MessageRecord belongs here too, or the copy
  // would share it with the source.
  HGLOBAL MessageRecord::*const blocks[] = {&MessageRecord::body,        &MessageRecord::recipients,
                                            &MessageRecord::sender_text, &MessageRecord::to_list,
                                            &MessageRecord::cc_list,     &MessageRecord::bcc_list,
                                            &MessageRecord::attachments, &MessageRecord::trail};
  // The plain assignment also copied the source's handles. They are cleared before the first
  // allocation, so that ReleaseMessageRecord on a failure frees the blocks made here and not the
  // viewed message's.
  for (HGLOBAL MessageRecord::*block : blocks) copy->*block = 0;
  for (HGLOBAL MessageRecord::*block : blocks) {
    HGLOBAL original = source->*block;
    if (original == 0) continue;
    const DWORD size = GlobalSize(original);
    HGLOBAL fresh = AllocBlock(size);
    const void* from = fresh != 0 ? LockBlock(original) : nullptr;
    if (from == nullptr) {
      FreeBlock(&fresh);
      ReleaseMessageRecord(copy);
      return false;
    }
    std::memcpy(LockBlock(fresh), from, size);
    UnlockBlock(fresh);
    UnlockBlock(original);
    copy->*block = fresh;
  }
  return true;
}

void Forward(HWND dialog) {
  if (viewed_record.flags & MSGF_NO_FORWARD) {
    ReportError(dialog, kForwardDisabled);
    return;
  }
  if (forward_recipients == nullptr) return;
  MessageRecord saved;
  // From here on each way out has to restore the earlier composed record.
  SetAsideComposedRecord(&saved);
  if (!CopyRecord(&viewed_record, &composed_record)) {
    ReportError(dialog, kNoMemory);
    RestoreComposedRecord(&saved);
    return;
  }
  int result = 0;
  if (PrepareForward(&composed_record)) result = forward_recipients(dialog);
  RestoreComposedRecord(&saved);
  if (result == kRecipientsLeave) EndViewer(dialog, 1);
}

BOOL DLGVIEWMESSAGE(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitViewer(dialog);
      return TRUE;
    case WM_SYSCOMMAND:
      if (wparam == IDM_VIEW_COPY) {
        SendDlgItemMessage(dialog, IDC_VIEW_TEXT, WM_COPY, 0, 0);
        return TRUE;
      }
      if (wparam == IDM_VIEW_SAVE) {
        SaveEditText(dialog, GetDlgItem(dialog, IDC_VIEW_TEXT));
        return TRUE;
      }
      return FALSE;
    case WM_COMMAND:
      switch (wparam) {
        // IDC_VIEW_OK has the value of IDCANCEL, so Escape ends the viewer here too.
        case IDC_VIEW_OK:
          EndViewer(dialog, IDC_VIEW_OK);
          return TRUE;
        case IDC_VIEW_REPLY:
          if (viewed_record.flags & MSGF_NO_REPLY) {
            ReportError(dialog, kReplyDisabled);
          } else {
            EndViewer(dialog, kViewerReply);
          }
          return TRUE;
        case IDC_VIEW_FORWARD:
          Forward(dialog);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

bool IsLoggedIn(const char* name) { return name[0] != '\0' && NameExists(name, Logins); }

void ViewListLine(const char* mailbox_name, int line) {
  ViewMessage(main_window, mailbox_name, line, LineMessageIndex(line));
}

}  // namespace

namespace {

// Clears `new` of the entry of the main window's mailbox; on the change, its line and the
// receipt of `message`.
void MarkEntryRead(int entry_index, const MessageRecord* message) {
  if (list_mailbox == nullptr || ReopenIndexFile(list_mailbox) == nullptr) return;
  IndexRecord record{};
  // An entry that is no longer new ends here, so viewing or printing a message again sends no
  // second receipt.
  if (SelectMessage(list_mailbox, static_cast<int16_t>(entry_index)) < 0 ||
      ReadIndexRecord(list_mailbox, &record) < 0 || record.is_new != 1) {
    CloseIndexFile(list_mailbox);
    return;
  }
  record.is_new = 0;
  const bool written = WriteIndexRecord(list_mailbox, record) >= 0;
  CloseIndexFile(list_mailbox);
  // A message whose read state could not be stored stays new, and its receipt is still owed.
  if (!written) return;
  NoteMessageRead(current_mailbox_name, entry_index);
  SendReceipt(message, RECEIPT_READ);
}

}  // namespace

void MarkMessageRead(int entry_index) { MarkEntryRead(entry_index, &viewed_record); }

void MarkPrintedMessageRead(const char* mailbox_name, int entry_index, const MessageRecord* record) {
  if (std::strcmp(mailbox_name, current_mailbox_name) != 0) return;
  MarkEntryRead(entry_index, record);
}

int ViewMessage(HWND owner, const char* mailbox_name, int, int entry_index) {
  // The listed mailbox needs just its index file reopened and closed; another one gets a slot that
  // is closed entirely after the read.
  const bool other = std::strcmp(mailbox_name, current_mailbox_name) != 0;
  MailboxSlot* slot = nullptr;
  if (other) {
    slot = OpenMailbox(mailbox_name, mailbox_directory, false);
  } else if (list_mailbox != nullptr) {
    slot = ReopenIndexFile(list_mailbox);
  }
  if (slot == nullptr) return 0;
  // The plain copy carries the block handles into saved, and InitMessageRecord empties the global
  // without freeing them. Each path below must release the new content before putting saved back.
  const MessageRecord saved = viewed_record;
  InitMessageRecord(&viewed_record);
  bool damaged = false;
  int read = ReadStoredMessage(slot, static_cast<int16_t>(entry_index), &viewed_record, &damaged);
  if (other) {
    MailboxClose(slot, false);
  } else {
    CloseIndexFile(slot);
  }
  // A damaged message is not shown as if whole; it stays as it is, new, with no receipt.
  if (read == 0 && damaged) {
    ReportError(owner, MERR_FORMAT);
    read = MERR_FORMAT;
  }
  if (read < 0) {
    ReleaseMessageRecord(&viewed_record);
    viewed_record = saved;
    return read;
  }
  if (other) {
    // The index of another mailbox is not updated: its message stays new, and a certified one
    // sends a receipt at each viewing.
    SendReceipt(&viewed_record, RECEIPT_READ);
  } else {
    MarkMessageRead(entry_index);
  }
  // The reply waits until the viewer is gone, but runs before the release because it reads sender,
  // subject and text from viewed_record.
  if (DialogBox(instance, "VIEWITEM", owner, DLGVIEWMESSAGE) == kViewerReply) {
    StartComposition(owner, kComposeReply, &viewed_record);
  }
  ReleaseMessageRecord(&viewed_record);
  viewed_record = saved;
  return 0;
}

int PrepareForward(MessageRecord* record) {
  // As in PrepareReply, the old trail passes to AppendTrailLine on success and stays with the
  // caller on failure.
  HGLOBAL trail = AppendTrailLine(record->from_name, record->date, record->time, kForwardedBy, record->trail);
  if (trail == 0) {
    ReportError(main_window, kNoMemory);
    return 0;
  }
  char* text = static_cast<char*>(LockBlock(trail));
  // The trail ends in the new line: "(UNCHANGED)" goes at its column 56.
  const size_t length = strnlen(text, GlobalSize(trail));
  std::memcpy(text + length - kUnchangedBack, "(UNCHANGED)", 11);
  UnlockBlock(trail);

  const int16_t attachment_count = record->attachment_count;
  const WORD body_length = record->body_length;
  HGLOBAL attachments = record->attachments;
  HGLOBAL body = record->body;
  char subject[kSubjectSize];
  std::memcpy(subject, record->subject, sizeof subject);
  // The objects were the sender's; a forward carries none.
  HGLOBAL objects = record->objects;
  // Clearing these fields keeps ReleaseMessageRecord from freeing the blocks that go on into the
  // new message. The rest, such as the old recipient lists, goes with the record.
  record->trail = record->attachments = record->objects = record->body = 0;
  ReleaseMessageRecord(record);
  FreeBlock(&objects);
  InitMessageRecord(record);

  ApplyMessageDefaults(record);
  record->trail = trail;
  record->attachment_count = attachment_count;
  record->attachments = attachments;
  record->body = body;
  record->body_length = body_length;
  std::memcpy(record->subject, subject, sizeof subject);
  std::snprintf(record->from_name, kMailNameSize, "%.23s", current_mailbox_name);
  return 1;
}

int PrepareReply(const MessageRecord* message) {
  // Case matters: "Re: lunch" is kept, while "RE: lunch" becomes "Re: RE: lunch".
  if (std::strncmp(message->subject, "Re:", 3) == 0) {
    std::memcpy(composed_record.subject, message->subject, kSubjectSize);
  } else {
    // "Re: " and as much of the subject as the field holds.
    constexpr size_t kPrefix = 4;
    // In a 30-byte field 30 - 1 - 4 = 25 characters of the old subject fit, with one byte left for
    // the terminator.
    const size_t length = strnlen(message->subject, kSubjectSize - 1 - kPrefix);
    std::memcpy(composed_record.subject, "Re: ", kPrefix);
    std::memcpy(composed_record.subject + kPrefix, message->subject, length);
    composed_record.subject[kPrefix + length] = '\0';
  }
  composed_record.subject[kSubjectSize - 1] = '\0';

  composed_record.recipients =
      message->sender_text != 0 ? CopyTextBlock(message->sender_text) : NewTextBlock(message->from_name);
  // A failure here or below leaves composed_record half filled; StartComposition then skips the
  // dialogs and restores the earlier record.
  if (composed_record.recipients == 0) return 0;

  // Never send under a name the user does not hold.
  const char* sender = IsLoggedIn(message->to_name) ? message->to_name : current_mailbox_name;
  std::snprintf(composed_record.from_name, kMailNameSize, "%.23s", sender);

  HGLOBAL trail = 0;
  // The message keeps its own trail, so the line is added to a copy. With no trail yet, 0 is
  // passed and the result begins with the originator's line.
  if (message->trail != 0 && (trail = CopyTextBlock(message->trail)) == 0) return 0;
  HGLOBAL longer = AppendTrailLine(message->from_name, message->date, message->time, kRepliedBy, trail);
  if (longer == 0) {
    FreeBlock(&trail);
    return 0;
  }
  composed_record.trail = longer;
  quoted_text = BuildMessageText(message);
  return quoted_text != 0 ? 1 : 0;
}

int StartComposition(HWND owner, int kind, const MessageRecord* message) {
  if (dispatcher_window == 0) {
    ReportError(main_window, kNoDispatcher);
    return 1;
  }
  if (name_tables[Logins].count == 0) {
    ReportError(main_window, kNobodyLoggedIn);
    return 1;
  }
  MessageRecord saved;
  SetAsideComposedRecord(&saved);
  // Noted before a dialog takes the focus; this window owns the dialogs and gets the focus back if
  // it still exists.
  HWND focus = GetFocus();
  if (focus == 0) focus = owner;
  int state = kStateEnvelope;
  if (kind == kComposeReply && !PrepareReply(message)) {
    ReportError(main_window, kNoMemory);
    state = kStateEnd;
  }
  while (state != kStateEnd) {
    state = composition_dialog != nullptr ? composition_dialog(focus, state, kind) : kStateEnd;
  }
  FreeBlock(&quoted_text);
  // The objects' data files are deleted before the restore, because their paths are known from
  // this composed record alone.
  if (composed_record.objects != 0) {
    const auto* entries = static_cast<const ObjectEntry*>(LockBlock(composed_record.objects));
    for (int i = 0; i < composed_record.object_count; ++i) DosDelete(entries[i].data_path);
    UnlockBlock(composed_record.objects);
  }
  if (IsWindow(focus)) SetFocus(focus);
  RestoreComposedRecord(&saved);
  return 0;
}

CompositionDialog InstallCompositionDialog(CompositionDialog dialog) {
  CompositionDialog previous = composition_dialog;
  composition_dialog = dialog;
  return previous;
}

ForwardRecipients InstallForwardRecipients(ForwardRecipients recipients) {
  ForwardRecipients previous = forward_recipients;
  forward_recipients = recipients;
  return previous;
}

void InstallListViewer() { InstallMessageViewer(ViewListLine); }
