/*
 * Decides how mail queued for a destination leaves the post office, and keeps the retry file of
 * each destination. ChooseLink turns a destination into a link name and a route prefix, and
 * DestinationRoute joins that prefix to the route a stream carries. WaitingReason makes the
 * lookups a sending pass depends on, in the same order, and words the first that fails. Between
 * passes the retry states live in a tab-separated text file, one line per message id, which is
 * rewritten whole.
 */
#include "transport/link/link_queue.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "transport/files.h"
#include "transport/link/link_config.h"
#include "transport/post_office.h"
#include "transport/spool.h"

namespace transport::link {

namespace {

std::string RetryPath(const std::string& post_office, const std::string& destination) {
  return post_office + "/links/" + destination + ".retry";
}

// The first element of a route and what follows its colon; a quoted tail may hold colons.
void SplitFirst(const std::string& route, std::string* first, std::string* rest) {
  bool quoted = false;
  for (size_t i = 0; i < route.size(); ++i) {
    char c = route[i];
    if (quoted && c == '\\') {
      // Steps over the escaped character, so that an escaped quote does not end the quoted part
      // and let a later colon split the route.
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

}  // namespace

std::string LocalTimeText(int64_t ms) {
  time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm local;
  localtime_r(&seconds, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::map<std::string, RetryState> ReadRetryStates(const std::string& post_office, const std::string& destination) {
  std::map<std::string, RetryState> states;
  std::string content;
  // A file that cannot be read gives no states, so the queued streams then count as untried and
  // due.
  if (!ReadWholeFile(RetryPath(post_office, destination), &content, true)) return states;
  for (const std::string& line : SplitFields(content, '\n')) {
    std::vector<std::string> fields = SplitFields(line, '\t');
    // A line without exactly five fields, or with a malformed id, is dropped alone; the others
    // still load.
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
  // For the route "HUB:PO2" the link is HUB, while the prefix keeps the whole text, HUB included.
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
  // With destination PO2 and prefix "HUB:PO2", the route "PO2:B" leaves "B" as the rest and gives
  // "HUB:PO2:B". The route "B" does not name PO2, so it is kept whole and gives the same result;
  // an empty route gives the prefix alone.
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

bool WriteRetryStates(const std::string& post_office, const std::string& destination,
                      const std::map<std::string, RetryState>& states) {
  std::string content;
  for (const auto& [id, state] : states) {
    std::string reason = state.reason;
    // A tab or line break inside the reason would add a field or start a new line, and
    // ReadRetryStates would then skip the entry.
    std::replace_if(reason.begin(), reason.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    content += id + "\t" + std::to_string(state.first_failure_ms) + "\t" + std::to_string(state.attempts) + "\t" +
               std::to_string(state.next_try_ms) + "\t" + reason + "\n";
  }
  if (!MakeDirectory(post_office + "/links")) return false;
  return ReplaceFile(RetryPath(post_office, destination), content);
}

}  // namespace transport::link
