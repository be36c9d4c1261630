// Receipts of certified mail: the message a reader's client sends back to the sender when a
// certified message is read or deleted unread. The receipt carries the message's text behind a
// preface and goes out through the delivery that is installed for it.
#pragma once

#include "mailbox/message_record.h"
#include "platform/kernel/types.h"

constexpr WORD RECEIPT_DELETED = 0;  // deleted without being read
constexpr WORD RECEIPT_READ = 1;

constexpr char kReadPreface[] = "The following message has been read:\r\n\r\n";
constexpr char kDeletedPreface[] = "The following message has been deleted without being read:\r\n\r\n";
constexpr char kReceiptSubjectPrefix[] = "Rcpt: ";

// Delivers an outgoing record (as delivery does for the recipients dialog): 0 when the routes
// were resolved and every copy was attempted, else the negative code it has already shown.
// The record is the caller's; delivery may change its texts and copy kind.
using ReceiptDelivery = int (*)(MessageRecord* receipt);
// Installs the delivery that receipts go out through (nullptr: none) and returns the one it
// replaces. While none is installed a receipt is built and then dropped, and nothing is sent.
ReceiptDelivery InstallReceiptDelivery(ReceiptDelivery deliver);

// For a message with MSGF_CERTIFIED: builds the receipt (to the message's sender text, or to
// its from_name when it came without one; from current_mailbox_name; subject "Rcpt: " and the
// subject cut to 29 characters; second class, secured and enciphered with the same password
// when the message was) and delivers it, then empties the delivery log. Returns 0 when
// nothing is to be sent (not certified, nobody to send to, no current_mailbox_name to send it
// as, no delivery installed), the delivery's result, or -500 (reported) when memory is short.
int SendReceipt(const MessageRecord* message, WORD read);
