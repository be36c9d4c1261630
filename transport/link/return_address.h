// The return address of a stream that came in through a link. A reply goes to the message's
// sender text (its B record), which the sending client wrote for its own post office ("ANN");
// here it must name the way back ("PO1:ANN"), so the post office that takes a stream from a
// link puts the sending post office in front of it, and each hop on adds itself the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace transport::link {

// The longest R or B record a post office takes from a link as a route: a longer R passes as
// it came, and a return address that would grow past it cannot be carried at all.
constexpr uint32_t kRouteRecordLimit = 64u << 10;

// The route `text` reached through post office `through`: "PO1:ANN", "PO1:HUB:ANN"; several
// routes in parentheses, so that each of them goes through it.
std::string RouteThrough(const std::string& through, const std::string& text);

// Passes a stream record by record with its return address routed through `through`: every
// B record's text gets the route in front, and a stream without one gets a B made from its H
// record's from name, where a B record stands (before its first record that is none of R, H,
// D, C, I, T). All other bytes pass unchanged. Only the first R record (whole, for the copies
// that go on to a next hop with a route of their own) and B records are held.
class ReturnAddressEditor {
 public:
  // Takes the stream's bytes as they are to be stored; `route_record` marks the stream's first
  // R record, whole. False stops the editor.
  using Sink = std::function<bool(const std::string& bytes, bool route_record)>;
  ReturnAddressEditor(std::string through, Sink sink) : through_(std::move(through)), sink_(std::move(sink)) {}

  // False when the sink failed, or when the return address is too long to carry (too_long()).
  bool Feed(const char* data, size_t size);
  // At the end of the bytes: a record still held (a stream cut short) passes as it came.
  bool Finish();
  bool too_long() const { return too_long_; }
  // The return address the stored stream carries; empty when it has none.
  const std::string& return_address() const { return return_address_; }

 private:
  enum class Mode { kHeader, kPass, kHold, kAfterEnd };
  bool HeaderDone();
  bool RecordDone();
  bool HeldDone();
  // The B made from the from name, for a stream that reached its text without one.
  bool MakeReturnAddress();

  std::string through_;
  Sink sink_;
  Mode mode_ = Mode::kHeader;
  std::string header_;
  std::string held_;  // a held record, its header included
  uint64_t body_left_ = 0;
  bool first_record_ = true;
  bool route_held_ = false;  // the record held is the first R
  bool in_header_record_ = false;
  std::string header_body_;  // the start of the H record, up to the end of its from name
  std::string from_;
  bool has_return_ = false;
  bool too_long_ = false;
  std::string return_address_;
};

}  // namespace transport::link
