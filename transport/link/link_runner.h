// The link runner of a post office: carries each stream queued for another post office, in
// order, to that post office's MTA. A stream leaves its queue only once the MTA has taken it;
// one that fails for now is tried again later, waiting twice as long each time; one refused
// for good, or failing for longer than the give-up time, goes back to its sender as a
// non-delivery message. The Message-ID of a stream is the same on every try, so the other
// side takes a stream that was sent twice (the runner was stopped between the MTA's answer
// and the removal) only once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "transport/link/link_message.h"
#include "transport/link/link_queue.h"

namespace transport::link {

struct RunnerOptions {
  int64_t retry_min_ms = 60 * 1000;
  int64_t retry_max_ms = 60 * 60 * 1000;
  int64_t give_up_ms = 5ll * 24 * 60 * 60 * 1000;
  std::function<int64_t()> now_ms;  // the wall clock when empty
  std::function<bool()> stopping;   // asked between two streams: true ends the pass
};

class LinkRunner {
 public:
  LinkRunner(std::string post_office, RunnerOptions options, std::FILE* log);
  // Sends what is due in every queue; returns the streams that left their queues.
  int RunOnce();

 private:
  int64_t Now() const;
  int RunQueue(const std::string& destination);
  void Log(const std::string& text);
  // `head` is the start of the stream, `reader` gives all of its `size` bytes.
  bool ReturnToSender(const std::string& destination, const std::string& id, const std::string& head,
                      const StreamReader& reader, uint64_t size, const std::string& route,
                      const std::string& reason);

  std::string dir_;
  std::string name_;
  RunnerOptions options_;
  std::FILE* log_;
};

}  // namespace transport::link
