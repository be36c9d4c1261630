// Writing a record as one message stream, in the stream's record order:
//   R, H, D, C, I (only with bit 0 of blind_list_kept), T, B, A (when enciphered), M, one P per
//   attachment, one O per object, E.
// Every record starts a new chain on the writing cipher state, which the caller has prepared
// with the record's cipher_mode and password (PrepareCipher on writing_cipher); the bodies of
// M, P and the data of O go through it when cipher_mode is not 0.
#pragma once

#include "mailbox/mail_date.h"
#include "mailbox/message_record.h"
#include "dispatcher/transfer_channel.h"

// `time` and `date` are stamped into the H record (the moment the stream is written). Returns
// 0, -1 when an attachment or object file cannot be had (nothing of its record is written) or
// an attachment changed size while it was copied (the copy fails though its record is whole), or
// the negative result of the first write that fails; what was written before stays written.
// R carries the record's `recipients` text, the route string of the copy being written.
// Stored attachments (inside another mailbox message) come over mailbox channels and are not
// handled here: such an entry fails the stream with -1.
int WriteMessageStreamRecords(TransferChannel channel, const MessageRecord* record, MailTime time, MailDate date);
