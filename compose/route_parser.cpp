#include "compose/route_parser.h"

#include <cstring>

#include "compose/delivery_log.h"
#include "compose/route_token.h"
#include "names/name_table.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

RouteParserState route_parser;

namespace {

// Symbols on the stack: terminals are token kinds 0-6, then the nonterminals, then the
// actions as negative numbers.
constexpr int8_t SYM_LIST = 7;
constexpr int8_t SYM_ITEM = 8;
constexpr int8_t SYM_MORE = 9;
constexpr int8_t SYM_REST = 10;
constexpr int8_t ACT_NAME = -1;        // A1
constexpr int8_t ACT_OPEN = -2;        // A2
constexpr int8_t ACT_CLOSE = -3;       // A3
constexpr int8_t ACT_LIST = -4;        // A4
constexpr int8_t ACT_END_ROUTE = -5;   // A5

struct Production {
  int8_t length;
  int8_t symbols[5];  // leftmost first
};

const Production kProductions[10] = {
    {0, {}},
    {2, {SYM_ITEM, SYM_MORE}},                                    // 1 List -> Item More
    {0, {}},                                                      // 2 List -> (empty)
    {3, {TOKEN_COMMA, SYM_ITEM, SYM_MORE}},                       // 3 More -> comma Item More
    {0, {}},                                                      // 4 More -> (empty)
    {3, {ACT_NAME, TOKEN_NAME, SYM_REST}},                        // 5 Item -> A1 name Rest
    {5, {ACT_OPEN, TOKEN_OPEN, SYM_LIST, ACT_CLOSE, TOKEN_CLOSE}},  // 6 Item -> A2 ( List A3 )
    {2, {ACT_LIST, TOKEN_LIST}},                                  // 7 Item -> A4 list-reference
    {2, {TOKEN_COLON, SYM_ITEM}},                                 // 8 Rest -> colon Item
    {1, {ACT_END_ROUTE}},                                         // 9 Rest -> A5
};

// The production for a nonterminal and the look-ahead kind (end, colon, comma, name, open,
// close, list reference, semicolon); 0 is a syntax error.
const int8_t kPredictions[4][8] = {
    {2, 0, 0, 1, 1, 2, 1, 0},  // List
    {0, 0, 0, 5, 6, 0, 7, 0},  // Item
    {4, 0, 3, 0, 0, 4, 0, 0},  // More
    {9, 8, 9, 0, 0, 9, 0, 0},  // Rest
};

int RunParse(const char* text);

// Set while a text is only validated: the parse runs without its actions, which build the
// route tree and with alias expansion off can fail only for want of memory.
bool syntax_only = false;

bool Push(int8_t symbol) {
  if (route_parser.top >= kRouteStackSize) return false;
  route_parser.stack[route_parser.top++] = symbol;
  return true;
}

RouteNode* GroupBase() { return RouteRoot()->link; }

void ReturnToGroupBase() { route_parser.current = GroupBase(); }

void PushGroupBase() {
  RouteNode* root = RouteRoot();
  route_parser.current->link = root->link;
  root->link = route_parser.current;
}

void PopGroupBase() {
  RouteNode* root = RouteRoot();
  RouteNode* popped = root->link;
  route_parser.current = popped->link;
  popped->link = root;
  root->link = route_parser.current;
}

int AddElement(const char* name) {
  ++route_parser.element_count;
  RouteNode* node = FindRouteChild(route_parser.current, name);
  if (node != nullptr) {
    node->list_bits |= route_parser.list_bit;
  } else {
    node = NewRouteNode(name, route_parser.list_bit);
    if (node == nullptr) return -500;
    AddRouteChild(route_parser.current, node);
  }
  route_parser.current = node;
  return 0;
}

int ParseWithoutAliases(const char* text) {
  const bool saved = route_parser.alias_expansion;
  route_parser.alias_expansion = false;
  const int result = RunParse(text);
  route_parser.alias_expansion = saved;
  return result;
}

constexpr int kNotAnAlias = 1;

// An address-book entry with a route stands for that route. An entry whose route text is
// empty is taken as the name itself, so that no recipient silently disappears.
int ExpandAlias(const char* name) {
  for (NameKind kind : {PersonalAddressBook, PublicAddressBook}) {
    NameRecord entry;
    if (GetName(name, kind, &entry) < 0) continue;
    char route[kRouteTextLimit + 1];
    ReadRouteText(entry.route, route, sizeof route);
    return route[0] == '\0' ? kNotAnAlias : ParseWithoutAliases(route);
  }
  return kNotAnAlias;
}

bool AlreadyExpanding(const char* list) {
  for (int i = 0; i < route_parser.list_depth; ++i) {
    if (CompareNames(route_parser.lists_expanding[i], list) == 0) return true;
  }
  return false;
}

int ExpandMember(const char* name, const char* route);

// A reference such as *STAFF: its members below the current node.
int ExpandList(const char* reference) {
  NameRecord list;
  if (GetName(reference, PersonalLists, &list) < 0 && GetName(reference, PublicLists, &list) < 0) {
    AddLogEntryAbout(reference, ": Not found.", SEVERITY_FAILURE);
    return 0;
  }
  // Lists renamed after their last check can form a loop; every member of a list that is
  // being expanded is reached already, so the inner reference adds nobody.
  if (AlreadyExpanding(list.name)) return 0;
  if (route_parser.list_depth >= kMaxListNesting) return ROUTE_TOO_DEEP;
  const int saved_counter = route_parser.element_counter;
  const bool pushed = route_parser.current != GroupBase();
  if (pushed) PushGroupBase();
  route_parser.lists_expanding[route_parser.list_depth++] = list.name;
  int result = 0;
  ForEachMember(list, [&](const char* name, const char* route) {
    result = ExpandMember(name, route);
    return result >= 0;
  });
  --route_parser.list_depth;
  if (pushed) PopGroupBase();
  ReturnToGroupBase();
  route_parser.element_counter = saved_counter;
  return result;
}

int ExpandMember(const char* name, const char* route) {
  if (name[0] == '*') return ExpandList(name);
  int result = 0;
  if (route != nullptr && route[0] != '\0') {
    result = ParseWithoutAliases(route);
  } else {
    result = ExpandAlias(name);
    if (result == kNotAnAlias) result = AddElement(name);
  }
  ReturnToGroupBase();
  return result;
}

int RunAction(int8_t action, const char* token) {
  switch (action) {
    case ACT_NAME: {
      int result = kNotAnAlias;
      if (route_parser.alias_expansion && route_parser.element_counter == 0) result = ExpandAlias(token);
      if (result == kNotAnAlias) result = AddElement(token);
      ++route_parser.element_counter;
      return result;
    }
    case ACT_OPEN:
      PushGroupBase();
      ++route_parser.group_depth;
      return 0;
    case ACT_CLOSE:
      PopGroupBase();
      --route_parser.group_depth;
      return 0;
    case ACT_LIST: {
      const int result = route_parser.alias_expansion ? ExpandList(token) : AddElement(token);
      ReturnToGroupBase();
      return result;
    }
    case ACT_END_ROUTE:
      if (route_parser.graft != nullptr) SetRouteChildren(route_parser.current, route_parser.graft);
      ReturnToGroupBase();
      if (route_parser.group_depth == 0) route_parser.element_counter = 0;
      return 0;
    default:
      return -10200;
  }
}

// One parse on top of whatever the stack holds; the stack is back where it was afterwards.
int RunParse(const char* text) {
  const int base = route_parser.top;
  auto fail = [&](int code) {
    route_parser.top = base;
    return code;
  };
  if (!Push(TOKEN_END) || !Push(SYM_LIST)) return fail(ROUTE_TOO_DEEP);
  char token[kRouteTokenSize];
  int kind = 0;
  const char* at = NextRouteToken(text, token, kRouteTokenLimit, &kind);
  if (kind < 0) return fail(kind);
  for (;;) {
    const int8_t symbol = route_parser.stack[route_parser.top - 1];
    if (symbol >= SYM_LIST) {
      const int8_t production = kPredictions[symbol - SYM_LIST][kind];
      if (production == 0) return fail(-10200);
      --route_parser.top;
      const Production& rule = kProductions[production];
      for (int i = rule.length - 1; i >= 0; --i) {
        if (!Push(rule.symbols[i])) return fail(ROUTE_TOO_DEEP);
      }
    } else if (symbol < 0) {
      const int result = syntax_only ? 0 : RunAction(symbol, token);
      if (result < 0) return fail(result);
      --route_parser.top;
    } else {
      if (symbol != kind) return fail(-10200);
      --route_parser.top;
      if (symbol == TOKEN_END) return fail(0);
      at = NextRouteToken(at, token, kRouteTokenLimit, &kind);
      if (kind < 0) return fail(kind);
    }
  }
}

}  // namespace

