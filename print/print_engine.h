// The client's line printer: one print job at a time over the printer device context, plain
// text lines top to bottom in the printer's font, a new page when the next line would fall
// below the page, word-wrapping between two columns, and a modeless window ("Sending", the
// title, "to print spooler.", Cancel) for the length of the job.
//
// Callers open a job, print, call NewPage after their last line, then close it. They need not
// test what OpenPrintJob returns: without a job every other call does nothing.
#pragma once

#include "platform/user/user.h"

// The longest device entry read from WIN.INI's [windows] section.
constexpr int kDeviceEntrySize = 128;

struct PrinterDeviceEntry {
  char device_name[kDeviceEntrySize];
  char driver[kDeviceEntrySize];
  char port[kDeviceEntrySize];
};

// Splits "device name,driver,port": the name keeps its blanks; driver and port lose the
// blanks and controls around them.
void SplitDeviceEntry(const char* entry, PrinterDeviceEntry* split);
// Makes the next job read the device entry again (WIN.INI or the device mode has changed).
void ForgetPrinterDevice();

// The code to report for a failed escape: -500, -1210 "Disk is full." or -12008 (no box) for
// a failure the system has not reported (bit 0x4000 set), else 0.
int EscapeFailureCode(int result);

// Starts a job titled `title` owned by `owner`; returns the owner, or 0 when no printer could
// be opened (-12008 is reported, which shows no box).
HWND OpenPrintJob(const char* title, HWND owner);
// Prints `count` characters at the current position; a CR moves to the start of the next
// line and the character after it (the LF) is skipped. Returns count.
int PrintText(HWND owner, const char* text, int count);
// The text and a line end. Returns the text's length.
int PrintLine(HWND owner, const char* text);
// A multi-line text word-wrapped into lines of at most right - left characters, each after
// `left` blanks. Returns 0.
int PrintWrapped(HWND owner, const char* text, int left, int right);
// Ends the page; the next text goes to the top left of the next one.
void NewPage(HWND owner);
// Ends the job: the open page goes out, the document goes to the printer, the owner is
// enabled again. After a Cancel it only deletes the context.
void ClosePrintJob(HWND owner);

// The job's abort procedure: handles the program's waiting messages while the printer works;
// 0 once the user has cancelled.
BOOL ABORTCONTROL(HDC dc, int code);
// The abort window (template ABORTPRINT).
BOOL ABORTPRINTDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// At the program's end: drops a job still open (nothing of it is printed) and releases the
// printer's font caches.
void ReleasePrinter();

// For tests and the reports: whether a job is printing (open and not cancelled) and the abort
// window while it is shown.
bool PrintJobRunning();
HWND PrintAbortWindow();
