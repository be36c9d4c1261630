// The mailbox shown in the main window, named by its owner. The rest of the program also takes
// the name as the acting user's: the sender of receipts and forwarded messages, the name in
// trail lines, the mailbox of a kept copy. Empty while no mailbox is shown.
//
// The header stands alone (a mail name's size written out) so that the windows that show the
// mailbox can include it beside the names' headers.
#pragma once

extern char current_mailbox_name[24];  // a mail name: 23 characters and the NUL
