/*
 * Runs one print job over a printer device context, with all its state in the file-wide `job`.
 * OpenPrintJob fills that state, PrintText moves the position and turns pages, and PrintLine and
 * PrintWrapped go through PrintText. While an escape runs, ABORTCONTROL handles waiting messages,
 * so a Cancel can arrive in the middle of any escape and callers must test the state again
 * afterwards. A cancelled job keeps its device context until ClosePrintJob or ReleasePrinter
 * deletes it.
 */
#include "print/print_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel/profile.h"
#include "platform/print/print_job.h"
#include "platform/print/printer_dc.h"
#include "shell/errors.h"
#include "shell/shell_state.h"

namespace {

// The job's state: one job at a time.
struct PrintJobState {
  // Nonzero from OpenPrintJob until the job is dropped, even after a Cancel; a second job is
  // refused for that long.
  HDC printer_context = 0;
  int line_height = 0;
  int character_width = 0;
  int page_height = 0;
  // The position of the next text in device units. A line starts one character width in from the
  // left edge, not at 0.
  int x = 0;
  int y = 0;
  // True while nothing has been put on the current page; ClosePrintJob then sends no page.
  bool page_clean = true;
  bool cancelled = false;
  HWND owner = 0;
  HWND abort_window = 0;
  std::string job_title;
};
PrintJobState job;

bool device_entry_read = false;
char device_entry[kDeviceEntrySize];

// False after a Cancel although the context still exists, which is how later print calls turn into
// no-ops.
bool Printing() { return job.printer_context != 0 && !job.cancelled; }

// Compares as unsigned, so that characters above 0x7F do not count as blanks where char is signed.
bool BelowBang(char c) { return static_cast<unsigned char>(c) < '!'; }

// Reports a failed escape the system has not told the user about.
void ReportEscapeFailure(int result) {
  int code = EscapeFailureCode(result);
  if (code != 0) ReportError(job.owner, code);
}

// The document did not reach the printer: the user learns why, rather than thinking it printed.
void ReportLostJob(int result) {
  if (result == -4 || result == -5) {
    ReportEscapeFailure(result);
    return;
  }
  if (result != -1) return;  // cancelled: the user knows
  std::snprintf(message_buffer, kMessageBufferSize, "Not printed: %s",
                platform::print::PrinterError(job.printer_context).c_str());
  ReportError(job.owner, -11010);
}

void EndAbortWindow() {
  // The owner is enabled before the window goes, because Windows would otherwise activate some
  // other window when the abort window is destroyed.
  if (job.owner != 0) EnableWindow(job.owner, TRUE);
  HWND window = job.abort_window;
  job.abort_window = 0;  // first, so that nothing destroys it twice
  if (window != 0 && IsWindow(window)) DestroyWindow(window);
}

void DropJob() {
  DeleteDC(job.printer_context);
  job.printer_context = 0;
  job.abort_window = 0;
}

HWND FailToOpen(HWND owner) {
  if (job.printer_context != 0) DeleteDC(job.printer_context);
  job.printer_context = 0;
  ReportError(owner, -12008);
  return 0;
}

}  // namespace

int EscapeFailureCode(int result) {
  // Small negative codes have bit 0x4000 set in two's complement, so -5 passes and gives -500;
  // with the bit cleared it becomes -16389 and gives 0.
  if (result >= 0 || (result & SP_NOTREPORTED) == 0) return 0;
  switch (result) {
    case -5: return -500;
    case -4: return -1210;
    case -1: return -12008;
    default: return 0;
  }
}

void SplitDeviceEntry(const char* entry, PrinterDeviceEntry* split) {
  // Cut to 127 characters, so that any one part fits its field with the terminator.
  std::string text = entry == nullptr ? std::string() : std::string(entry).substr(0, kDeviceEntrySize - 1);
  // For "Epson, EPSON9 ,COM1:" the name stops at the first comma, the blank is skipped, EPSON9
  // stops at the next blank, and the blank and comma are skipped before COM1:. In "Lp,,LPT2:" the
  // driver loop stops at once and leaves the driver empty.
  size_t i = 0;
  std::string name, driver, port;
  while (i < text.size() && text[i] != ',') name += text[i++];
  if (i < text.size()) ++i;
  while (i < text.size() && BelowBang(text[i])) ++i;
  while (i < text.size() && text[i] != ',' && !BelowBang(text[i])) driver += text[i++];
  while (i < text.size() && (BelowBang(text[i]) || text[i] == ',')) ++i;
  while (i < text.size() && !BelowBang(text[i])) port += text[i++];
  std::strcpy(split->device_name, name.c_str());
  std::strcpy(split->driver, driver.c_str());
  std::strcpy(split->port, port.c_str());
}

