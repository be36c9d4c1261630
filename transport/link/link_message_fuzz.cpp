// Feeds arbitrary bytes to what takes apart a message a link brings in, as a hostile sender or a
// damaged MTA queue could hand it to talvo-postoffice receive: the message itself, and the
// stream it carries (its route, its sender, the route rewritten for a next hop, its return
// address routed back). Nothing may crash; a message that parses carries a valid sender, a
// rewritten route reads back, and the return address comes out the same however the stream's
// bytes are cut into pieces.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transport/link/link_message.h"
#include "transport/link/return_address.h"
#include "transport/link/stream_records.h"
#include "transport/post_office.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  transport::link::LinkMessage message;
  std::string problem;
  const bool parsed = transport::link::ParseLinkMessage(text, &message, &problem);
  if (parsed && !transport::IsValidMailName(message.sender)) std::abort();
  if (!parsed && problem.empty()) std::abort();
  // The bytes as a stream too, so both readers see hostile records.
  const std::string* streams[] = {&text, &message.stream};
  for (const std::string* stream : streams) {
    std::string route, from, subject;
    const bool routed = transport::link::StreamRoute(*stream, &route);
    transport::link::StreamSender(*stream, &from, &subject);
    if (from.size() > 23 || subject.size() > 29) std::abort();
    std::string moved = transport::link::WithRoute(*stream, "FAR:ZED");
    if (!routed && moved != *stream) std::abort();
    if (routed && (!transport::link::StreamRoute(moved, &route) || route != "FAR:ZED")) std::abort();
    std::string whole, pieces;
    auto edit = [&](std::string* out, size_t piece) {
      transport::link::ReturnAddressEditor editor("PO1", [out](const std::string& bytes, bool) {
        *out += bytes;
        return true;
      });
      bool fed = true;
      for (size_t at = 0; fed && at < stream->size(); at += piece)
        fed = editor.Feed(stream->data() + at, std::min(piece, stream->size() - at));
      if (fed) editor.Finish();
      return fed;
    };
    const bool edited = edit(&whole, stream->size() + 1);
    if (edit(&pieces, 7) != edited || (edited && whole != pieces)) std::abort();
  }
  return 0;
}
