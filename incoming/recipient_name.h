// The recipient's name as the Dispatcher's arrival notice gives it, made safe to name a mailbox
// folder under MAILBOXPATH.
#pragma once

constexpr int kRecipientNameSize = 24;

// Copies at most 23 bytes of `block_name` (which need not be terminated within them) into `out`,
// terminated. Path separators, drive colons and control bytes become '_', then the mailbox
// store's owner-name rules apply (upper case; blank, full stop and high bytes become '_'), so
// no result can climb out of, or reach past, the mailbox folder.
void RecipientMailboxName(const char* block_name, char out[kRecipientNameSize]);
