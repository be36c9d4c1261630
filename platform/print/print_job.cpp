/*
 * Renders positioned text to a PDF through cairo and delivers it when the job ends. Start opens a
 * temporary file and sets up the page scale and font; cairo then pushes PDF bytes into that file
 * through Output::Write. A write error is held in `write_errno` until CheckOutput turns it into an
 * SP_ result. EndJob renames the file or passes it to SubmitPdfToQueue, while Fail and Abort drop
 * the output, whose destructor removes the file.
 */
#include "platform/print/print_job.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/print/cups_submit.h"
#include "platform/kernel/cp1252.h"

namespace platform::print {
namespace {

// US Letter in PDF points, with a quarter-inch margin round the device's page.
constexpr double kSheetWidth = 612;
constexpr double kSheetHeight = 792;
constexpr double kSheetMargin = 18;
// The font's em in device pixels; its advance is stretched to the 12-pixel cell.
constexpr double kFontEm = 16;

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// A used-up quota counts as a full disk.
int ResultOfErrno(int error_number) { return error_number == ENOSPC || error_number == EDQUOT ? SP_OUTOFDISK : SP_ERROR; }

}  // namespace

// The PDF under construction: its temporary file and the cairo surface that writes into it.
struct PrintJob::Output {
  std::string temp_path;
  FILE* file = nullptr;
  int write_errno = 0;
  bool discard = false;  // an aborted job's last bytes go nowhere
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;

  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<Output*>(closure);
    if (self->discard) return CAIRO_STATUS_SUCCESS;
    // After the first error nothing more is written, so the errno that caused it is the one
    // reported.
    if (self->write_errno != 0) return CAIRO_STATUS_WRITE_ERROR;
    if (fwrite(data, 1, length, self->file) != length) {
      // A short write may leave errno at 0, which means no error here, so EIO takes its place.
      self->write_errno = errno ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  // Clears both pointers, so the destructor can call this again after EndJob has done so.
  void CloseCairo() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);  // finishes the PDF into Write
    cr = nullptr;
    surface = nullptr;
  }

  ~Output() {
    // Has to be set before cairo closes, because closing an unfinished surface still sends bytes
    // to Write.
    discard = true;
    CloseCairo();
    if (file) fclose(file);
    // An empty path means the file was renamed to its target and must stay.
    if (!temp_path.empty()) unlink(temp_path.c_str());
  }
};

PrintJob::PrintJob() = default;

PrintJob::~PrintJob() {
  if (state_ == State::running) Abort();
}

int PrintJob::Fail(int result, std::string why) {
  error_ = std::move(why);
  if (state_ == State::running) Abort();
  return result;
}

int PrintJob::Start(const PrinterTarget& target, std::string_view title) {
  // Fail aborts the job that is running, so after this neither job goes on.
  if (state_ == State::running) return Fail(SP_ERROR, "a job is already running");
  target_ = target;
  title_ = std::string(title);
  pages_ = 0;
  page_has_text_ = false;
  error_.clear();
  if (target.kind == PrinterTarget::Kind::invalid) {
    return Fail(SP_ERROR, "no printer: the device entry names neither a FILE: port nor a print queue");
  }

  auto output = std::make_unique<Output>();
  // A file target grows beside its final name, so the rename at the end stays on one file system.
  std::string pattern =
      (target.kind == PrinterTarget::Kind::file ? target.path : TempDirectory() + "/talvo-print") + ".XXXXXX";
  // mkostemp fills in the X characters in place, so `pattern` holds the real file name from here
  // on.
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    int saved = errno;
    return Fail(ResultOfErrno(saved), "cannot create " + pattern + ": " + std::strerror(saved));
  }
  output->temp_path = pattern;
  output->file = fdopen(fd, "w+b");
  if (!output->file) {
    // No FILE owns the descriptor yet, so it is closed by hand; `output` removes the file on
    // return.
    close(fd);
    return Fail(SP_OUTOFMEMORY, "cannot open " + pattern);
  }

  output->surface = cairo_pdf_surface_create_for_stream(Output::Write, output.get(), kSheetWidth, kSheetHeight);
  output->cr = cairo_create(output->surface);
  // cairo_create on a failed surface gives a context in error, so this one check covers both.
  if (cairo_status(output->cr) != CAIRO_STATUS_SUCCESS) return Fail(SP_OUTOFMEMORY, "cairo cannot make a PDF");
  std::string title_utf8 = Windows1252ToUtf8(title_);
  cairo_pdf_surface_set_metadata(output->surface, CAIRO_PDF_METADATA_TITLE, title_utf8.c_str());

  cairo_t* cr = output->cr;
  const auto& m = kPrinterMetrics;
  // The width allows 576 / 960 = 0.6 and the height 756 / 1320, about 0.573. The smaller one fits
  // both ways; it leaves 18 points above and below and about 31 at each side.
  double scale = std::min((kSheetWidth - 2 * kSheetMargin) / m.horizontal_resolution,
                          (kSheetHeight - 2 * kSheetMargin) / m.vertical_resolution);
  cairo_translate(cr, (kSheetWidth - m.horizontal_resolution * scale) / 2,
                  (kSheetHeight - m.vertical_resolution * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 1);
  cairo_text_extents_t cell;
  cairo_text_extents(cr, "M", &cell);
  double advance = cell.x_advance > 0 ? cell.x_advance : 0.6;
  cairo_matrix_t font;
  // Measured at size 1, the advance is a fraction of an em. With 0.6, the font is scaled 12 / 0.6
  // = 20 across and 16 down, so each character moves on by 12 pixels.
  cairo_matrix_init_scale(&font, m.average_char_width / advance, kFontEm);
  cairo_set_font_matrix(cr, &font);
  cairo_set_source_rgb(cr, 0, 0, 0);

  output_ = std::move(output);
  // Set before CheckOutput, so that a failure there aborts the job and removes its file.
  state_ = State::running;
  return CheckOutput();
}

