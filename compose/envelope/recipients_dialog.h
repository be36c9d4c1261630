// The recipients dialog: the To text, the class and options, the encryption password, the CC
// and BCC lists, and Send, which delivers the composed record and tells how it went.
#pragma once

#include "mailbox/message_record.h"
#include "platform/user/user.h"

constexpr WORD IDC_RCP_NAMES = 1300;
constexpr WORD IDC_RCP_LIST = 1310;
constexpr WORD IDC_RCP_FIRST_CLASS = 1320;
constexpr WORD IDC_RCP_SECOND_CLASS = 1330;
constexpr WORD IDC_RCP_THIRD_CLASS = 1340;
constexpr WORD IDC_RCP_BULK = 1350;
constexpr WORD IDC_RCP_PRIORITY = 1360;
constexpr WORD IDC_RCP_SELF = 1370;
constexpr WORD IDC_RCP_CC = 1380;
constexpr WORD IDC_RCP_SECURITY = 1390;
constexpr WORD IDC_RCP_STATUS = 1400;
constexpr WORD IDC_RCP_BCC = 1410;
constexpr WORD IDC_RCP_CERTIFIED = 1420;

// What the dialog ends with.
constexpr int kRecipientsLeave = 4;      // sent, and the user leaves message creation
constexpr int kRecipientsStay = 8;       // sent, and the user goes on composing
constexpr int kRecipientsCancelled = 1;

constexpr int kSentQuestion = -12916;  // "Message sent successfully"
constexpr char kPasswordPrompt[] = "Enter password for encryption:";

// The four characters of box 1400: "!" or the class digit, "S" secured, "C" a CC list, "A"
// attachments or objects; "-" where a mark is unset.
void MessageStatusCode(const MessageRecord* record, char code[5]);

// The dialog procedure of template USERLIST.
BOOL DLGSENDLIST(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Runs the dialog over `owner` on the composed record; returns 4, 8 or 1 as above.
int RunRecipientsDialog(HWND owner);
