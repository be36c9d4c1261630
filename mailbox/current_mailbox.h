// The mailbox shown in the main window, named by its owner. The rest of the program also takes
// the name as the acting user's: the sender of receipts and forwarded messages, the name in
// trail lines, the mailbox of a kept copy. Empty while no mailbox is shown.
#pragma once

#include "mailbox/message_record.h"

extern char current_mailbox_name[kMailNameSize];
