/*
 * Turns the printer escapes on a device context into calls on a print job. CreateDC picks and
 * resolves the target, builds a PrinterDevice and registers it with gdi, which hands back the
 * handle; a map from handle to device then lets Escape, DeleteDC and PrinterError find it again.
 * Text reaches the job through the device's Text, page and document control through its Escape. A
 * handle that is not in the map gets SP_ERROR, FALSE or an empty string.
 */
#include "platform/print/printer_dc.h"

#include <map>
#include <memory>
#include <string_view>

#include "platform/dos/resolve.h"
#include "platform/print/print_job.h"

namespace platform::print {
namespace {

class PrinterDevice : public gdi::Device {
 public:
  explicit PrinterDevice(PrinterTarget target) : target_(std::move(target)) {}

  void Metrics(TEXTMETRIC* m) override {
    const PrinterMetrics& p = kPrinterMetrics;
    m->tmHeight = static_cast<int16_t>(p.height);
    m->tmAscent = static_cast<int16_t>(p.ascent);
    m->tmDescent = static_cast<int16_t>(p.descent);
    m->tmInternalLeading = static_cast<int16_t>(p.internal_leading);
    m->tmExternalLeading = static_cast<int16_t>(p.external_leading);
    m->tmAveCharWidth = static_cast<int16_t>(p.average_char_width);
    m->tmMaxCharWidth = static_cast<int16_t>(p.max_char_width);
    m->tmWeight = FW_NORMAL;
    m->tmFirstChar = 0x20;
    m->tmLastChar = 0xFF;
    m->tmDefaultChar = '?';
    m->tmBreakChar = ' ';
    m->tmPitchAndFamily = FF_MODERN;
  }
  int Caps(int index) override {
    switch (index) {
      case HORZRES: return kPrinterMetrics.horizontal_resolution;
      case VERTRES: return kPrinterMetrics.vertical_resolution;
      case LOGPIXELSX:
      case LOGPIXELSY: return kPrinterMetrics.pixels_per_inch;
      default: return 0;
    }
  }
  BOOL Text(int x, int y, const char* text, int count) override {
    // The job's result is signed and only a positive one means success, so 0 and the negative
    // failures both become FALSE.
    return job_.Text(x, y, text, count) > 0 ? TRUE : FALSE;
  }

  int Escape(HDC dc, int escape, int count, const void* in) {
    // A job that failed was dropped then: what follows of it is not reported again.
    if ((escape == NEWFRAME || escape == ENDDOC) && started_ && !job_.running()) {
      // error_ is not touched here, so a cause stored by the escape that failed can still be read.
      return static_cast<int16_t>(SP_USERABORT);
    }
    int result = 1;
    switch (escape) {
      case SETABORTPROC: {
        ABORTPROC procedure = reinterpret_cast<ABORTPROC>(const_cast<void*>(in));
        if (procedure == nullptr) {
          job_.SetAbortCallback({});
        } else {
          // The job's callback takes no arguments, so the handle is captured for the procedure; a
          // nonzero answer lets the job go on.
          job_.SetAbortCallback([procedure, dc] { return procedure(dc, 0) != FALSE; });
        }
        return 1;
      }
      case STARTDOC: {
        const char* title = static_cast<const char*>(in);
        // A negative count would become a huge size_t, so it gives an empty title, as a null
        // pointer does.
        std::string_view text = title == nullptr || count <= 0 ? std::string_view() : std::string_view(title, count);
        result = job_.Start(target_, text);
        // Set only by a start that worked: NEWFRAME without one still goes to the job and gets the
        // job's own failure.
        started_ = result > 0;
        break;
      }
      case NEWFRAME: result = job_.NewPage(); break;
      case ENDDOC: result = job_.EndJob(); break;
      case ABORTDOC: job_.Abort(); return 1;
      default: return 0;
    }
    // Success clears the text of an earlier failure. The cases that return directly above leave it
    // alone.
    error_ = result > 0 ? std::string() : job_.error();
    return static_cast<int16_t>(result);
  }

  void Drop() {
    if (job_.running()) job_.Abort();
  }
  const std::string& error() const { return error_; }

 private:
  PrinterTarget target_;
  PrintJob job_;
  std::string error_;
  bool started_ = false;
};

std::map<HDC, std::unique_ptr<PrinterDevice>>& Printers() {
  static std::map<HDC, std::unique_ptr<PrinterDevice>> printers;
  return printers;
}

PrinterDevice* Find(HDC dc) {
  auto found = Printers().find(dc);
  return found == Printers().end() ? nullptr : found->second.get();
}

// The size test comes first so that path[1] exists: "Q:\X.PDF" is a drive path, "/tmp/x.pdf" is
// not.
bool IsDrivePath(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string PrinterError(HDC dc) {
  PrinterDevice* device = Find(dc);
  return device == nullptr ? std::string() : device->error();
}

}  // namespace platform::print

using namespace platform::print;

HDC CreateDC(const char*, const char* device, const char* port, const void*) {
  PrinterTarget target = ChoosePrinterTarget(device == nullptr ? "" : device, port == nullptr ? "" : port);
  if (target.kind == PrinterTarget::Kind::file && IsDrivePath(target.path)) {
    platform::dos::ResolvedPath resolved;
    if (platform::dos::ResolvePath(target.path.c_str(), &resolved) < 0 || resolved.last_given.empty()) return 0;
    // From here on the target holds a host path, which is what the job is given.
    target.path = resolved.host;
  }
  if (target.kind == PrinterTarget::Kind::invalid) return 0;
  auto printer = std::make_unique<PrinterDevice>(std::move(target));
  HDC dc = platform::gdi::CreateDeviceContext(printer.get());
  if (dc == 0) return 0;
  // gdi got only a raw pointer; the map owns the device and must keep it until DeleteDC.
  Printers().emplace(dc, std::move(printer));
  return dc;
}

int Escape(HDC dc, int escape, int count, const void* in, void*) {
  PrinterDevice* device = Find(dc);
  if (device == nullptr) return static_cast<int16_t>(SP_ERROR);
  return device->Escape(dc, escape, count, in);
}

BOOL DeleteDC(HDC dc) {
  auto found = Printers().find(dc);
  if (found == Printers().end()) return FALSE;
  found->second->Drop();
  // The gdi context goes before the map entry, because erasing the entry destroys the device that
  // the context points to.
  platform::gdi::DeleteDeviceContext(dc);
  Printers().erase(found);
  return TRUE;
}
