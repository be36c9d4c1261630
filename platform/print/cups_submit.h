// Hands a finished PDF to a CUPS queue over IPP (create the job, send the document), with every
// wait on the print server bounded.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace platform::print {

// Sends the PDF read from `pdf` (from its current position to its end) to `queue` as one job
// named `title_utf8`. The print server is the one CUPS is set up for (CUPS_SERVER, client.conf
// or the local scheduler). Each step that waits for the server gives up after `timeout_ms`.
// `keep_going` is asked between the pieces of the document; false cancels the job.
// Returns 1, SP_ERROR with `*error` saying why, or SP_APPABORT.
int SubmitPdfToQueue(const std::string& queue, const std::string& title_utf8, FILE* pdf, int timeout_ms,
                     const std::function<bool()>& keep_going, std::string* error);

}  // namespace platform::print
