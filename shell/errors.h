// Error codes and the boxes that tell the user about them. Every failure of the client is a
// negative 16-bit code; a subsystem that talks to the user passes it to ReportError, which
// shows the code's box from one table and gives back the code or, for a question, the answer.
#pragma once

#include "platform/kernel/types.h"

constexpr WORD BOXF_EXCLAIM = 1;  // exclamation icon
constexpr WORD BOXF_YESNO = 2;    // question icon, Yes and No buttons
constexpr WORD BOXF_APPEND = 4;   // message, one blank, the caller's extra text
constexpr WORD BOXF_SYSTEM = 8;   // system-modal, no owner

constexpr int kMessageBufferSize = 80;
// Shared text in which subsystems compose a message before reporting -10106 or -11010, and into
// which the Dispatcher's error text is fetched.
extern char message_buffer[kMessageBufferSize];
extern WORD box_owner_count;
// The mailbox store leaves the code of its last failure here; -12011 reports it.
extern int mailbox_last_error;

// Reports `code` (with `extra` appended for the "name" kinds) through the installed reporter
// and returns the code, the reporter's answer, 1 (Yes) or 2 (No), for questions, -10204 for
// any route-syntax code. Codes not in the table are returned unchanged. -12011 stands for the
// mailbox store's last error. With no reporter installed nothing is shown and a question is
// answered 0.
int ReportError(HWND owner, int code, const char* extra = nullptr);

// What shows a report: the client's boxes, a command-line tool's console, a test's recorder.
// It is given every code, also those without a box, and returns the answer to a question.
using ErrorReporter = int (*)(HWND owner, int code, const char* extra);
// Installs `reporter` (nullptr: none) and returns the one it replaces.
ErrorReporter InstallErrorReporter(ErrorReporter reporter);
// True for the route-syntax codes, which a report gives back as -10204.
bool IsRouteSyntaxCode(int code);

// The client's reporter: shows the box of `code` from the table; codes without a box show
// nothing. Returns 1 (Yes) or 2 (No) for questions, else 0.
int ShowErrorBox(HWND owner, int code, const char* extra);
// Start-up of the client: the error boxes and the prompt dialog become the reporter and the
// prompt.
void InstallShellDialogs();
// Returns 0, or 1 (Yes) and 2 (No).
int ShowBox(HWND owner, WORD flags, const char* caption, const char* message, const char* extra);
void HoldBoxOwner();
void ReleaseBoxOwner();
// The handler start-up installs for failed file operations: names the file registered under
// `key` in the box of `code`.
int FileErrorHandler(int code, WORD key);
// The reason of the Dispatcher's last failure, for the delivery log; shows no box.
const char* DispatcherErrorText();
// Shows the box for a failed Dispatcher result (-103, -102, -29, -8); returns the result.
int ReportDispatcherError(HWND owner, int result);
