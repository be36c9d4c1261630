/*
 * Supplies the composition code with its dialogs through installed functions. The composition loop
 * passes a state to RunCompositionState, and the value each dialog returns is the next state; an
 * unknown state ends the composition. Delivery reports a kept copy to ListKeptCopy, which adds a
 * line only while a mailbox is open.
 */
#include "shell/main/composition.h"

#include "compose/attachments/attachments_dialog.h"
#include "compose/delivery.h"
#include "compose/editor/message_editor.h"
#include "compose/envelope/envelope_dialog.h"
#include "compose/envelope/recipients_dialog.h"
#include "mailbox/current_mailbox.h"
#include "mailbox/index_file.h"
#include "mailboxui/mailbox_list.h"
#include "shell/shell_state.h"
#include "viewer/message_viewer.h"

int RunCompositionState(HWND owner, int state, int kind) {
  switch (state) {
    case kStateEnvelope:
      return RunEnvelopeDialog(owner);
    case kStateEditor:
      // The kind matters only to the editor; the other dialogs are run the same way for a reply.
      return RunEditorDialog(owner, kind == kComposeReply);
    case kStateAttachments:
      return RunAttachmentsDialog(owner);
    default:
      return kStateEnd;
  }
}

void ListKeptCopy(int16_t entry_index, const IndexRecord& index_record) {
  if (!list_state.open) return;
  // As for arriving mail, the line goes in whether or not it matches a search in force.
  const IndexRecord& r = index_record;
  char line[kListLineSize];
  FormatListLine(line, r.from_name, r.subject, entry_index, r.date, r.time, r.flags, r.index_flags, r.is_new);
  // The menu is refreshed only when a line was really inserted.
  if (InsertMessageLine(current_mailbox_name, line)) RefreshMailboxMenu();
}

void ComposeNewMessage() { StartComposition(main_window, kComposeNew, nullptr); }

void InstallCompositionDialogs() {
  InstallCompositionDialog(RunCompositionState);
  InstallForwardRecipients(RunRecipientsDialog);
  InstallKeptCopyListing(ListKeptCopy);
}
