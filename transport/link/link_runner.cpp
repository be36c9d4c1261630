#include "transport/link/link_runner.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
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

std::string RetryPath(const std::string& post_office, const std::string& destination) {
  return post_office + "/links/" + destination + ".retry";
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool WriteRetryStates(const std::string& post_office, const std::string& destination,
                      const std::map<std::string, RetryState>& states) {
  std::string content;
  for (const auto& [id, state] : states) {
    std::string reason = state.reason;
    std::replace_if(reason.begin(), reason.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    content += id + "\t" + std::to_string(state.first_failure_ms) + "\t" + std::to_string(state.attempts) + "\t" +
               std::to_string(state.next_try_ms) + "\t" + reason + "\n";
  }
  if (!MakeDirectory(post_office + "/links")) return false;
  return ReplaceFile(RetryPath(post_office, destination), content);
}

// The first element of a route and what follows its colon; a quoted tail may hold colons.
void SplitFirst(const std::string& route, std::string* first, std::string* rest) {
  bool quoted = false;
  for (size_t i = 0; i < route.size(); ++i) {
    char c = route[i];
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ':' && !quoted) {
      *first = route.substr(0, i);
      *rest = route.substr(i + 1);
      return;
    }
  }
  *first = route;
  rest->clear();
}

std::string TrimSpaces(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

std::string ReadStream(SpoolClaim* claim, bool* ok) {
  std::string stream(static_cast<size_t>(claim->size()), '\0');
  long got = stream.empty() ? 0 : claim->Peek(reinterpret_cast<uint8_t*>(stream.data()), stream.size());
  *ok = got >= 0 && static_cast<uint64_t>(got) == claim->size();
  return stream;
}

std::string TimeText(int64_t ms) {
  time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm local;
  localtime_r(&seconds, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

std::map<std::string, RetryState> ReadRetryStates(const std::string& post_office, const std::string& destination) {
  std::map<std::string, RetryState> states;
  std::string content;
  if (!ReadWholeFile(RetryPath(post_office, destination), &content, true)) return states;
  for (const std::string& line : Split(content, '\n')) {
    std::vector<std::string> fields = Split(line, '\t');
    if (fields.size() != 5 || !IsMessageId(fields[0])) continue;
    RetryState state;
    state.first_failure_ms = std::strtoll(fields[1].c_str(), nullptr, 10);
    state.attempts = static_cast<int>(std::strtol(fields[2].c_str(), nullptr, 10));
    state.next_try_ms = std::strtoll(fields[3].c_str(), nullptr, 10);
    state.reason = fields[4];
    states[fields[0]] = state;
  }
  return states;
}

bool ChooseLink(const std::string& post_office, const std::string& destination, LinkChoice* choice) {
  PostOffice office;
  RouteRecord route;
  if (office.Open(post_office) != PO_OK || office.FindRoute(destination, &route) != PO_OK) return false;
  if (route.kind != RouteKind::kRoute) {
    *choice = {destination, ""};
    return true;
  }
  std::string first, rest;
  SplitFirst(route.text, &first, &rest);
  *choice = {TrimSpaces(first), route.text};
  return true;
}

std::string DestinationRoute(const LinkChoice& choice, const std::string& destination, const std::string& route) {
  std::string first, rest;
  SplitFirst(route, &first, &rest);
  // A stream sent to this destination names it first; any other route is taken as the part after it.
  bool named = TrimSpaces(first.substr(0, first.find('"'))) == destination;
  if (named && choice.route_prefix.empty()) return route;
  if (!named) rest = route;
  std::string head = choice.route_prefix.empty() ? destination : choice.route_prefix;
  return rest.empty() ? head : head + ":" + rest;
}

std::string WaitingReason(const std::string& post_office, const std::string& destination) {
  LinkChoice choice;
  if (!ChooseLink(post_office, destination, &choice)) return "no route to " + destination;
  LinkRecord record;
  if (FindLink(post_office, choice.link, &record) != PO_OK) return "no link to " + choice.link;
  LinkKey key;
  if (!ReadLinkKey(post_office, choice.link, &key)) return "the key of the link to " + choice.link + " cannot be read";
  return "";
}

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
  std::fprintf(log_, "%s talvo-link: %s\n", TimeText(Now()).c_str(), text.c_str());
  std::fflush(log_);
}

int LinkRunner::RunOnce() {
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
    if (state != states.end() && state->second.next_try_ms > now) break;  // in order: the rest waits behind it
    std::unique_ptr<SpoolClaim> claim;
    SpoolClaim::Outcome taken = SpoolClaim::Take(queue, entry.id, &claim);
    if (taken == SpoolClaim::Outcome::kGone) continue;
    if (taken != SpoolClaim::Outcome::kClaimed) break;
    bool read = false;
    std::string stream = ReadStream(claim.get(), &read);
    if (!read) {
      Log("queued message " + entry.id + " for " + destination + " cannot be read");
      break;
    }
    StreamCheck check;
    check.Feed(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    std::string own_route;
    StreamRoute(stream, &own_route);
    LinkMessage message;
    message.sender = name_;
    message.route = DestinationRoute(choice, destination, own_route);
    message.message_id = LinkMessageId(name_, entry.id);
    message.stream = stream;
    SubmitResult result;
    if (!check.complete()) {
      result.outcome = Submitted::kPermanent;
      result.reason = "the queued message is damaged";
    } else {
      result = SubmitMessage(record, password, BuildLinkMessage(message, key, record.from, record.to, now / 1000));
    }
    if (result.outcome == Submitted::kTemporary) {
      RetryState& retry = states[entry.id];
      if (retry.attempts == 0) retry.first_failure_ms = now;
      ++retry.attempts;
      if (now - retry.first_failure_ms < options_.give_up_ms) {
        int64_t wait = options_.retry_min_ms;
        for (int i = 1; i < retry.attempts && wait < options_.retry_max_ms; ++i) wait *= 2;
        retry.next_try_ms = now + std::min(wait, options_.retry_max_ms);
        retry.reason = result.reason;
        Log("mail for " + message.route + " waits: " + result.reason + "; next try at " + TimeText(retry.next_try_ms));
        WriteRetryStates(dir_, destination, states);
        return sent;
      }
      result.outcome = Submitted::kPermanent;
      result.reason = "it could not be delivered for " + std::to_string(options_.give_up_ms / 3600000) +
                      " hours: " + result.reason;
    }
    if (result.outcome == Submitted::kPermanent) {
      Log("mail for " + message.route + " is returned: " + result.reason);
      if (!ReturnToSender(destination, entry.id, stream, message.route, result.reason)) break;
    } else {
      Log("sent " + entry.id + " for " + message.route + " as <" + message.message_id + ">");
    }
    if (!claim->Remove()) {
      Log("queued message " + entry.id + " for " + destination + " cannot be removed");
      break;
    }
    ++sent;
    states_changed |= states.erase(entry.id) > 0;
  }
  if (states_changed) WriteRetryStates(dir_, destination, states);
  return sent;
}

bool LinkRunner::ReturnToSender(const std::string& destination, const std::string& id, const std::string& stream,
                                const std::string& route, const std::string& reason) {
  std::string from, subject;
  StreamSender(stream, &from, &subject);
  PostOffice office;
  UserRecord user;
  std::string target;
  if (office.Open(dir_) == PO_OK && !from.empty() && office.FindUser(from, &user) == PO_OK) {
    target = office.SpoolDir(from);
  } else {
    // No local sender to tell: the stream is kept aside for the post office's keeper.
    target = dir_ + "/failed";
    if (!MakeDirectory(target) || !MakeDirectory(target + "/" + destination)) return false;
    target += "/" + destination;
    std::unique_ptr<SpoolWriter> writer = SpoolWriter::Begin(target);
    if (!writer || !writer->Write(reinterpret_cast<const uint8_t*>(stream.data()), stream.size())) return false;
    return !writer->Commit().empty();
  }
  std::string text = "Your message \"" + subject + "\" to " + route + " could not be delivered.\r\n\r\n" +
                     "Reason: " + reason + "\r\n";
  std::string notice = NonDeliveryStream(from, "Undeliverable: " + subject, text, Now() / 1000);
  // Once per returned stream, also when the runner stops between the notice and the removal.
  StreamDigest digest;
  digest.Feed(reinterpret_cast<const uint8_t*>(id.data()), id.size());
  std::string key = digest.Finish("non-delivery", destination);
  if (WasStored(target, key)) return true;
  std::unique_ptr<SpoolWriter> writer = SpoolWriter::Begin(target);
  if (!writer || !writer->Write(reinterpret_cast<const uint8_t*>(notice.data()), notice.size())) return false;
  return !writer->Commit([&](const std::string& new_id) { return NoteStoring(target, key, new_id); }).empty();
}

}  // namespace transport::link
