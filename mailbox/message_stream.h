// Reading a message stream into a record, and copying a stream between channels record by
// record.
#pragma once

#include <cstddef>

#include "mailbox/message_record.h"
#include "dispatcher/transfer_channel.h"
#include "mailbox/mailbox_store.h"

// Reads at most `size` leading bytes of a body of `length` bytes into `buffer` (zeroed first)
// and skips the rest of the body. Returns the bytes read, fewer when the stream has ended.
DWORD ChannelReadLeading(TransferChannel channel, DWORD length, BYTE flags, BYTE* buffer, size_t size);

// Parses one message stream from `channel` into `record` (initialised here). An A record asks
// for the password ("Enter password:"); an empty answer gives -11002 silently, a wrong one
// reports and gives -11002. Memory failures report and give -500; the partly filled record
// stays with the caller, who releases it. A stream whose records are whole but that ends
// without E stands as read. When `damaged` is given it tells whether the stream was damaged:
// a record cut short (the data ends inside its header or, on a file or mailbox channel,
// before its length) or a text record that holds no NUL. What was read stands either way.
int ReadMessageStream(TransferChannel channel, MessageRecord* record, bool* damaged = nullptr);

struct StreamHeader;
// The A record whose header has just been read: reads its check value and asks for the
// password ("Enter password:", hidden, at most 16 characters). 0 with the password copied out
// and the reading cipher prepared with it and the record's mode (its flags byte); -11002
// silently for an empty answer, reported for a wrong one.
int AskMessagePassword(TransferChannel channel, const StreamHeader& header, char password[kMessagePasswordSize]);

// Copies a stream from `source` to `destination` unchanged (enciphered bodies stay as they
// are), filling the names, subject, time, date and flags from the H record and the addressee
// from the R record, and counting the P records. The caller initialises the record. Returns 0,
// also when the source ends early; a failed write gives its negative result.
int CopyMessageStream(MessageRecord* record, TransferChannel source, TransferChannel destination);

// Selects entry `entry_index` of the open mailbox and reads its stream into `record`, with the
// blind-list and own-copy marks of its index record; `damaged` as for ReadMessageStream.
int ReadStoredMessage(MailboxSlot* slot, int16_t entry_index, MessageRecord* record, bool* damaged = nullptr);