int PrintJob::CheckOutput() {
  // Asked before cairo's own status, which would say only that a write failed and not that the
  // disk is full.
  if (output_->write_errno != 0) {
    int saved = output_->write_errno;
    return Fail(ResultOfErrno(saved), "cannot write " + output_->temp_path + ": " + std::strerror(saved));
  }
  cairo_status_t status = cairo_status(output_->cr);
  if (status == CAIRO_STATUS_NO_MEMORY) return Fail(SP_OUTOFMEMORY, "out of memory while drawing the page");
  if (status != CAIRO_STATUS_SUCCESS) return Fail(SP_ERROR, cairo_status_to_string(status));
  return 1;
}

bool PrintJob::KeepGoing() { return !keep_going_ || keep_going_(); }

int PrintJob::Text(int x, int y, const char* text, int count) {
  if (state_ != State::running) return SP_ERROR;
  if (!text || count <= 0) return 1;
  std::string cells(text, static_cast<size_t>(count));
  for (char& c : cells) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';  // keep every character on its cell
  }
  std::string utf8 = Windows1252ToUtf8(cells);
  // Cairo places text by its baseline: a cell top at y = 40 puts the baseline at 54.
  cairo_move_to(output_->cr, x, y + kPrinterMetrics.ascent);
  cairo_show_text(output_->cr, utf8.c_str());
  page_has_text_ = true;
  return CheckOutput();
}

int PrintJob::NewPage() {
  if (state_ != State::running) return SP_ERROR;
  cairo_show_page(output_->cr);
  ++pages_;
  page_has_text_ = false;
  // Out to the file now, so a full disk shows at this page rather than at the end of the job.
  if (fflush(output_->file) != 0 && output_->write_errno == 0) output_->write_errno = errno ? errno : EIO;
  int result = CheckOutput();
  if (result < 0) return result;
  if (!KeepGoing()) return Fail(SP_APPABORT, "the job was cancelled");
  return 1;
}

int PrintJob::EndJob() {
  if (state_ != State::running) return SP_ERROR;
  // This last NewPage also asks the abort callback, so the job can still be cancelled here.
  if (page_has_text_) {
    int result = NewPage();
    if (result < 0) return result;
  }
  // Writes the end of the PDF while its errors can still be checked; CloseCairo reports none.
  cairo_surface_finish(output_->surface);
  int result = CheckOutput();
  if (result < 0) return result;
  output_->CloseCairo();
  FILE* file = output_->file;
  // The data is synced before the rename, so the earlier file is not replaced by one still on its
  // way to disk.
  if (fflush(file) != 0 || fsync(fileno(file)) != 0) {
    int saved = errno;
    return Fail(ResultOfErrno(saved), "cannot write " + output_->temp_path + ": " + std::strerror(saved));
  }

  if (target_.kind == PrinterTarget::Kind::file) {
    if (rename(output_->temp_path.c_str(), target_.path.c_str()) != 0) {
      int saved = errno;
      return Fail(SP_ERROR, "cannot write " + target_.path + ": " + std::strerror(saved));
    }
    output_->temp_path.clear();  // it is the target now
  } else if (pages_ > 0) {
    // SubmitPdfToQueue reads from the current position, which is at the end after writing. A job
    // without pages skips this and still succeeds.
    rewind(file);
    std::string why;
    result = SubmitPdfToQueue(target_.queue, Windows1252ToUtf8(title_), file, target_.timeout_ms, keep_going_, &why);
    if (result < 0) return Fail(result, why);
  }
  // For a queue target this also deletes the spooled file.
  output_.reset();
  state_ = State::ended;
  return 1;
}

void PrintJob::Abort() {
  if (state_ != State::running) return;
  output_.reset();  // drops the temporary file
  state_ = State::aborted;
}

void ReleasePrinterFontCaches() {
  // Cairo lets go of its fonts first, since they hold fontconfig objects that FcFini expects to be
  // released.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace platform::print
