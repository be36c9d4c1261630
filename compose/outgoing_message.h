// The outgoing message: the composed record that the editor, the envelope, recipients and
// attachments dialogs fill in turn and that delivery reads, and the rules by which its option
// flags are set. Forwarding, the DDE path and receipts fill records of their own the same way.
#pragma once

#include <cstddef>

#include "mailbox/message_record.h"
#include "platform/kernel/types.h"

// The message being composed; it lives as long as the program. A composition sets the previous
// content aside, initialises it, lets the dialogs fill it, delivers it any number of times,
// releases its blocks and puts the previous content back.
extern MessageRecord composed_record;

// Copies the composed record into `saved` (a whole-record copy: the blocks now belong to
// `saved`) and initialises the composed record.
void SetAsideComposedRecord(MessageRecord* saved);
// Releases the composed record's blocks and puts `saved` back.
void RestoreComposedRecord(const MessageRecord* saved);

// The option flags an outgoing message starts with: the default class and the certified,
// secured and priority bits of the settings (CLASS, AUTO_CERTIFIED, AUTO_ENCRYPT,
// AUTO_PRIORITY); bulk and the copy kind clear.
WORD DefaultMessageFlags();
// flags := the defaults; with AUTO_SELF the record also keeps a copy for the sender.
void ApplyMessageDefaults(MessageRecord* record);

// Class 0 first, 1 second, 2 third: the class bits, priority cleared.
void SetMessageClass(MessageRecord* record, WORD message_class);
// Priority: class bits 0 and MSGF_PRIORITY.
void SetMessagePriority(MessageRecord* record);
// Sets or clears one flag, such as MSGF_BULK or MSGF_CERTIFIED.
void SetMessageFlag(MessageRecord* record, WORD flag, bool on);
// The copy kind of bits 6-7 that delivery sets per pass: 0 To (and the kept copy), 1 CC, 2 BCC.
constexpr WORD COPY_KIND_TO = 0;
constexpr WORD COPY_KIND_CC = 1;
constexpr WORD COPY_KIND_BCC = 2;
void SetCopyKind(MessageRecord* record, WORD kind);
WORD CopyKindOf(const MessageRecord* record);

// The encryption password: kept upper-cased and cut to 16 characters. A non-empty one turns
// the cipher on (cipher_mode 1) and marks the message secured; an empty one turns both off.
// Enciphering depends on cipher_mode alone: MSGF_SECURE set by the defaults without a
// password is only a mark, and the message travels in clear.
void SetMessagePassword(MessageRecord* record, const char* password);

// A new block holding `text` and its NUL, or 0 when memory is short.
HGLOBAL NewTextBlock(const char* text);
// A new block with the text of `block` (up to its NUL or the block's end, a NUL always after
// it), or 0 when `block` is 0 or memory is short.
HGLOBAL CopyTextBlock(HGLOBAL block);
// Replaces the text block behind `field` (to_list, cc_list, recipients ...) with a new one
// holding `text`. 0, or -500 with the old block left in place.
int SetRecordText(HGLOBAL* field, const char* text);
// The body as the editor stores it: the text, its zero byte and one more (body_length = the
// text length + 1, so the M record carries both zero bytes). 0, or -500 with the old body left.
int SetMessageBody(MessageRecord* record, const char* text, size_t length);
