// The printout of the messages selected in the mailbox list (Print message, Ctrl+P).
#pragma once

// Declared only: the main window's commands that include this need no more of it.
struct MessageRecord;

// Marks a printed message read from the record just read for it: clears its new mark, updates
// its line and sends the read receipt of a certified message, as viewing it does. The message
// viewer installs it; with none installed a printed message stays new.
using PrintedMessageMarker = void (*)(const char* mailbox_name, int entry_index, const MessageRecord* record);
PrintedMessageMarker InstallPrintedMessageMarker(PrintedMessageMarker marker);

// One job titled "Mail Items" owned by the main window: each selected message, top to bottom,
// on its own pages. A message that cannot be read is skipped and stays as it was.
void PrintSelectedMessages();
