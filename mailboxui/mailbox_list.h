// The mailbox list: the main window's list box (control 3000) showing one mailbox, a line per
// message, newest first, under the column header the main window paints. It always ends with
// one blank line that carries no message and is never selected or counted.
#pragma once

#include "mailbox/current_mailbox.h"
#include "mailbox/mail_date.h"
#include "platform/user/user.h"

// Declared only: the main window and the names dialogs that include this need no more of them.
struct MailboxSlot;
struct SearchCriteria;

constexpr int kListLineSize = 120;    // 119 characters and the NUL
constexpr int kListIndexColumn = 85;  // the entry index, beyond the header's columns
constexpr int kListNewColumn = 4;

// The owner of the mailbox shown (`current_mailbox_name`, kept by the mailbox store's library).
constexpr int kMailboxNameSize = 24;  // a mail name: 23 characters and the NUL

struct MailboxListState {
  WORD open = 0;         // a mailbox is shown
  WORD line_height = 16;  // the system font's character height
  WORD char_width = 8;    // its widest character
  WORD client_height = 0;  // the main window's, from its last size change
  WORD client_width = 0;
  WORD list_height = 0;  // of the last layout
  WORD list_width = 0;
  WORD message_index = 0;  // the entry index last read from a line
};
extern MailboxListState list_state;
// What the list shows of the mailbox; a search narrows it.
extern SearchCriteria list_criteria;
// The mailbox held by the main window, its index closed between operations; nullptr when none.
extern MailboxSlot* list_mailbox;

void FormatListLine(char* line, const char* from_name, const char* subject, int entry_index, MailDate date,
                    MailTime time, WORD flags, WORD index_flags, WORD is_new);

void ClearMailboxList();
void SetListRedraw(bool on);
int ListLineCount();
// The entry index at column 85 of the line (remembered in list_state); 0 for a negative line.
int LineMessageIndex(int line);
// The one selected line; -11001 when none is, -11000 when several are.
int SingleSelectedLine();
// 1, or 0 when the mailbox cannot be opened (the list stays empty).
int FillMailboxList();
void ShowMailboxList();
void HideListWindow();
void CloseCurrentMailbox();
// Closes the held mailbox with compaction (at shutdown).
void ReleaseListMailbox();
void LayoutMailboxList();
// The main window's size changed: remember the client size and lay the list out when shown.
void ResizeMailboxList(int client_width, int client_height);
// 1 when the line was put at the top of the list (the mailbox is the one shown), else 0.
int InsertMessageLine(const char* mailbox_name, const char* line);
void MarkLineRead(const char* mailbox_name, int entry_index);
// The viewer's step after it marked a message read: a list that shows new messages only keeps
// the line as it is until its next fill.
void NoteMessageRead(const char* mailbox_name, int entry_index);
void RefreshMailboxMenu();
// A notification from the list box (the main window forwards every WM_COMMAND of control 3000).
void MailboxListNotification(WORD notification);

// What views a message of the list; installed by the program once the viewer exists.
using MessageViewer = void (*)(const char* mailbox_name, int line);
MessageViewer InstallMessageViewer(MessageViewer viewer);
// The View message command: the single selected line's message, or that code shown.
void ViewSelectedMessage();