void ForgetPrinterDevice() { device_entry_read = false; }

void ReleasePrinter() {
  if (job.printer_context != 0) {
    EndAbortWindow();
    DropJob();
  }
  platform::print::ReleasePrinterFontCaches();
}

bool PrintJobRunning() { return Printing(); }
HWND PrintAbortWindow() { return job.abort_window; }

HWND OpenPrintJob(const char* title, HWND owner) {
  if (job.printer_context != 0) return 0;  // one job at a time
  if (!device_entry_read) {
    GetProfileString("windows", "device", "", device_entry, kDeviceEntrySize);
    device_entry_read = true;
  }
  PrinterDeviceEntry split;
  SplitDeviceEntry(device_entry, &split);
  job.printer_context = CreateDC(split.driver, split.device_name, split.port, nullptr);
  if (job.printer_context == 0) return FailToOpen(owner);

  TEXTMETRIC metrics;
  GetTextMetrics(job.printer_context, &metrics);
  job.line_height = metrics.tmHeight + metrics.tmExternalLeading;
  job.character_width = metrics.tmAveCharWidth;

  const char* text = title == nullptr ? "" : title;
  job.owner = owner;
  // Installed before STARTDOC, so the procedure is already in place when the document starts.
  int result = Escape(job.printer_context, SETABORTPROC, 0, reinterpret_cast<const void*>(&ABORTCONTROL), nullptr);
  if (result > 0) {
    result = Escape(job.printer_context, STARTDOC, static_cast<int>(std::strlen(text)), text, nullptr);
  }
  if (result <= 0) {
    // Full disk and lack of memory have their own boxes; anything else is "no printer", which
    // shows none: the user is told why the job could not start (a PDF's folder missing).
    if (result == -4 || result == -5) {
      ReportEscapeFailure(result);
      DeleteDC(job.printer_context);
      job.printer_context = 0;
      return 0;
    }
    if (result == -1) ReportLostJob(result);
    return FailToOpen(owner);
  }

  // Set before the dialog is created, because ABORTPRINTDLG reads the title during WM_INITDIALOG.
  job.job_title = text;
  // DropJob leaves the flag of a cancelled job set; without this reset the new job would print
  // nothing.
  job.cancelled = false;
  job.abort_window = CreateDialog(instance, "ABORTPRINT", owner, ABORTPRINTDLG);
  if (job.abort_window == 0) return FailToOpen(owner);
  if (owner != 0) EnableWindow(owner, FALSE);

  job.page_height = GetDeviceCaps(job.printer_context, VERTRES);
  job.page_clean = true;
  job.y = 0;
  job.x = job.character_width;
  return owner;
}

int PrintText(HWND owner, const char* text, int count) {
  if (!Printing() || text == nullptr || count <= 0) return count;
  int start = 0;
  int i = 0;
  while (i < count) {
    if (text[i] != '\r') {
      ++i;
      continue;
    }
    if (i > start) TextOut(job.printer_context, job.x, job.y, text + start, i - start);
    job.page_clean = false;
    job.y += job.line_height;
    job.x = job.character_width;
    // Skips the CR and the character after it; the limit matters when the CR is the last
    // character.
    i = std::min(i + 2, count);
    start = i;
    // The page turns as soon as it is full, not when the next line arrives, so a report that
    // exactly fills a page already stands on a new one.
    if (job.y >= job.page_height) {
      job.page_clean = true;
      NewPage(owner);
      // The user may have cancelled while the page went out.
      if (!Printing()) return count;
    }
  }
  if (start < count) {
    TextOut(job.printer_context, job.x, job.y, text + start, count - start);
    job.page_clean = false;
    // Advances by the average width for each character, so the next piece joins on exactly in a
    // fixed-pitch font.
    job.x += (count - start) * job.character_width;
  }
  return count;
}

