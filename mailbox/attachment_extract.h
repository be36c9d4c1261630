// Putting a stored message's attachments back: a file onto the disk with its own date and
// time, a clipboard object onto the clipboard with all its formats.
#pragma once

#include "mailbox/attachment_scan.h"
#include "platform/user/user.h"

// Copies `size` bytes from the current position of the slot's message file (as FindStoredItem
// leaves it; `decipher_flag` 0x80 when they are enciphered) to a new file at `path`, which
// then gets `time` and `date`. The copy buffer is tried at 30,000 bytes and halved while that
// fails down to 1,024, then one of 1,024 bytes on the stack is used. Every failure is reported
// (a short read of the message as a damaged mailbox, -10000; a short write as -1210 "Disk is
// full.") and leaves no file behind; an existing file at `path` is replaced only by a complete
// copy. 0 or the code.
int ExtractFileAttachment(MailboxSlot* slot, const char* path, DWORD size, MailTime time, MailDate date,
                          BYTE decipher_flag);

// Restores the object named `name` (upper-cased here) of entry `entry_index`: every format it
// holds, read and checked whole before the clipboard (opened for `owner`) is emptied and
// filled; registered formats are registered again under their names, bitmaps rebuilt. Shows
// "The clipboard has been extracted" (caption "WARNING") and returns 1; otherwise reports
// -12002 "That object does not exist", -10000 for data that contradicts itself, or -500, and
// returns 0 with the clipboard untouched. The message file is closed either way.
int RestoreClipboardObject(const char* name, MailboxSlot* slot, int16_t entry_index, const ExtractKey& key,
                           HWND owner);
