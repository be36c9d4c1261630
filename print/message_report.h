// The printouts of messages: one stored message on its own pages, and the message being
// composed through the print dialog (template PRINTDIALOG) of the composition dialogs.
#pragma once

#include "mailbox/message_record.h"
#include "platform/user/user.h"

// The copy of the composed record the print dialog prints from (it shares the record's blocks).
extern MessageRecord print_copy;

// In the job `owner` has open: "Mail Message", an empty line, the message's text wrapped
// between columns 5 and 75, and a new page. A text that cannot be built prints nothing.
void PrintOneMessage(HWND owner, const MessageRecord* message);

// The print dialog: check boxes 3100 Header, 3110 Message, 3120 Attachments. Ok prints what is
// marked in one job "Transmit Mail"; Ok and Cancel both end it with 1.
BOOL PRINTDIALOGDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// What the composition dialogs' Print buttons do: takes the print copy of the composed record
// and runs the print dialog modally over `owner`.
int RunPrintDialog(HWND owner);
