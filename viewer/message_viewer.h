// The message viewer: a stored message shown in a modal dialog, marked read with a receipt for
// certified mail, and the reply and forward that start from it; and the composition loop that
// moves between the envelope, editor and attachments dialogs.
#pragma once

#include "mailbox/message_record.h"
#include "platform/user/user.h"
#include "viewer/list_viewer.h"

// The message being viewed; valid from ViewMessage until its dialog ends.
extern MessageRecord viewed_record;
// The text of the message being replied to, for the reply editor; 0 outside a reply.
extern HGLOBAL quoted_text;

constexpr WORD IDC_VIEW_TEXT = 1005;
constexpr WORD IDC_VIEW_REPLY = 1020;
constexpr WORD IDC_VIEW_FORWARD = 1030;
constexpr WORD IDC_VIEW_OK = 2;
constexpr UINT IDM_VIEW_SAVE = 4040;
constexpr UINT IDM_VIEW_COPY = 4050;

constexpr int kComposeNew = 1;
constexpr int kComposeReply = 2;
// The composition's states: the next dialog to run.
constexpr int kStateEnd = 0;
constexpr int kStateEditor = 1;       // TRANSMIT, or MAILREPLY for a reply
constexpr int kStateAttachments = 2;  // GETPAPCL
constexpr int kStateEnvelope = 3;     // TRANSCONTROL

// Reads entry `entry_index` of the named mailbox and shows it. Returns 0, or the read's error
// (-10000, reported, for a damaged message, which is not shown).
int ViewMessage(HWND owner, const char* mailbox_name, int line, int entry_index);
// In the main window's mailbox: clears `new`, updates the list line, sends the read receipt.
void MarkMessageRead(int entry_index);
// Turns the record into a message to forward. 1 = ready, 0 = memory short (reported).
int PrepareForward(MessageRecord* record);
// Fills the composed record as a reply to `message`. 1, or 0 when memory is short.
int PrepareReply(const MessageRecord* message);
// Runs a composition (kComposeNew, or kComposeReply to `message`). 0 after a composition, 1
// when it cannot start (reported).
int StartComposition(HWND owner, int kind, const MessageRecord* message);

// One dialog of the composition: runs the state's dialog owned by `owner`, returns the next
// state. Installed by the composition dialogs; while none is, a composition ends at once.
using CompositionDialog = int (*)(HWND owner, int state, int kind);
CompositionDialog InstallCompositionDialog(CompositionDialog dialog);
// The recipients dialog run for a forward on the composed record; returns its end code (4:
// sent, and the user leaves message creation). While none is installed a forward does nothing.
using ForwardRecipients = int (*)(HWND owner);
ForwardRecipients InstallForwardRecipients(ForwardRecipients recipients);
