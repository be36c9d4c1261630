/*
 * Splits a port into a file path or a queue name; a target keeps its default invalid kind unless
 * the name it needs is not empty.
 */
#include "platform/print/printer_target.h"

namespace platform::print {
namespace {

// Only the text is raised to upper case, so the prefix must be given in capitals.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

PrinterTarget ChoosePrinterTarget(std::string_view device_name, std::string_view port) {
  PrinterTarget target;
  if (StartsWithNoCase(port, "FILE:")) {
    // "FILE:Q:\X.PDF" leaves "Q:\X.PDF".
    target.path = std::string(port.substr(5));
    if (!target.path.empty()) target.kind = PrinterTarget::Kind::file;
    return target;
  }
  target.queue = std::string(device_name);
  if (!target.queue.empty()) target.kind = PrinterTarget::Kind::queue;
  return target;
}

}  // namespace platform::print
