// Delivery: sends one outgoing record. The To, CC and BCC texts become a route tree, the first
// hops are checked with the Dispatcher, everything may be funnelled through the bulk mail
// server, and then one message stream goes out per route string, to a Dispatcher channel, or
// straight into the mailbox of current_mailbox_name when the first hop is its owner. Every
// outcome is a line in the delivery log.
#pragma once
#include "dispatcher/transfer_channel.h"
#include "mailbox/index_file.h"
#include "mailbox/message_record.h"
#include "platform/kernel/types.h"

constexpr int NO_RECIPIENTS = -11017;  // "No recipients specified."
constexpr WORD kSendDirection = 2;      // DCMD_OPEN_CHANNEL: a channel that sends

constexpr char kDeliveryEnded[] = ": Delivery ended.";
constexpr char kDeliveryError[] = ": Error in delivery.";
constexpr char kNoBulkServer[] = "No bulk mail server. Delivery completed.";

// 0 when the routes were resolved and every copy was attempted (a failed copy is only
// logged); otherwise the negative code, already shown with its box. The record's sender
// text, canonical recipient texts, to_name and copy kind are changed; `recipients` is 0 after.
int DeliverMessage(MessageRecord* record);

// Writes the whole stream of `record` on `channel`. Every attachment and object source is
// checked first, so a missing one fails the copy (-1) before its first byte is written.
// 0, or the negative result of the first failing write.
int WriteMessageStream(TransferChannel channel, const MessageRecord* record);

// Stores `record` as a read message in the mailbox of current_mailbox_name and logs the
// outcome; a write that fails leaves no entry behind. 0 or negative.
int StoreKeptCopy(MessageRecord* record);

// One copy per route string of `list_bit`, each logged. Needs the tree and the route-string
// buffer of a running delivery.
void DeliverCopies(MessageRecord* record, WORD list_bit);

// Told of every message delivery stores in the mailbox of current_mailbox_name, so the list
// shows it at once: the new entry's index and its index record (new 0).
using KeptCopyListing = void (*)(int16_t entry_index, const IndexRecord& index_record);
KeptCopyListing InstallKeptCopyListing(KeptCopyListing listing);
