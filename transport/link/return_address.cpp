/*
 * Runs a stream, handed over in chunks of any size, through a small state machine. Feed collects a
 * six-byte header, HeaderDone decides whether the body passes straight to the sink or is held, and
 * RecordDone or HeldDone closes the record and goes back to collecting a header. The from name
 * kept from an H record stands in for a missing or empty B text, so it helps only when the H comes
 * first. A false from one of these steps ends the work; after the last Feed the caller runs Finish
 * to let go of what is still held.
 */
#include "transport/link/return_address.h"

#include <algorithm>
#include <string_view>

#include "platform/kernel/bytes.h"
#include "transport/link/stream_records.h"

namespace transport::link {

namespace {

constexpr size_t kFromAt = 54;  // the from name in the H record, 23 characters and a NUL
constexpr size_t kFromSize = 24;

// The text of a text record's body: up to its first NUL.
std::string BodyText(const std::string& record) {
  // Skips the six header bytes, so the record must hold at least those.
  std::string text = record.substr(6);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace

std::string RouteThrough(const std::string& through, const std::string& text) {
  // A comma marks several routes: "ANN,BOB" through "PO1" becomes "PO1:(ANN,BOB)".
  if (text.find(',') != std::string::npos) return through + ":(" + text + ")";
  return through + ":" + text;
}

bool ReturnAddressEditor::Feed(const char* data, size_t size) {
  while (size > 0) {
    size_t take = size;
    switch (mode_) {
      case Mode::kHeader:
        // A chunk may end inside a header: with 4 bytes collected, at most 2 more are taken here.
        take = std::min(size, 6 - header_.size());
        header_.append(data, take);
        if (header_.size() == 6 && !HeaderDone()) return false;
        break;
      case Mode::kPass:
        take = static_cast<size_t>(std::min<uint64_t>(size, body_left_));
        // Keeps no more than the first 78 bytes of the H body, where the from name ends, however
        // the chunks fall.
        if (in_header_record_ && header_body_.size() < kFromAt + kFromSize)
          header_body_.append(data, std::min(take, kFromAt + kFromSize - header_body_.size()));
        if (!sink_(std::string(data, take), false)) return false;
        body_left_ -= take;
        if (body_left_ == 0 && !RecordDone()) return false;
        break;
      case Mode::kHold:
        take = static_cast<size_t>(std::min<uint64_t>(size, body_left_));
        held_.append(data, take);
        body_left_ -= take;
        if (body_left_ == 0 && !HeldDone()) return false;
        break;
      case Mode::kAfterEnd:
        take = size;
        if (!sink_(std::string(data, size), false)) return false;
        break;
    }
    data += take;
    size -= take;
  }
  return true;
}

bool ReturnAddressEditor::HeaderDone() {
  const char tag = header_[0];
  const uint32_t length = bytes::GetU32(reinterpret_cast<const uint8_t*>(header_.data()) + 2);
  const bool first = first_record_;
  first_record_ = false;
  body_left_ = length;
  if (tag == 'B') {
    // Checked before a byte of the body is held, so a length field cannot make held_ grow without
    // bound.
    if (length > kRouteRecordLimit) {
      too_long_ = true;
      return false;
    }
    held_ = std::move(header_);
    header_.clear();
    route_held_ = false;
    mode_ = Mode::kHold;
    // An empty body gives Feed nothing to count down, so the record is closed here.
    return length > 0 || HeldDone();
  }
  if (first && tag == 'R' && length <= kRouteRecordLimit) {
    held_ = std::move(header_);
    header_.clear();
    route_held_ = true;
    mode_ = Mode::kHold;
    return length > 0 || HeldDone();
  }
  // E is outside this list too, so a stream without a text record still gets its B before the end.
  // The B must reach the sink ahead of this header.
  if (std::string_view("RHDCIT").find(tag) == std::string_view::npos && !MakeReturnAddress()) return false;
  in_header_record_ = tag == 'H';
  header_body_.clear();
  const bool sent = sink_(header_, false);
  header_.clear();
  mode_ = tag == 'E' ? Mode::kAfterEnd : Mode::kPass;
  if (!sent) return false;
  return mode_ == Mode::kAfterEnd || length > 0 || RecordDone();
}

bool ReturnAddressEditor::RecordDone() {
  if (in_header_record_ && header_body_.size() > kFromAt) {
    // BodyText skips a header, so six NULs take its place.
    from_ = BodyText(std::string(6, '\0') + header_body_.substr(kFromAt, kFromSize - 1));
  }
  in_header_record_ = false;
  mode_ = Mode::kHeader;
  return true;
}

bool ReturnAddressEditor::HeldDone() {
  mode_ = Mode::kHeader;
  std::string record = std::move(held_);
  held_.clear();
  if (route_held_) return sink_(record, true);
  // A B record. An empty one says nothing: the from name stands in for it, as it would for
  // the reader.
  std::string text = BodyText(record);
  if (text.empty()) text = from_;
  if (text.empty()) return sink_(record, false);
  std::string address = RouteThrough(through_, text);
  // The 1 is the NUL that TextRecord adds: an address of 65535 characters just fits.
  if (address.size() + 1 > kRouteRecordLimit) {
    too_long_ = true;
    return false;
  }
  has_return_ = true;
  return_address_ = address;
  return sink_(TextRecord('B', address), false);
}

bool ReturnAddressEditor::MakeReturnAddress() {
  if (has_return_) return true;
  has_return_ = true;
  if (from_.empty()) return true;
  return_address_ = RouteThrough(through_, from_);
  return sink_(TextRecord('B', return_address_), false);
}

bool ReturnAddressEditor::Finish() {
  // At most one of the two has bytes, since header_ is emptied when held_ takes it over.
  std::string rest = held_ + header_;
  held_.clear();
  header_.clear();
  return rest.empty() || sink_(rest, false);
}

}  // namespace transport::link