int PrintLine(HWND owner, const char* text) {
  std::string line = text == nullptr ? std::string() : std::string(text);
  int length = static_cast<int>(line.size());
  line += "\r\n";
  PrintText(owner, line.data(), static_cast<int>(line.size()));
  return length;
}

// Takes up to `width` characters at a time and breaks at the last blank among them. With left 2
// and right 12, "one two three four" first scans "one two th" and prints "one two", then scans
// "three four" and prints "three", then "four".
int PrintWrapped(HWND owner, const char* text, int left, int right) {
  int width = right - left;
  if (text == nullptr || width <= 0 || left < 0) return 0;
  std::string margin(static_cast<size_t>(left), ' ');
  const char* position = text;
  while (*position != '\0') {
    const char* line_start = position;
    const char* scan = position;
    const char* last_blank = nullptr;
    int scanned = 0;
    while (*scan != '\0' && *scan != '\r' && scanned < width) {
      if (*scan == ' ') last_blank = scan;
      // After a CR the next pass begins on the LF, so the line is taken to start behind it. The LF
      // still counts towards the width.
      if (*scan == '\n') {
        line_start = scan + 1;
        last_blank = nullptr;  // a blank before the line start cannot end this line
      }
      ++scan;
      ++scanned;
    }
    PrintText(owner, margin.data(), left);
    if (scanned == width && last_blank != nullptr) {
      PrintText(owner, line_start, static_cast<int>(last_blank - line_start));
      PrintLine(owner, "");
      // The blank at the break is dropped. Where no blank was found the word is cut at the width,
      // so 150 letters in 70 columns give 70, 70 and 10.
      position = last_blank + 1;
    } else {
      PrintText(owner, line_start, static_cast<int>(scan - line_start));
      PrintLine(owner, "");
      position = *scan == '\r' ? scan + 1 : scan;
    }
  }
  return 0;
}

void NewPage(HWND) {
  if (!Printing()) return;
  // The position is reset before the escape, so the state already describes the new page while
  // messages are handled.
  job.y = 0;
  job.x = job.character_width;
  job.page_clean = true;
  ReportEscapeFailure(Escape(job.printer_context, NEWFRAME, 0, nullptr, nullptr));
}

void ClosePrintJob(HWND) {
  if (job.printer_context == 0) return;
  if (!job.cancelled && !job.page_clean) {
    ReportEscapeFailure(Escape(job.printer_context, NEWFRAME, 0, nullptr, nullptr));
  }
  // Tested again, because the NEWFRAME above can let a Cancel in.
  if (!job.cancelled) {
    int result = Escape(job.printer_context, ENDDOC, 0, nullptr, nullptr);
    // A Cancel pressed while the document went out has already closed the window.
    if (result < 0 && !job.cancelled) ReportLostJob(result);
    if (!job.cancelled) EndAbortWindow();
  }
  DropJob();
}

BOOL ABORTCONTROL(HDC, int) {
  MSG msg;
  // Stops at once when a dispatched message cancels the job; what is still queued is left to the
  // main loop.
  while (!job.cancelled && PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the main loop, after the job
      break;
    }
    // Gives the abort window its keyboard handling, so Escape, Enter and Space reach its button.
    if (job.abort_window != 0 && IsDialogMessage(job.abort_window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return job.cancelled ? FALSE : TRUE;
}

BOOL ABORTPRINTDLG(HWND dialog, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemText(dialog, 3000, job.job_title.size() <= 2 ? "Untitled" : job.job_title.c_str());
      return TRUE;
    case WM_INITMENU:
    case WM_INITMENUPOPUP:
      EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
      return FALSE;
    // Any command from the window cancels. The device context is left alone, since this can run
    // inside an escape that is still using it.
    case WM_COMMAND:
      job.cancelled = true;
      // Takes the handle from the message, so EndAbortWindow destroys this window whatever the
      // field held.
      job.abort_window = dialog;
      EndAbortWindow();
      return TRUE;
    default:
      return FALSE;
  }
}
