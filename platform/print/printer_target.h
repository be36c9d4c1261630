// Where a print job goes, from the printer device entry's device name and port.
#pragma once

#include <string>
#include <string_view>

namespace platform::print {

struct PrinterTarget {
  enum class Kind { file, queue, invalid };
  Kind kind = Kind::invalid;
  std::string path;   // file: the PDF's host path
  std::string queue;  // queue: the CUPS queue's name
  // The longest the print server may take to answer one step (connect, create the job, take a
  // piece of the document) before the job fails.
  int timeout_ms = 10000;
};

// A port "FILE:path" (any letter case) writes a PDF to that path; any other port sends the job
// to the CUPS queue named like the device. "FILE:" without a path and an empty device name
// with a queue port give the invalid target, on which every job fails.
PrinterTarget ChoosePrinterTarget(std::string_view device_name, std::string_view port);

}  // namespace platform::print
