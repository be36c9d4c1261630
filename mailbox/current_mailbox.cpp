/*
 * Defines the shared name, checking its written-out size against kMailNameSize.
 */
#include "mailbox/current_mailbox.h"

#include "mailbox/message_record.h"

static_assert(sizeof current_mailbox_name == kMailNameSize);

char current_mailbox_name[kMailNameSize];
