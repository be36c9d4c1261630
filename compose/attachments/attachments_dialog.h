// The attachments dialog of a composition (template GETPAPCL, "File Attachments"): disk files
// found with the file browser and clipboard objects, kept in the composed record's attachment
// and object arrays; it ends with the next composition state.
#pragma once

#include <string>

#include "mailbox/message_record.h"
#include "platform/user/user.h"

constexpr int IDC_ATTACH_FILE = 3510;
constexpr int IDC_ATTACH_DIRECTORY = 3500;
constexpr int IDC_ATTACH_BROWSER = 3520;
constexpr int IDC_ATTACH_LIST = 3530;
constexpr int IDC_ATTACH_ADD = 3540;
constexpr int IDC_ATTACH_CLIPBOARD = 3550;
constexpr int IDC_ATTACH_REMOVE = 3560;
constexpr int IDC_ATTACH_DELIVER = 3570;
constexpr int IDC_ATTACH_EDIT = 3580;
constexpr int IDC_ATTACH_ENVELOPE = 3590;
constexpr int IDC_ATTACH_CANCEL = 3600;
constexpr int IDC_ATTACH_TOTAL = 3610;
constexpr UINT IDM_ATTACH_PRINT = 4030;

// The composition states the dialog ends with.
constexpr int kAttachStateEnd = 0;
constexpr int kAttachStateEdit = 1;
constexpr int kAttachStateEnvelope = 3;

// "&Deliver" runs the recipients dialog (USERLIST) over this one; when the message went and
// the user leaves message creation (its 4), the dialog goes on as "&Cancel".
BOOL DLGCREATEATT(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Runs GETPAPCL modally over `owner`; returns the next composition state.
int RunAttachmentsDialog(HWND owner);

// Deletes the data file of every object of the record, then frees both arrays; counts 0.
void ReleaseAttachments(MessageRecord* record);
// "nK": 1,024 when a file is attached, plus every file's and object's size, over 1,024.
std::string TotalSizeText(const MessageRecord& record);
