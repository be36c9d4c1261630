// The route tree of one delivery: every route of the To, CC and BCC texts merged below a root
// whose children are the first hops, so that routes through the same hops share them and a
// recipient named twice is served once. Nodes and names come from pools of global blocks that
// stay locked while the tree lives and are released all together.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

constexpr WORD LIST_TO = 4;
constexpr WORD LIST_CC = 2;
constexpr WORD LIST_BCC = 1;
constexpr WORD LIST_ALL = 7;

constexpr int kNodesPerBlock = 20;
constexpr int kNameBlockBytes = 256;
// The route-string buffer of a delivery is RoutePoolSize() plus this.
constexpr int kRouteStringSlack = 24;

struct RouteNode {
  const char* name = "";
  RouteNode* first_child = nullptr;  // newest first
  RouteNode* next_sibling = nullptr;
  RouteNode* link = nullptr;  // the group-base stack; the root for a node that is no base
  WORD list_bits = 0;         // LIST_TO, LIST_CC, LIST_BCC that reached this node
  // Where the walk for uncompressed route strings goes on among the children.
  RouteNode* scan = nullptr;
  WORD scan_bit = 0;
  DWORD scan_generation = 0;
};

// Starts an empty tree (discarding any earlier one). 0, or -500 when the root cannot be had;
// shows no box.
int BeginRouteTree();
// Releases every node and name block.
void EndRouteTree();
// The root, or nullptr when no tree has been begun.
RouteNode* RouteRoot();

// A new node with a copy of `name`, no children, the root as link; nullptr when memory runs out.
RouteNode* NewRouteNode(const char* name, WORD list_bits);
// The child of `parent` named exactly `name`, or nullptr.
RouteNode* FindRouteChild(const RouteNode* parent, const char* name);
// Puts `child` at the head of the parent's child list.
void AddRouteChild(RouteNode* parent, RouteNode* child);
// Takes the whole child list off `parent` and returns its first node.
RouteNode* TakeRouteChildren(RouteNode* parent);
// Takes the first child off `parent` (the rest of its list stays) and returns it, or nullptr.
RouteNode* TakeFirstRouteChild(RouteNode* parent);
// Makes the sibling chain starting at `first` the child list of `parent`, replacing what it had.
void SetRouteChildren(RouteNode* parent, RouteNode* first);
// Merges `node` into the child list of `parent`: a child of the same name takes over its list
// bits and, merged the same way, its children; otherwise the node goes to the head of the list.
void MergeRouteNode(RouteNode* parent, RouteNode* node);
// Makes a node `hop` with all list bits the only first hop, with the old first hops below it
// (the bulk mail server). 0 or -500.
int FunnelThroughHop(const char* hop);

// Leaves a final recipient only its most important list (To before CC before BCC) and gives a
// node with children the union of its children's bits.
void SettleListBits();
// Bytes of all names in the tree, terminators included.
DWORD RoutePoolSize();
// Starts the route strings again at the first first hop.
void RewindRouteStrings();
// The next route string for `list_bit` into `buffer` of `size` bytes: 1, or 0 when none is
// left for the bit. With compress_routes set, one string per first hop ("HUB:(B,A)"), else one
// per final recipient ("HUB:B"). A compressed string that would not fit is sent as single
// routes instead; a route that fits nowhere gives -10203. Never writes beyond `size`.
int NextRouteString(char* buffer, size_t size, WORD list_bit);
// The first hop of an element name or route string: up to the terminator, a quote or a colon,
// at most 23 characters, into `hop` of 24 bytes.
void FirstHopOf(const char* route, char* hop);
