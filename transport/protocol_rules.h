// How the Dispatcher's block travels between the client's and the Dispatcher's tasks, told to
// the desktop session. The client and the Dispatcher register it at start-up, before any
// Dispatcher message crosses.
#pragma once

#include <cstddef>

#include "platform/desktop/message_table.h"

// The rules, made once from the protocol's command table and block offsets.
const platform::desktop::MessageRule* DispatcherMessageRules(size_t* count);
void RegisterDispatcherMessageRules();
