/*
 * Submits a spooled PDF to a CUPS queue as one job over a single HTTP connection. It creates the
 * job, takes the job id from the answer, streams the file in pieces as the body of a second
 * request and then reads the server's verdict. Once the job id is known, each failure leaves
 * through `cancel`, which asks the server to drop the half-sent job.
 */
#include "platform/print/cups_submit.h"

#include <cups/cups.h>

#include <memory>
#include <vector>

#include "platform/print/print_job.h"

namespace platform::print {
namespace {

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

// Called when the server has not answered within the timeout: stop waiting.
int GiveUp(http_t*, void*) { return 0; }

// CUPS keeps only its latest error, so this has to run before another CUPS call replaces it.
std::string LastCupsError(const char* step) {
  const char* text = cupsLastErrorString();
  return std::string(step) + ": " + (text && *text ? text : "no answer from the print server");
}

}  // namespace

int SubmitPdfToQueue(const std::string& queue, const std::string& title_utf8, FILE* pdf, int timeout_ms,
                     const std::function<bool()>& keep_going, std::string* error) {
  cupsSetServer(nullptr);  // take CUPS_SERVER as it is now, not as it was at the first job
  Connection http(
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeout_ms, nullptr));
  if (!http) {
    *error = std::string("cannot reach the print server ") + cupsServer();
    return SP_ERROR;
  }
  // CUPS takes seconds here: 300 ms becomes 0.3, a fraction that integer division would lose.
  httpSetTimeout(http.get(), timeout_ms / 1000.0, GiveUp, nullptr);

  // The IPP requests are built here rather than with cupsCreateJob, which first looks the queue
  // up over a connection of its own that waits a minute for a silent server.
  std::string resource = "/printers/" + queue;
  char uri[HTTP_MAX_URI];
  // Assembling the URI also encodes what a plain paste would not: a blank in a queue name becomes
  // %20.
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                       queue.c_str()) < HTTP_URI_STATUS_OK) {
    *error = "print queue " + queue + ": not a valid queue name";
    return SP_ERROR;
  }
  auto new_request = [&](ipp_op_t operation) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
  };

  ipp_t* create = new_request(IPP_OP_CREATE_JOB);
  if (!title_utf8.empty()) {
    ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title_utf8.c_str());
  }
  ipp_t* created = cupsDoRequest(http.get(), create, resource.c_str());  // frees `create`
  ipp_attribute_t* job_id = created ? ippFindAttribute(created, "job-id", IPP_TAG_INTEGER) : nullptr;
  // A refused request and an answer without a job id both give 0, which means no job below.
  int job = job_id && cupsLastError() <= IPP_STATUS_OK_CONFLICTING ? ippGetInteger(job_id, 0) : 0;
  ippDelete(created);
  if (job == 0) {
    *error = LastCupsError(("print queue " + queue).c_str());
    return SP_ERROR;
  }

  // Callers build `why` before the cancel request goes out, so the message describes the step that
  // failed.
  auto cancel = [&](int result, std::string why) {
    cupsCancelJob2(http.get(), queue.c_str(), job, 0);
    *error = std::move(why);
    return result;
  };
  ipp_t* send = new_request(IPP_OP_SEND_DOCUMENT);
  ippAddInteger(send, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_PDF);
  ippAddBoolean(send, IPP_TAG_OPERATION, "last-document", 1);
  // The length is not given in advance, so the body goes out in chunks; HTTP_STATUS_CONTINUE means
  // the server will take them.
  http_status_t status = cupsSendRequest(http.get(), send, resource.c_str(), CUPS_LENGTH_VARIABLE);
  ippDelete(send);
  if (status != HTTP_STATUS_CONTINUE) return cancel(SP_ERROR, LastCupsError("sending the document"));

  std::vector<char> piece(64 * 1024);
  for (;;) {
    size_t got = fread(piece.data(), 1, piece.size(), pdf);
    // Zero bytes can mean the end of the file or a read error; ferror tells them apart after the
    // loop.
    if (got == 0) break;
    if (cupsWriteRequestData(http.get(), piece.data(), got) != HTTP_STATUS_CONTINUE) {
      return cancel(SP_ERROR, LastCupsError("sending the document"));
    }
    if (keep_going && !keep_going()) return cancel(SP_APPABORT, "the job was cancelled");
  }
  if (ferror(pdf)) return cancel(SP_ERROR, "the spooled document could not be read back");
  ipp_t* answer = cupsGetResponse(http.get(), resource.c_str());
  ippDelete(answer);
  // Only the pointer is tested here; the deleted answer itself is not read.
  if (!answer || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    return cancel(SP_ERROR, LastCupsError("finishing the job"));
  }
  return 1;
}

}  // namespace platform::print
