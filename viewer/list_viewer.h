// The viewer as the mailbox list's double click, Enter and View message command open it, and
// its read marking for printed messages. The header stands alone so that the program entry
// can include it beside the names' headers.
#pragma once

struct MessageRecord;

void InstallListViewer();

// For a message printed from the main window's mailbox, read into `record`: marks entry
// `entry_index` read as viewing it does (its line, and the receipt of a certified message
// built from `record`). Nothing happens when `mailbox_name` is no longer the one listed.
void MarkPrintedMessageRead(const char* mailbox_name, int entry_index, const MessageRecord* record);
