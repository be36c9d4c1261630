// A print job: pages of positioned 8-bit text rendered to PDF with cairo, then written to a
// file or handed to a CUPS queue.
//
// The device is a line printer of fixed pitch: 10 characters an inch, 6 lines an inch, at 120
// device pixels an inch both ways. A page is 960 x 1320 pixels, 80 columns of 66 lines; the font
// a device context reports for it (kPrinterMetrics) has cells of 12 x 20 pixels: height 18 with
// an ascent of 14 and a descent of 4, external leading 2, average and maximum width 12. Text
// positions are the top left of the first cell, as TextOut has them. Each page becomes one US
// Letter page of the PDF, scaled to fit inside a quarter-inch margin.
//
// Pages are drawn as text arrives and handed to cairo's PDF stream when the page ends, so a
// long job never sits in memory. The PDF grows in a temporary file: a FILE: target gets it
// renamed into place when the job ends (an aborted job leaves the old file alone), a queue
// target has it streamed to the print server and then deleted.
//
// Results follow the printer escapes: positive for success, SP_* for failure.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/print/printer_target.h"

namespace platform::print {

constexpr int SP_ERROR = -1;       // general failure; `error()` says what
constexpr int SP_APPABORT = -2;    // the abort callback ended the job
constexpr int SP_USERABORT = -3;   // the job was aborted before
constexpr int SP_OUTOFDISK = -4;   // the PDF could not be written for lack of space
constexpr int SP_OUTOFMEMORY = -5;

struct PrinterMetrics {
  int horizontal_resolution;  // HORZRES, pixels
  int vertical_resolution;    // VERTRES, pixels
  int pixels_per_inch;        // LOGPIXELSX and LOGPIXELSY
  int height;                 // tmHeight
  int ascent;                 // tmAscent
  int descent;                // tmDescent
  int internal_leading;       // tmInternalLeading
  int external_leading;       // tmExternalLeading
  int average_char_width;     // tmAveCharWidth
  int max_char_width;         // tmMaxCharWidth
};
constexpr PrinterMetrics kPrinterMetrics = {960, 1320, 120, 18, 14, 4, 0, 2, 12, 12};

class PrintJob {
 public:
  PrintJob();
  ~PrintJob();  // an unfinished job is aborted
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  // Starts the document (STARTDOC). Returns 1, or SP_ERROR when the target is invalid or its
  // file cannot be created, SP_OUTOFDISK when there is no space for it.
  int Start(const PrinterTarget& target, std::string_view title);
  // Called while the job waits for the output (at each new page and between the pieces sent
  // to the print server); returning false aborts the job (SETABORTPROC).
  void SetAbortCallback(std::function<bool()> keep_going) { keep_going_ = std::move(keep_going); }

  // Draws `count` bytes of Windows-1252 text with its first cell's top left at (x, y).
  // Control characters print as blanks. Returns 1, or SP_ERROR without a running job.
  int Text(int x, int y, const char* text, int count);
  // Ends the page (NEWFRAME): it goes out even when nothing was drawn on it.
  int NewPage();
  // Ends the document (ENDDOC): a page with text drawn since the last NewPage goes out first,
  // then the PDF goes to its target. Returns 1 or an SP_ value.
  int EndJob();
  // Drops the job; nothing reaches the target.
  void Abort();

  bool running() const { return state_ == State::running; }
  int pages() const { return pages_; }
  // What went wrong at the last failure, for a log.
  const std::string& error() const { return error_; }

 private:
  enum class State { idle, running, ended, aborted };
  struct Output;

  int Fail(int result, std::string why);
  int CheckOutput();
  bool KeepGoing();

  State state_ = State::idle;
  PrinterTarget target_;
  std::string title_;
  std::function<bool()> keep_going_;
  std::unique_ptr<Output> output_;
  bool page_has_text_ = false;
  int pages_ = 0;
  std::string error_;
};

// Cairo and fontconfig keep their font caches for the life of the process. A program calls this
// once at exit, after its last job, so the sanitizer build's leak checker stays quiet.
void ReleasePrinterFontCaches();

}  // namespace platform::print
