/*
 * Starts a message record off empty and later frees the blocks its handles own.
 */
#include "mailbox/message_record.h"

#include <cstring>
#include <initializer_list>

#include "shell/block_memory.h"

void InitMessageRecord(MessageRecord* record) {
  std::memset(record, 0, sizeof *record);
  record->flags = 1;
}

void ReleaseMessageRecord(MessageRecord* record) {
  // The list holds addresses, so zeroing a handle changes the record itself.
  for (HGLOBAL* block : {&record->body, &record->recipients, &record->sender_text, &record->to_list,
                         &record->cc_list, &record->bcc_list, &record->attachments, &record->objects,
                         &record->trail}) {
    FreeBlock(block);
    *block = 0;
  }
}
