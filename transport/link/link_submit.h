// Hands one message to the MTA of a link: over SMTP through libcurl (STARTTLS and AUTH
// through it too), or to a sendmail program on standard input.
#pragma once

#include <string>

#include "transport/link/link_config.h"
#include "transport/link/link_message.h"

namespace transport::link {

enum class Submitted {
  kAccepted,   // 250 after DATA, or the sendmail program exited 0
  kTemporary,  // try again later: no connection, a 4xx reply, sendmail's 75, a signal
  kPermanent,  // a 5xx reply, or another failure of the sendmail program
};

struct SubmitResult {
  Submitted outcome = Submitted::kTemporary;
  std::string reason;  // for the log, the queue list and a non-delivery message
};

// `password` is the auth user's (empty when the link has none).
// The message's stream comes from `reader` (`size` bytes); `tag` is its tag.
SubmitResult SubmitMessage(const LinkRecord& link, const std::string& password, const LinkMessage& message,
                           const std::string& tag, const StreamReader& reader, uint64_t size, int64_t unix_time);
// Connects, says hello, STARTTLS and AUTH as the link asks, then NOOP; for sendmail, checks
// that the program can be run.
SubmitResult TestLink(const LinkRecord& link, const std::string& password);

}  // namespace transport::link
