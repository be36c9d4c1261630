#include "mailbox/current_mailbox.h"

char current_mailbox_name[kMailNameSize];
