// The printer device context: CreateDC over a print job, the printer escapes, DeleteDC.
//
// The port chooses the target (printer_target.h); a FILE: path that starts with a drive letter
// is a DOS path and goes through the drive mapping. Text metrics and the device capabilities
// are those of kPrinterMetrics: VERTRES 1320 pixels hold 66 lines of 20.
#pragma once

#include <string>

#include "platform/gdi/gdi.h"

// Printer escapes.
constexpr int NEWFRAME = 1;
constexpr int ABORTDOC = 2;
constexpr int SETABORTPROC = 9;
constexpr int STARTDOC = 10;
constexpr int ENDDOC = 11;

// A failed escape gives a negative 16-bit SP_ value; bit 0x4000 set means the system has not
// told the user about it yet.
constexpr int SP_NOTREPORTED = 0x4000;

// Asked while the job waits for its output; returning 0 cancels the job.
using ABORTPROC = BOOL (*)(HDC dc, int code);

// `driver` is accepted as given (the printer has one driver); `device` names the queue for a
// port that is not FILE:. Returns 0 when the target cannot work (no device, FILE: without a
// path, a drive path that does not resolve) or no handle is left.
HDC CreateDC(const char* driver, const char* device, const char* port, const void* init);
// SETABORTPROC: `in` is the ABORTPROC. STARTDOC: `count` bytes of `in` are the job title.
// NEWFRAME, ENDDOC, ABORTDOC take nothing. Returns a positive value, or the SP_ failure.
int Escape(HDC dc, int escape, int count, const void* in, void* out);
// Deletes a printer context; a job not yet ended is dropped and reaches nothing.
BOOL DeleteDC(HDC dc);

namespace platform::print {
// What went wrong at the context's last failed escape ("" when nothing did).
std::string PrinterError(HDC dc);
}  // namespace platform::print
