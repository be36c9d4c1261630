// Receiving mail: on the Dispatcher's arrival notice the waiting message is read through a
// receive channel into a new message of the recipient's mailbox (made when missing), the list
// shows it when that mailbox is shown, and the tune and the alert tell the user.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"
#include "transport/protocol.h"

// How many of a mailbox's newest entries are looked at for a message handed out again (also
// one the user has deleted since). The Dispatcher hands out a user's oldest waiting message
// first, so a message whose close was never answered comes back before anything newer.
constexpr DWORD kReceivedLookBack = 256;

// The whole road for one notice naming `recipient` (a mail name, at most 23 bytes of it used).
// A notice that comes while one is being handled is remembered, and handled once that one has
// ended. Returns 0.
int HandleIncomingMail(const char* recipient);

// The mark a message received under `descriptor` carries in its index entry: the same whenever
// the Dispatcher hands that message out again.
// The header stands without the mailbox's (the program entry includes it beside the names'
// headers), so the mark's size, kIndexEntryTailSize, is written out.
void ReceivedMark(const uint8_t descriptor[block::kDescriptorSize], BYTE mark[16]);
