// The message editor: the text of the composed record, the clipboard commands of its system
// menu, and Deliver, which opens the recipients dialog. A reply shows the answered message
// above the text, read-only.
#pragma once

#include "mailbox/message_record.h"
#include "platform/user/user.h"

constexpr WORD IDC_EDIT_TEXT = 1110;
constexpr WORD IDC_EDIT_ADD_FILES = 1120;
constexpr WORD IDC_EDIT_ENVELOPE = 1130;
constexpr WORD IDC_EDIT_DELIVER = 1140;
constexpr WORD IDC_EDIT_QUOTED = 1150;
constexpr WORD IDC_EDIT_CANCEL = 1160;

constexpr UINT IDM_EDIT_CUT = 4000;
constexpr UINT IDM_EDIT_PASTE = 4010;
constexpr UINT IDM_EDIT_OPEN = 4020;
constexpr UINT IDM_EDIT_PRINT = 4030;
constexpr UINT IDM_EDIT_SAVE = 4040;
constexpr UINT IDM_EDIT_COPY = 4050;

// The longest text a message body holds; a longer one is cut with a box saying so.
constexpr int kBodyTextLimit = 24999;
constexpr int kNoEditWindow = -12009;  // "Please select which edit windows you want"
constexpr int kTextCut = -12017;       // the message text was cut

// Copies the text of control 1110 into the record's body: the text, its zero byte and one
// more; body_length is the copied length + 1. 0, or -500 with the old body left.
int StoreEditorText(HWND dialog, MessageRecord* record);

// The dialog procedure of templates TRANSMIT and MAILREPLY.
BOOL DLGCREATEMES(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Runs the editor over `owner` on the composed record (MAILREPLY with the quoted text for a
// reply); returns the next composition state: 2 attachments, 3 envelope, 0 the end.
int RunEditorDialog(HWND owner, bool reply);
