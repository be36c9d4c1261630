// The few records of a message stream that the links read or write: the R record (the
// route the copy travels), the sender of the H record, and the non-delivery message a link
// returns to a sender.
#pragma once

#include <cstdint>
#include <string>

namespace transport::link {

// The text of the stream's first R record; false when it has none or the stream is malformed.
bool StreamRoute(const std::string& stream, std::string* route);
// The from name of the stream's H record; false when it has none.
bool StreamSender(const std::string& stream, std::string* from, std::string* subject);
// The stream with the text of its first record of `tag` replaced by `text` (all else byte for
// byte); the stream unchanged when it has no such record.
std::string WithRecordText(const std::string& stream, char tag, const std::string& text);
// The same for the R record: the route the copy travels.
std::string WithRoute(const std::string& stream, const std::string& route);
// A text record: `text` and its NUL, flags 0.
std::string TextRecord(char tag, const std::string& text);
// A message from POSTMASTER to `user` with `text` as its body.
std::string NonDeliveryStream(const std::string& user, const std::string& subject, const std::string& text,
                              int64_t unix_time);

}  // namespace transport::link