void ResetRouteParser() {
  route_parser.top = 0;
  route_parser.element_count = 0;
  route_parser.element_counter = 0;
  route_parser.group_depth = 0;
  route_parser.list_depth = 0;
  route_parser.graft = nullptr;
  route_parser.current = RouteRoot();
  if (RouteRoot() != nullptr) RouteRoot()->link = RouteRoot();
}

int AddRecipientText(HGLOBAL text, WORD list_bit) {
  if (text == 0) return 0;
  if (RouteRoot() == nullptr) return ReportError(0, -500);
  if (NormalizeRouteText(text) < 0) return ReportError(0, -500);
  auto* chars = static_cast<const char*>(LockBlock(text));
  if (chars == nullptr) return ReportError(0, -500);
  // Each recipient text starts a route of its own, also after a text that ended in a group.
  route_parser.element_counter = 0;
  route_parser.list_bit = list_bit;
  route_parser.alias_expansion = true;
  ReturnToGroupBase();
  const int result = strnlen(chars, GlobalSize(text)) < GlobalSize(text) ? RunParse(chars) : -10200;
  UnlockBlock(text);
  return result < 0 ? ReportError(0, result) : 0;
}

int ParseRouteText(const char* text, bool alias_expansion) {
  if (BeginRouteTree() < 0) return ReportError(0, -500);
  ResetRouteParser();
  route_parser.alias_expansion = alias_expansion;
  const int result = RunParse(text);
  if (result < 0) {
    EndRouteTree();
    route_parser.current = nullptr;
    return ReportError(0, result);
  }
  RewindRouteStrings();
  return 0;
}

int ValidateRouteText(const char* text) {
  // The syntax alone decides, so no tree is built (a delivery's tree stays as it is).
  syntax_only = true;
  const int result = RunParse(text);
  syntax_only = false;
  return result < 0 ? ReportError(0, result) : 0;
}

int ParseNestedRouteText(const char* text) { return ParseWithoutAliases(text); }
