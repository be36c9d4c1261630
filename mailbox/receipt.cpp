/*
 * Builds a receipt for a certified message, hands it to an installed delivery function and
 * discards it afterwards. SendReceipt settles whether there is anyone to answer and anyone to
 * answer as, fills in the record, then puts a preface before the message text and limits its
 * length. The receipt lives only for that call, so a delivery must copy whatever it wants to keep.
 * The installed delivery is shared by all callers in the program.
 */
#include "mailbox/receipt.h"

#include <cstdio>
#include <cstring>

#include "compose/delivery_log.h"
#include "compose/outgoing_message.h"
#include "mailbox/current_mailbox.h"
#include "mailbox/message_text.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

namespace {

constexpr int kNoMemory = -500;
// body_length is 16-bit and the M record carries one byte more: a longer text is cut there.
constexpr int kLongestBody = 0xFFFE;

ReceiptDelivery receipt_delivery = nullptr;

int ReportNoMemory() {
  ReportError(0, kNoMemory);
  return kNoMemory;
}

// An empty string counts as no text, so a sender block holding only a NUL falls back to the
// sender's name.
bool HasText(HGLOBAL block) {
  if (block == 0) return false;
  const auto* text = static_cast<const char*>(LockBlock(block));
  const bool has = text != nullptr && GlobalSize(block) > 0 && text[0] != '\0';
  UnlockBlock(block);
  return has;
}

// The receipt's To text: the sender as delivered, else the sender's mail name; 0 when the
// message names nobody to answer (or memory is short: `*no_memory`).
HGLOBAL ReturnAddress(const MessageRecord* message, bool* no_memory) {
  HGLOBAL address = 0;
  if (HasText(message->sender_text)) {
    address = CopyTextBlock(message->sender_text);
  } else {
    char name[kMailNameSize] = {};
    // The last byte of the zeroed buffer is never overwritten, so the name ends in a NUL even when
    // from_name is full.
    std::memcpy(name, message->from_name, kMailNameSize - 1);
    // Leaves *no_memory as the caller set it, so a 0 result with a false flag means there is
    // nobody to answer.
    if (name[0] == '\0') return 0;
    address = NewTextBlock(name);
  }
  *no_memory = address == 0;
  return address;
}

// Puts `preface` in front of the text in `block`; the result's text length, or -500.
int Preface(HGLOBAL block, const char* preface) {
  auto* text = static_cast<char*>(LockBlock(block));
  if (text == nullptr) return kNoMemory;
  const size_t text_length = strnlen(text, GlobalSize(block));
  UnlockBlock(block);
  const size_t preface_length = std::strlen(preface);
  // Room for the whole old block, the preface and one byte more, so moving the text with its end
  // stays inside the block.
  if (ReAllocBlock(&block, static_cast<DWORD>(GlobalSize(block) + preface_length + 1)) < 0) return kNoMemory;
  text = static_cast<char*>(LockBlock(block));
  if (text == nullptr) return kNoMemory;
  // The text moves up before the preface is written, or its start would be overwritten; the ranges
  // can overlap, hence memmove. A 16-character text behind the 40-character read preface gives 56.
  std::memmove(text + preface_length, text, text_length + 1);
  std::memcpy(text, preface, preface_length);
  UnlockBlock(block);
  return static_cast<int>(text_length + preface_length);
}

// length must lie inside the text; the caller cuts only when the text is longer than that.
int CutText(HGLOBAL block, int length) {
  auto* text = static_cast<char*>(LockBlock(block));
  if (text != nullptr) text[length] = '\0';
  UnlockBlock(block);
  return length;
}

// Every return after the password has been copied into the receipt goes through here.
void Discard(MessageRecord* receipt) {
  ReleaseMessageRecord(receipt);
  std::memset(receipt->password, 0, sizeof receipt->password);
}

}  // namespace

ReceiptDelivery InstallReceiptDelivery(ReceiptDelivery deliver) {
  const ReceiptDelivery previous = receipt_delivery;
  receipt_delivery = deliver;
  return previous;
}

int SendReceipt(const MessageRecord* message, WORD read) {
  if ((message->flags & MSGF_CERTIFIED) == 0) return 0;
  if (current_mailbox_name[0] == '\0') return 0;  // nobody to send it as: never an anonymous receipt

  MessageRecord receipt;
  InitMessageRecord(&receipt);
  bool no_memory = false;
  receipt.to_list = ReturnAddress(message, &no_memory);
  if (no_memory) return ReportNoMemory();
  if (receipt.to_list == 0) return 0;  // never a receipt to an empty address
  std::memcpy(receipt.from_name, current_mailbox_name, kMailNameSize - 1);
  std::snprintf(receipt.subject, sizeof receipt.subject, "%s%.*s", kReceiptSubjectPrefix,
                static_cast<int>(strnlen(message->subject, kSubjectSize - 1)), message->subject);
  std::memcpy(receipt.password, message->password, kMessagePasswordSize - 1);
  receipt.cipher_mode = message->cipher_mode;
  receipt.time = CurrentMailTime();
  receipt.date = CurrentMailDate();
  // The certified flag is left out, so a receipt does not call for a receipt of its own.
  receipt.flags = static_cast<WORD>(1 | (message->flags & MSGF_SECURE));

  HGLOBAL text = BuildMessageText(message);
  if (text == 0) {
    Discard(&receipt);
    return ReportNoMemory();
  }
  // Any value other than RECEIPT_READ selects the deleted preface.
  int length = Preface(text, read == RECEIPT_READ ? kReadPreface : kDeletedPreface);
  if (length < 0) {
    FreeBlock(&text);
    Discard(&receipt);
    return ReportNoMemory();
  }
  // From here the text belongs to the receipt and goes with it; the failure paths above had to
  // free it separately.
  receipt.body = text;
  if (length > kLongestBody) length = CutText(text, kLongestBody);
  receipt.body_length = static_cast<WORD>(length);

  int result = 0;
  if (receipt_delivery != nullptr) {
    result = receipt_delivery(&receipt);
    ClearDeliveryLog();
  }
  Discard(&receipt);
  return result;
}
