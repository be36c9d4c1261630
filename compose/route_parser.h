// Route texts into the route tree: the table-driven parser of the route grammar, its actions,
// the expansion of address-book names and mailing lists, and the operations that delivery,
// the name tables and the CC/BCC dialog call.
//
//   List -> Item More | (empty)        More -> comma Item More | (empty)
//   Item -> A1 name Rest | A2 open List A3 close | A4 list-reference
//   Rest -> colon Item | A5
#pragma once

#include "compose/route_tree.h"
#include "platform/kernel/types.h"

// The parser's symbol stack, shared by a parse and the nested parses it starts.
constexpr int kRouteStackSize = 20;
// Mailing lists nested deeper than this inside one another are refused.
constexpr int kMaxListNesting = 32;
// A text that needs more symbol stack than there is, or lists nested too deeply.
constexpr int ROUTE_TOO_DEEP = -10205;

struct RouteParserState {
  int8_t stack[kRouteStackSize] = {};
  int top = 0;                  // entries in use
  RouteNode* current = nullptr;  // where the next element goes
  int element_counter = 0;      // names since the end of the last top-level route
  int group_depth = 0;
  RouteNode* graft = nullptr;   // hung below the end of every route (alternate routes)
  WORD list_bit = LIST_TO;      // given to the nodes the parse adds or meets
  int element_count = 0;        // elements added or met during the delivery
  bool alias_expansion = false;
  int list_depth = 0;           // mailing lists being expanded, innermost last
  const char* lists_expanding[kMaxListNesting] = {};
};

extern RouteParserState route_parser;

// Empties the symbol stack and zeroes the counters, as at the start of a delivery.
void ResetRouteParser();
// Brings the text of `text` to canonical form in place and parses it with alias expansion on
// under `list_bit`. A 0 handle adds nothing. Errors are shown; returns 0, -500 or -10204.
int AddRecipientText(HGLOBAL text, WORD list_bit);
// Starts a new tree, resets the parser and parses `text` under route_parser.list_bit. On an
// error shows it and discards the tree; returns 0 or the shown code (-10204 for route errors).
int ParseRouteText(const char* text, bool alias_expansion);
// 0 when `text` is a valid route text as ParseRouteText with alias expansion off would find;
// otherwise shows the error and returns the shown code. Builds no tree and leaves the parser's
// tree and state as they were.
int ValidateRouteText(const char* text);
// Parses `text` on top of the running parse (alias expansion off), as an alternate route is.
// Returns 0 or the error, unshown.
int ParseNestedRouteText(const char* text);
// Rewrites a route text block: names upper case up to any quoted tail, ":" and "," as ":" and
// ", ", no other spaces. A text the tokenizer refuses stays as it was. 0, or -500.
int NormalizeRouteText(HGLOBAL text);
