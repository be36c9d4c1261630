/*
 * Replaces path and control bytes while copying, then lets SanitiseOwnerName finish in place.
 */
#include "incoming/recipient_name.h"

#include "mailbox/mailbox_store.h"

void RecipientMailboxName(const char* block_name, char out[kRecipientNameSize]) {
  int length = 0;
  for (; length < kRecipientNameSize - 1 && block_name[length] != '\0'; ++length) {
    // Unsigned, so bytes from 0x80 up don't compare as below 0x20.
    const unsigned char c = static_cast<unsigned char>(block_name[length]);
    out[length] = (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') ? '_' : static_cast<char>(c);
  }
  out[length] = '\0';
  SanitiseOwnerName(out);
}
