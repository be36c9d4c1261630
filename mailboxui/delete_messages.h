// Deleting the selected messages of the main window's mailbox list.
#pragma once

// Every selected line's message is deleted (after the question when WARN_DELETE is on); a
// certified message not yet read sends its sender a deleted-unread receipt.
void DeleteSelectedMessages();
