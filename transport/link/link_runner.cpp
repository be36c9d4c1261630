/*
 * Carries queued streams to their links, one pass over the queue directory per RunOnce. For each
 * destination RunQueue resolves the link and its key, then claims the streams in listed order,
 * surveys each for wholeness and tag, and submits it. The outcome decides what follows: the stream
 * is removed, postponed together with everything behind it, or handed to ReturnToSender and then
 * removed. Retry states read from disk at the start of a queue link one pass to the next.
 */
#include "transport/link/link_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "transport/files.h"
#include "transport/link/link_config.h"
#include "transport/link/link_message.h"
#include "transport/link/link_submit.h"
#include "transport/link/stream_records.h"
#include "transport/post_office.h"
#include "transport/recent_sends.h"
#include "transport/spool.h"
#include "transport/stream_check.h"

namespace transport::link {

namespace {

// The route and the sender are parsed from this part alone; a shorter stream is held whole.
constexpr size_t kHeadKept = 64u << 10;  // the start of a stream: its R and H records

// A queued stream read piece by piece from its file.
StreamReader FileReader(std::shared_ptr<Fd> file) {
  // The lambda shares ownership of the file, which therefore stays open as long as a copy of the
  // reader exists.
  return [file](uint8_t* out, size_t size, uint64_t offset) {
    return static_cast<long>(platform::host::PReadAll(file->get(), out, size, static_cast<off_t>(offset)));
  };
}

// The start of a stream, where its R and H records are.
bool ReadHead(const StreamReader& reader, uint64_t size, std::string* head) {
  head->resize(static_cast<size_t>(std::min<uint64_t>(kHeadKept, size)));
  // The size comes from the claim, so a short read is a failure here and not the end of the
  // stream.
  return reader(reinterpret_cast<uint8_t*>(head->data()), head->size(), 0) == static_cast<long>(head->size());
}

// One pass over a stream: whether it is whole, and its tag. False when it cannot be read.
bool Survey(const StreamReader& reader, uint64_t size, TagState* tag, bool* complete) {
  // The two results are kept apart because the caller treats them differently: an unreadable
  // stream stays queued, while one that was read but is not complete is returned as damaged.
  StreamCheck check;
  std::vector<uint8_t> block(1u << 16);
  for (uint64_t at = 0; at < size;) {
    size_t take = static_cast<size_t>(std::min<uint64_t>(block.size(), size - at));
    if (reader(block.data(), take, at) != static_cast<long>(take)) return false;
    tag->Update(block.data(), take);
    check.Feed(block.data(), take);
    at += take;
  }
  *complete = check.complete();
  return true;
}

// "5 days", "2 hours", "90 seconds".
std::string GiveUpText(int64_t ms) {
  const struct {
    int64_t size;
    const char* unit;
  } units[] = {{86400000, "day"}, {3600000, "hour"}, {60000, "minute"}, {1000, "second"}};
  // Takes the largest unit that divides the time evenly: 5400000 ms is no whole number of hours
  // and gives "90 minutes", and 1500 ms fits no unit and stays "1500 ms".
  for (const auto& unit : units) {
    if (ms >= unit.size && ms % unit.size == 0) {
      int64_t count = ms / unit.size;
      return std::to_string(count) + " " + unit.unit + (count == 1 ? "" : "s");
    }
  }
  return std::to_string(ms) + " ms";
}

}  // namespace

LinkRunner::LinkRunner(std::string post_office, RunnerOptions options, std::FILE* log)
    : dir_(std::move(post_office)), options_(std::move(options)), log_(log) {
  PostOffice office;
  if (office.Open(dir_) == PO_OK) name_ = office.name();
}

int64_t LinkRunner::Now() const {
  if (options_.now_ms) return options_.now_ms();
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void LinkRunner::Log(const std::string& text) {
  if (log_ == nullptr) return;
  std::fprintf(log_, "%s talvo-link: %s\n", LocalTimeText(Now()).c_str(), text.c_str());
  std::fflush(log_);
}

int LinkRunner::RunOnce() {
  // The constructor leaves the name empty when the post office could not be opened, so each pass
  // tries again. Nothing is sent without the name, which goes into the sender, the Message-ID and
  // so the tag.
  if (name_.empty()) {
    PostOffice office;
    if (office.Open(dir_) != PO_OK) return 0;
    name_ = office.name();
  }
  std::vector<std::string> names;
  if (!ListDirectory(dir_ + "/queue", &names)) return 0;
  std::sort(names.begin(), names.end());
  int sent = 0;
  for (const std::string& destination : names) {
    if (options_.stopping && options_.stopping()) break;
    if (IsValidMailName(destination) && IsDirectory(dir_ + "/queue/" + destination)) sent += RunQueue(destination);
  }
  return sent;
}

int LinkRunner::RunQueue(const std::string& destination) {
  const std::string queue = dir_ + "/queue/" + destination;
  std::vector<SpoolEntry> entries;
  // An empty queue returns before its retry file is read, so old states stay on disk until a pass
  // finds mail here again.
  if (!ListSpool(queue, &entries, false) || entries.empty()) return 0;
  LinkChoice choice;
  LinkRecord record;
  LinkKey key;
  if (!ChooseLink(dir_, destination, &choice) || FindLink(dir_, choice.link, &record) != PO_OK) return 0;
  if (!ReadLinkKey(dir_, choice.link, &key)) {
    Log("the key of the link to " + choice.link + " cannot be read; mail for " + destination + " waits");
    return 0;
  }
  std::string password;
  if (!record.auth_user.empty()) ReadLinkPassword(dir_, choice.link, &password);
  std::map<std::string, RetryState> states = ReadRetryStates(dir_, destination);
  // States of streams that have left the queue meanwhile are dropped.
  std::set<std::string> present;
  for (const SpoolEntry& entry : entries) present.insert(entry.id);
  bool states_changed = false;
  for (auto it = states.begin(); it != states.end();) {
    if (present.count(it->first) == 0) {
      it = states.erase(it);
      states_changed = true;
    } else {
      ++it;
    }
  }
  int sent = 0;
  for (const SpoolEntry& entry : entries) {
    if (options_.stopping && options_.stopping()) break;
    auto state = states.find(entry.id);
    const int64_t now = Now();
    // Only the stream at the front is tested against the clock: if it is due in ten minutes, a new
    // one behind it waits as long, which keeps the order.
    if (state != states.end() && state->second.next_try_ms > now) break;  // in order: the rest waits behind it
    std::unique_ptr<SpoolClaim> claim;
    SpoolClaim::Outcome taken = SpoolClaim::Take(queue, entry.id, &claim);
    // A stream that left the queue since it was listed is no obstacle, but one that cannot be
    // claimed for another reason stops the queue, since passing it would break the order.
    if (taken == SpoolClaim::Outcome::kGone) continue;
    if (taken != SpoolClaim::Outcome::kClaimed) break;
    // The stream is read from its file, never held whole: its start for the route, then all
    // of it for its check and its tag, then again as the MTA takes it.
    auto file = std::make_shared<Fd>(platform::host::OpenRegular(queue + "/" + entry.id, O_RDONLY));
    StreamReader reader = FileReader(file);
    std::string head;
    // Breaking off leaves the stream queued and counts no attempt, so a read error never brings it
    // closer to being given up.
    if (!file->valid() || !ReadHead(reader, claim->size(), &head)) {
      Log("queued message " + entry.id + " for " + destination + " cannot be read");
      break;
    }
    std::string own_route;
    StreamRoute(head, &own_route);
    LinkMessage message;
    message.sender = name_;
    message.route = DestinationRoute(choice, destination, own_route);
    message.message_id = LinkMessageId(name_, entry.id);
    // The tag covers the sender, route and Message-ID, so all three must be set before this and
    // stay unchanged until the message is submitted.
    TagState tag(key, message);
    bool complete = false;
    if (!Survey(reader, claim->size(), &tag, &complete)) {
      Log("queued message " + entry.id + " for " + destination + " cannot be read");
      break;
    }
    SubmitResult result;
    if (!complete) {
      result.outcome = Submitted::kPermanent;
      result.reason = "the queued message is damaged";
    } else {
      result = SubmitMessage(record, password, message, tag.Finish(), reader, claim->size(), now / 1000);
    }
    if (result.outcome == Submitted::kTemporary) {
      // The lookup creates a zeroed state on the first failure; zero attempts is what marks the
      // moment from which the give-up time runs.
      RetryState& retry = states[entry.id];
      if (retry.attempts == 0) retry.first_failure_ms = now;
      ++retry.attempts;
      if (now - retry.first_failure_ms < options_.give_up_ms) {
        int64_t wait = options_.retry_min_ms;
        // With the default limits the waits are 1, 2, 4, 8, 16 and 32 minutes. The seventh attempt
        // doubles to 64 and is cut to 60, where it stays. The loop stops once the maximum is
        // reached, so a large attempt count cannot keep doubling.
        for (int i = 1; i < retry.attempts && wait < options_.retry_max_ms; ++i) wait *= 2;
        retry.next_try_ms = now + std::min(wait, options_.retry_max_ms);
        retry.reason = result.reason;
        Log("mail for " + message.route + " waits: " + result.reason + "; next try at " + LocalTimeText(retry.next_try_ms));
        // Written at once because this path returns early; it also saves the states erased so far
        // in this pass.
        WriteRetryStates(dir_, destination, states);
        return sent;
      }
      // Falls through to the permanent case below, with the last temporary reason kept in the text
      // the sender gets.
      result.outcome = Submitted::kPermanent;
      result.reason = "it could not be sent for " + GiveUpText(options_.give_up_ms) + ": " + result.reason;
    }
    if (result.outcome == Submitted::kPermanent) {
      Log("mail for " + message.route + " is returned: " + result.reason);
      // When the return fails the stream must stay queued, or it would vanish without notice; the
      // next pass submits it again.
      if (!ReturnToSender(destination, entry.id, head, reader, claim->size(), message.route, result.reason)) break;
    } else {
      Log("sent " + entry.id + " for " + message.route + " as <" + message.message_id + ">");
    }
    if (!claim->Remove()) {
      Log("queued message " + entry.id + " for " + destination + " cannot be removed");
      break;
    }
    ++sent;
    // The erased state reaches the disk after the loop. If the runner stops before that, a later
    // pass drops it because its id is no longer in the queue.
    states_changed |= states.erase(entry.id) > 0;
  }
  if (states_changed) WriteRetryStates(dir_, destination, states);
  return sent;
}

// True tells the caller that the stream may be removed: a notice is stored for its sender, or the
// stream itself is copied to the failed directory.
bool LinkRunner::ReturnToSender(const std::string& destination, const std::string& id, const std::string& head,
                                const StreamReader& reader, uint64_t size, const std::string& route,
                                const std::string& reason) {
  std::string from, subject;
  StreamSender(head, &from, &subject);
  PostOffice office;
  UserRecord user;
  std::string target;
  if (office.Open(dir_) != PO_OK) return false;
  int16_t found = from.empty() ? PO_ERR_NO_USER : office.FindUser(from, &user);
  // Only a definite "no such user" may lead to the failed directory; on other errors the stream
  // stays queued.
  if (found != PO_OK && found != PO_ERR_NO_USER) return false;  // the users cannot be read now
  if (found == PO_OK) {
    target = office.SpoolDir(from);
  } else {
    // No local sender to tell: the stream is kept aside for the post office's keeper.
    target = dir_ + "/failed";
    if (!MakeDirectory(target) || !MakeDirectory(target + "/" + destination)) return false;
    target += "/" + destination;
    std::unique_ptr<SpoolWriter> writer = SpoolWriter::Begin(target);
    if (!writer) return false;
    std::vector<uint8_t> block(1u << 16);
    for (uint64_t at = 0; at < size;) {
      size_t take = static_cast<size_t>(std::min<uint64_t>(block.size(), size - at));
      if (reader(block.data(), take, at) != static_cast<long>(take) || !writer->Write(block.data(), take)) return false;
      at += take;
    }
    return !writer->Commit().empty();
  }
  std::string text = "Your message \"" + subject + "\" to " + route + " could not be delivered.\r\n\r\n" +
                     "Reason: " + reason + "\r\n";
  std::string notice = NonDeliveryStream(from, "Undeliverable: " + subject, text, Now() / 1000);
  // Once per returned stream, also when the runner stops between the notice and the removal.
  StreamDigest digest;
  // The key is built from the queue id and the destination, which do not change between tries, so
  // a repeated return finds the earlier notice and reports success without storing a second one.
  digest.Feed(reinterpret_cast<const uint8_t*>(id.data()), id.size());
  std::string key = digest.Finish("non-delivery", destination);
  if (WasStored(target, key)) return true;
  std::unique_ptr<SpoolWriter> writer = SpoolWriter::Begin(target);
  if (!writer || !writer->Write(reinterpret_cast<const uint8_t*>(notice.data()), notice.size())) return false;
  return !writer->Commit([&](const std::string& new_id) { return NoteStoring(target, key, new_id); }).empty();
}

}  // namespace transport::link
