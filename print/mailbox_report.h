// The printout of the mailbox list (Print message list).
#pragma once

// One job titled "Mailbox list" owned by the main window: "Mailbox list for " and the mailbox
// name, an empty line, then every line of the list, selected or not, cut after column 77 so
// that the hidden entry index does not print.
void PrintMailboxList();
