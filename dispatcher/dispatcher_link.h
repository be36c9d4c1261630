// The client's side of the link with the Dispatcher: one private window message and one
// shared 178-byte block. Commands are synchronous sends to the Dispatcher's window; the
// Dispatcher calls back with the same message on the main window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/types.h"
#include "transport/protocol.h"

extern HWND dispatcher_window;  // 0 while unknown or after the connection was found lost

// Start-up: creates the shared block if needed and asks every top-level window for the
// Dispatcher, which answers later with DNOTE_READY.
void FindDispatcher();
// Shutdown: unregisters the main window and frees the shared block.
void UnregisterFromDispatcher();
// The main window's handler for DISPATCHER_MESSAGE; always answers 0.
LRESULT HandleDispatcherNotification(WPARAM wparam, LPARAM lparam);
// What a mail-arrived notice runs, with the recipient's name from its block (the incoming-mail
// handling, installed by the program); while none is installed the notice is dropped.
using MailArrivalHandler = int (*)(const char* recipient);
MailArrivalHandler InstallMailArrivalHandler(MailArrivalHandler handler);

// The commands. Each returns the Dispatcher's result, or -11006 without sending when the
// Dispatcher's window has gone (then dispatcher_window is 0), and -11006 as well when the
// Dispatcher ended before it answered.
int DispatcherLookup(const char* destination, uint8_t descriptor[block::kDescriptorSize]);
int DispatcherOpenChannel(const uint8_t descriptor[block::kDescriptorSize], const char* mail_name, WORD direction);
// Reads at most `count` bytes; returns the count delivered, 0 when no data is left.
int DispatcherRead(WORD channel, uint8_t* buffer, WORD count);
// Returns the count taken, 0 or negative on failure, -500 when the data block cannot be had.
int DispatcherWrite(WORD channel, const uint8_t* data, WORD count);
int DispatcherCloseChannel(WORD channel);
// Copies the Dispatcher's last error text into `text` (at most size - 1 bytes).
int DispatcherFetchErrorText(char* text, size_t size);
int DispatcherGetIncoming(uint8_t descriptor[block::kDescriptorSize]);
// `password` (17 bytes) and `login_name` (24 bytes) are sent and receive what the
// Dispatcher left there; a null password sends an empty one and discards the answer.
int DispatcherLogin(char* password, char* login_name);
int DispatcherLogout(const char* login_name);
// Copies the alternate route text into `route` (at most size - 1 bytes; empty when none).
int DispatcherFindRoute(const char* destination, char* route, size_t size);
int DispatcherChangePassword(const char* login_name, const char* current, const char* replacement);
