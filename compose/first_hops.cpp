#include "compose/first_hops.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "compose/delivery_log.h"
#include "compose/route_parser.h"
#include "compose/route_token.h"
#include "compose/route_tree.h"
#include "dispatcher/dispatcher_link.h"
#include "shell/errors.h"

namespace {

// The answer buffer leaves room to tell a text that is too long from one that just fits.
constexpr size_t kAnswerSize = kAlternateRouteTextLimit + 2;

// An alternate route must be one plain route, names joined by colons: a group or several
// routes would hang the same recipients below several ends.
bool IsPlainRoute(const char* text) {
  if (std::strlen(text) > static_cast<size_t>(kAlternateRouteTextLimit)) return false;
  char token[kRouteTokenSize];
  int kind = 0;
  bool expect_name = true;
  for (const char* at = NextRouteToken(text, token, kRouteTokenLimit, &kind);;
       at = NextRouteToken(at, token, kRouteTokenLimit, &kind)) {
    if (kind == TOKEN_END) return !expect_name;
    if (kind != (expect_name ? TOKEN_NAME : TOKEN_COLON)) return false;
    expect_name = !expect_name;
  }
}

// Hangs `node`'s recipients below the end of `route` and returns the new first hop, which
// the parse left as the root's only child; nullptr with *result set when the parse fails.
RouteNode* ParseAlternate(RouteNode* node, const char* route, int* result) {
  RouteNode* root = RouteRoot();
  TakeRouteChildren(root);
  route_parser.list_bit = node->list_bits;
  route_parser.graft = TakeRouteChildren(node);
  route_parser.current = root;
  root->link = root;
  *result = ParseNestedRouteText(route);
  route_parser.graft = nullptr;
  route_parser.current = root;
  return *result < 0 ? nullptr : TakeFirstRouteChild(root);
}

}  // namespace

int CheckFirstHops() {
  RouteNode* root = RouteRoot();
  if (root == nullptr) return 0;
  // Holders for the two lists while the root's own list is in use by alternate parses.
  RouteNode waiting;
  RouteNode confirmed;
  SetRouteChildren(&waiting, TakeRouteChildren(root));
  // How many alternate routes led to each waiting hop.
  std::unordered_map<const RouteNode*, int> alternates;
  const WORD saved_bit = route_parser.list_bit;
  int result = 0;

  while (RouteNode* node = TakeFirstRouteChild(&waiting)) {
    char hop[24];
    FirstHopOf(node->name, hop);
    uint8_t descriptor[block::kDescriptorSize];
    if (DispatcherLookup(hop, descriptor) == 0) {
      MergeRouteNode(&confirmed, node);
      continue;
    }
    AddLogEntryAbout(hop, ": Not found.", SEVERITY_NOTICE);
    const int followed = alternates.count(node) != 0 ? alternates[node] : 0;
    if (followed >= kAlternateRouteLimit) {
      AddLogEntryAbout(hop, kTooManyAlternates, SEVERITY_FAILURE);
      continue;
    }
    char route[kAnswerSize];
    if (DispatcherFindRoute(hop, route, sizeof route) != 0 || !IsPlainRoute(route)) {
      AddLogEntryAbout(hop, ": No routes available.", SEVERITY_FAILURE);
      continue;
    }
    AddLogEntryAbout(hop, ": Alternate route found.", SEVERITY_NOTICE);
    RouteNode* first = ParseAlternate(node, route, &result);
    if (result < 0) break;
    if (first == nullptr) continue;
    // The new hop is looked up in its turn; a waiting hop of that name takes it in.
    RouteNode* same = FindRouteChild(&waiting, first->name);
    MergeRouteNode(&waiting, first);
    RouteNode* kept = same != nullptr ? same : first;
    int& count = alternates[kept];
    if (count < followed + 1) count = followed + 1;
  }

  // Whatever still waits after a failure is dropped with the failed hop.
  TakeRouteChildren(&waiting);
  SetRouteChildren(root, TakeRouteChildren(&confirmed));
  route_parser.graft = nullptr;
  route_parser.list_bit = saved_bit;
  return result < 0 ? ReportError(0, result) : 0;
}
