// The DDE server of the main window: other programs open a conversation on the service
// "CORTALVO" and the topic "SENDMAIL" and send execute strings of bracketed commands; SENDSTR
// delivers the message a command string describes, with no dialog.
#pragma once

#include "platform/kernel/types.h"

struct MessageRecord;

constexpr char kDdeService[] = "CORTALVO";
constexpr char kDdeTopic[] = "SENDMAIL";

constexpr int DDE_ILLEGAL_EXECUTE = -12016;  // "Illegal DDE Execute Syntax"
constexpr int DDE_ILLEGAL_NAME = -10101;     // "Illegal name syntax", followed by the name
constexpr int DDE_NOBODY_LOGGED_IN = -12001;      // "No one is logged in, cannot send a message."
constexpr int DDE_SENDER_NOT_LOGGED_IN = -11036;  // "User in FROM field is not Logged in."

// The status word of the acknowledgement of an execute string: accepted, with the application
// return code in the low byte; a rejected string is acknowledged with 0.
constexpr WORD DDE_ACK_ACCEPTED = 0x8000;
constexpr WORD DDE_RETURN_OK = 0;
constexpr WORD DDE_RETURN_NOT_SENT = 1;        // a SENDSTR sent nothing (sender, parse, argument)
constexpr WORD DDE_RETURN_DELIVERY_FAILED = 2;  // delivery logged a failure

enum DdeCommandNumber { DDE_COMMAND_SENDSTR = 1, DDE_COMMAND_NOP = 3 };

struct DdeCommand {
  const char* name;
  int number;
};
// Searched in order, names compared exactly.
extern const DdeCommand DdeCommandTable[2];

// Delivers an outgoing record: 0 when its routes were resolved and every copy was attempted,
// else the negative code it has already shown. The record stays the caller's.
using MessageDelivery = int (*)(MessageRecord* record);
// Installs the delivery SENDSTR hands its records to (nullptr: none) and returns the one it
// replaces. While none is installed SENDSTR checks the sender and sends nothing, and the
// acknowledgement's low byte says so.
MessageDelivery InstallMessageDelivery(MessageDelivery deliver);

// The main window's share of the DDE messages: INITIATE, TERMINATE, POKE and EXECUTE are
// handled here (true, with the window procedure's result in *result); the others belong to
// the default procedure (false).
bool HandleDdeMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

// Runs the commands of one execute string and gives the status word its acknowledgement
// carries; *rejected tells a string whose syntax failed (its -12016 box is the caller's to
// show, after the acknowledgement).
WORD RunExecuteString(HWND window, const char* text, bool* rejected);
