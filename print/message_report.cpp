/*
 * Turns message records into print lines in two ways. A stored message is printed into a job its
 * caller has already opened, while the print dialog opens and closes a job of its own. For the
 * dialog, control runs from RunPrintDialog, which fills the print copy, through the dialog
 * procedure to the printing of the marked sections. Texts and attachments live in global memory
 * blocks, which are locked while they are read.
 */
#include "print/message_report.h"

#include <cstring>
#include <string>

#include "compose/outgoing_message.h"
#include "mailbox/message_text.h"
#include "platform/kernel/memory.h"
#include "print/print_engine.h"
#include "shell/shell_state.h"

MessageRecord print_copy;

namespace {

constexpr int kHeaderBox = 3100;
constexpr int kMessageBox = 3110;
constexpr int kAttachmentsBox = 3120;

// The text of a block up to its NUL or its end.
std::string TextOf(HGLOBAL block) {
  if (block == 0) return std::string();
  const char* text = static_cast<const char*>(GlobalLock(block));
  if (text == nullptr) return std::string();
  // The scan stops at the block's size as well as at a NUL, so a block without a terminator is not
  // read past its end.
  size_t size = GlobalSize(block);
  size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  // Copied while the block is locked, since the pointer need not hold after the unlock.
  std::string result(text, length);
  GlobalUnlock(block);
  return result;
}

void PrintAttachments(HWND owner, const MessageRecord& record) {
  if (record.attachments == 0) return;
  const auto* entries = static_cast<const AttachmentEntry*>(GlobalLock(record.attachments));
  if (entries == nullptr) return;
  // The record's count is held to the whole entries that fit in the block: a count of 5 with room
  // for 2 prints 2.
  size_t room = GlobalSize(record.attachments) / sizeof(AttachmentEntry);
  for (size_t i = 0; i < static_cast<size_t>(record.attachment_count) && i < room; ++i) {
    const AttachmentEntry& entry = entries[i];
    std::string where = entry.stored ? std::string(entry.in_mailbox.mailbox_name, strnlen(entry.in_mailbox.mailbox_name, kMailNameSize))
                                     : std::string(entry.path, strnlen(entry.path, kPathSize));
    PrintLine(owner, ("     " + where).c_str());
  }
  GlobalUnlock(record.attachments);
}

void PrintComposed(HWND dialog) {
  bool header = IsDlgButtonChecked(dialog, kHeaderBox) != 0;
  bool message = IsDlgButtonChecked(dialog, kMessageBox) != 0;
  bool attachments = IsDlgButtonChecked(dialog, kAttachmentsBox) != 0;
  if (!header && !message && !attachments) return;
  OpenPrintJob("Transmit Mail", dialog);
  if (header) {
    PrintLine(dialog, "Header");
    PrintLine(dialog, (std::string("     From:    ") + print_copy.from_name).c_str());
    PrintLine(dialog, (std::string("     Subject: ") + print_copy.subject).c_str());
  }
  if (message) {
    // A blank line goes between sections, so it depends on an earlier one having been printed.
    if (header) PrintLine(dialog, "");
    PrintLine(dialog, "Transmit Message");
    PrintWrapped(dialog, TextOf(print_copy.body).c_str(), 5, 75);
  }
  if (attachments && print_copy.attachment_count > 0) {
    if (header || message) PrintLine(dialog, "");
    PrintLine(dialog, "Paper Clip Files");
    PrintAttachments(dialog, print_copy);
  }
  ClosePrintJob(dialog);
}

}  // namespace

void PrintOneMessage(HWND owner, const MessageRecord* message) {
  HGLOBAL text = BuildMessageText(message);
  if (text == 0) return;
  PrintLine(owner, "Mail Message");
  PrintLine(owner, "");
  PrintWrapped(owner, TextOf(text).c_str(), 5, 75);
  // The built text belongs to this function and is freed here; the message keeps its own blocks.
  GlobalFree(text);
  NewPage(owner);
}

BOOL PRINTDIALOGDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      // Printing comes before EndDialog because it reads the check boxes and uses the dialog as
      // the job's owner.
      if (wparam == IDOK) PrintComposed(dialog);
      if (wparam == IDOK || wparam == IDCANCEL) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

int RunPrintDialog(HWND owner) {
  // Taken before the dialog runs, since its Ok handler prints from this copy. The block handles
  // are copied, not the blocks, so the composed record must keep them until the dialog ends.
  print_copy = composed_record;
  return DialogBox(instance, "PRINTDIALOG", owner, PRINTDIALOGDLG);
}
