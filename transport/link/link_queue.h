// The queues of a post office as the links see them: which link the mail for a destination
// takes and with what route, and why a queued stream still waits (the retry states the runner
// keeps, or a missing route, link or key). Read by the runner and by talvo-postoffice.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace transport::link {

// Why a queued stream still waits, as the runner last left it (links/DEST.retry).
struct RetryState {
  int64_t first_failure_ms = 0;
  int attempts = 0;
  int64_t next_try_ms = 0;
  std::string reason;
};

// The retry states of the streams queued for `destination`, by message id.
std::map<std::string, RetryState> ReadRetryStates(const std::string& post_office, const std::string& destination);

// Where the mail queued for `destination` leaves: the name of the link it takes (itself, or
// the first hop of the route to it) and the route prefix to put before the stream's own route
// after its first element ("" for a link of its own). False when no route names it.
struct LinkChoice {
  std::string link;
  std::string route_prefix;
};
bool ChooseLink(const std::string& post_office, const std::string& destination, LinkChoice* choice);
// The route sent for a stream queued for a destination with `choice`, from the stream's own route.
std::string DestinationRoute(const LinkChoice& choice, const std::string& destination, const std::string& route);

// A time of the runner's clock (ms since 1970) as local "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText(int64_t ms);

// Why the mail queued for `destination` waits: "" when it can leave now.
std::string WaitingReason(const std::string& post_office, const std::string& destination);

// Replaces the retry states of `destination` (links/DEST.retry).
bool WriteRetryStates(const std::string& post_office, const std::string& destination,
                      const std::map<std::string, RetryState>& states);

}  // namespace transport::link
