/*
 * Builds the tree of routes for one delivery and turns it back into route strings, one list bit at
 * a time. Nodes and names are carved from locked blocks held by a single file-wide tree, and an
 * index by parent and name runs beside the sibling lists, so code that changes a child list has to
 * change both. The order of use is begin, add or merge nodes, settle the bits, rewind, then fetch
 * strings until none is left. Fetching uses the tree up, since each string takes its bit off the
 * recipients it covers.
 */
#include "compose/route_tree.h"

#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/settings.h"
#include "shell/block_memory.h"

namespace {

// Finds a child by its parent and name without walking long child lists: a mailing list of
// thousands of members puts thousands of nodes below one parent.
struct ChildKey {
  const RouteNode* parent;
  // Only a view: for an indexed child it points at the name in the pool, which neither moves nor
  // goes away before EndRouteTree.
  std::string_view name;
  bool operator==(const ChildKey& other) const { return parent == other.parent && name == other.name; }
};
struct ChildKeyHash {
  size_t operator()(const ChildKey& key) const {
    return std::hash<std::string_view>()(key.name) ^ (std::hash<const void*>()(key.parent) * 0x9E3779B97F4A7C15ull);
  }
};

struct Tree {
  RouteNode* root = nullptr;
  std::vector<HGLOBAL> node_blocks;
  RouteNode* next_node = nullptr;
  int nodes_left = 0;
  std::vector<HGLOBAL> name_blocks;
  char* next_name = nullptr;
  DWORD name_room = 0;
  // Only grows while the tree lives: a node merged into another leaves its name counted.
  DWORD pool_size = 0;
  std::unordered_map<ChildKey, RouteNode*, ChildKeyHash> children;
  RouteNode* cursor = nullptr;  // the first hop where the route strings go on
  bool cursor_set = false;
  DWORD generation = 1;  // invalidates the nodes' scan positions at each rewind
};

Tree tree;

// Holds a new block for the tree's lifetime: locked now, released by EndRouteTree.
void* TakeBlock(std::vector<HGLOBAL>* blocks, DWORD bytes) {
  HGLOBAL block = AllocBlock(bytes);
  if (block == 0) return nullptr;
  void* memory = LockBlock(block);
  if (memory == nullptr) {
    FreeBlock(&block);
    return nullptr;
  }
  blocks->push_back(block);
  return memory;
}

// Nodes are not given back one by one. When the 20 of a block are used up, the next call takes
// another block, and earlier nodes keep their addresses, on which the links and the index depend.
RouteNode* AllocateNode() {
  if (tree.nodes_left == 0) {
    void* memory = TakeBlock(&tree.node_blocks, kNodesPerBlock * sizeof(RouteNode));
    if (memory == nullptr) return nullptr;
    tree.next_node = static_cast<RouteNode*>(memory);
    tree.nodes_left = kNodesPerBlock;
  }
  --tree.nodes_left;
  return new (tree.next_node++) RouteNode();
}

// A name is never split across blocks.
const char* StoreName(const char* name) {
  const DWORD bytes = static_cast<DWORD>(std::strlen(name)) + 1;
  // What is left of the old block is given up: with 10 bytes left, a name that needs 12 starts a
  // new block of 256. A name longer than that gets a block of its own size.
  if (tree.name_room < bytes) {
    const DWORD block = bytes > kNameBlockBytes ? bytes : kNameBlockBytes;
    void* memory = TakeBlock(&tree.name_blocks, block);
    if (memory == nullptr) return nullptr;
    tree.next_name = static_cast<char*>(memory);
    tree.name_room = block;
  }
  char* stored = tree.next_name;
  std::memcpy(stored, name, bytes);
  tree.next_name += bytes;
  tree.name_room -= bytes;
  tree.pool_size += bytes;
  return stored;
}

RouteNode* NextWithBit(RouteNode* node, WORD bit) {
  while (node != nullptr && (node->list_bits & bit) == 0) node = node->next_sibling;
  return node;
}

// The first child that still has `bit`, remembered between calls: in the walk for single
// routes children only ever lose bits, so the walk never looks at a used-up child twice.
RouteNode* FirstChildWithBit(RouteNode* node, WORD bit) {
  // The remembered position counts only for the same bit and the same rewind; otherwise the scan
  // starts over at the first child.
  if (node->scan_generation != tree.generation || node->scan_bit != bit) {
    node->scan = node->first_child;
    node->scan_bit = bit;
    node->scan_generation = tree.generation;
  }
  node->scan = NextWithBit(node->scan, bit);
  return node->scan;
}

// Writes the compressed form of `top` for `bit` as far as `size` allows; returns its length.
size_t WriteCompressed(RouteNode* top, WORD bit, char* out, size_t size) {
  // Keeps counting after `size` is reached, so the caller learns from the result whether the text
  // fitted. No terminator is written here. Open nodes sit on an explicit stack, so a deep route
  // costs no recursion.
  size_t length = 0;
  auto put = [&](const char* text) {
    for (; *text != '\0'; ++text, ++length) {
      if (length < size) out[length] = *text;
    }
  };
  struct Frame {
    RouteNode* next;
    int written;
    bool group;
  };
  std::vector<Frame> open;
  auto begin = [&](RouteNode* node) {
    put(node->name);
    RouteNode* first = NextWithBit(node->first_child, bit);
    // Parentheses appear only when at least two children carry the bit: HUB with A alone gives
    // HUB:A, with B and A it gives HUB:(B,A).
    const bool group = first != nullptr && NextWithBit(first->next_sibling, bit) != nullptr;
    if (first != nullptr) put(group ? ":(" : ":");
    open.push_back({first, 0, group});
  };
  begin(top);
  while (!open.empty()) {
    Frame& frame = open.back();
    if (frame.next != nullptr) {
      RouteNode* child = frame.next;
      // The frame must be brought up to date before begin() runs, because begin() pushes onto
      // `open` and may move the frames, after which `frame` no longer refers to anything valid.
      frame.next = NextWithBit(child->next_sibling, bit);
      if (frame.written++ > 0) put(",");
      begin(child);
    } else {
      if (frame.group) put(")");
      open.pop_back();
    }
  }
  return length;
}

// Writes one path from `top` down to a final recipient and takes `bit` off what it used up.
int WriteSingleRoute(RouteNode* top, WORD bit, char* out, size_t size) {
  std::vector<RouteNode*> path{top};
  size_t length = std::strlen(top->name);
  while (RouteNode* child = FirstChildWithBit(path.back(), bit)) {
    path.push_back(child);
    length += 1 + std::strlen(child->name);
  }
  // The length counts names and colons without the terminator, hence the strict comparison: HUB:B
  // is 5 long and needs 6 bytes.
  const bool fits = length < size;
  if (fits) {
    size_t at = 0;
    for (size_t i = 0; i < path.size(); ++i) {
      if (i > 0) out[at++] = ':';
      const size_t name_length = std::strlen(path[i]->name);
      std::memcpy(out + at, path[i]->name, name_length);
      at += name_length;
    }
    out[at] = '\0';
  } else {
    out[0] = '\0';
  }
  // Done even when the route did not fit, or the next call would meet the same route again. Going
  // up, a hop loses the bit once no child has it: for HUB:(B,A) the first string clears B and HUB
  // stays, the second clears A and then HUB.
  path.back()->list_bits &= static_cast<WORD>(~bit);
  for (size_t i = path.size() - 1; i-- > 0;) {
    if (FirstChildWithBit(path[i], bit) != nullptr) break;
    path[i]->list_bits &= static_cast<WORD>(~bit);
  }
  return fits ? 1 : -10203;
}

}  // namespace

int BeginRouteTree() {
  EndRouteTree();
  RouteNode* root = AllocateNode();
  if (root == nullptr) return -500;
  // The root links to itself, so following links from a node ends here rather than at null.
  root->link = root;
  tree.root = root;
  return 0;
}

void EndRouteTree() {
  for (HGLOBAL block : tree.node_blocks) FreeBlock(&block);
  for (HGLOBAL block : tree.name_blocks) FreeBlock(&block);
  // Must go with the blocks: the index keys and the node pointers in the old tree refer to memory
  // just released.
  tree = Tree{};
}

RouteNode* RouteRoot() { return tree.root; }

// The node is not yet in a child list. If its name cannot be stored, the node stays unused in its
// block until the tree ends.
RouteNode* NewRouteNode(const char* name, WORD list_bits) {
  if (tree.root == nullptr) return nullptr;
  RouteNode* node = AllocateNode();
  if (node == nullptr) return nullptr;
  const char* stored = StoreName(name);
  if (stored == nullptr) return nullptr;
  node->name = stored;
  node->link = tree.root;
  node->list_bits = list_bits;
  return node;
}

RouteNode* FindRouteChild(const RouteNode* parent, const char* name) {
  auto found = tree.children.find(ChildKey{parent, name});
  return found == tree.children.end() ? nullptr : found->second;
}

// Overwrites the child's sibling link, so the child must already be off its former list. When
// names repeat, the index now finds the newcomer.
void AddRouteChild(RouteNode* parent, RouteNode* child) {
  child->next_sibling = parent->first_child;
  parent->first_child = child;
  tree.children[ChildKey{parent, child->name}] = child;
}

RouteNode* TakeRouteChildren(RouteNode* parent) {
  RouteNode* first = parent->first_child;
  for (RouteNode* child = first; child != nullptr; child = child->next_sibling) {
    auto found = tree.children.find(ChildKey{parent, child->name});
    // Siblings may share a name while the index knows just one of them, so an entry goes only if
    // it points at this very child. The returned chain keeps its sibling links.
    if (found != tree.children.end() && found->second == child) tree.children.erase(found);
  }
  parent->first_child = nullptr;
  return first;
}

RouteNode* TakeFirstRouteChild(RouteNode* parent) {
  RouteNode* first = parent->first_child;
  if (first == nullptr) return nullptr;
  auto found = tree.children.find(ChildKey{parent, first->name});
  if (found != tree.children.end() && found->second == first) tree.children.erase(found);
  parent->first_child = first->next_sibling;
  first->next_sibling = nullptr;
  return first;
}

void SetRouteChildren(RouteNode* parent, RouteNode* first) {
  TakeRouteChildren(parent);
  parent->first_child = first;
  for (RouteNode* child = first; child != nullptr; child = child->next_sibling) {
    tree.children.emplace(ChildKey{parent, child->name}, child);  // the first of a name wins
  }
}

// `node` must be off its old list. Merging HUB:A into a tree with HUB:B finds HUB, adds the bits
// and queues A below the old HUB, giving A, B; the second HUB is left unlinked. A node without a
// namesake moves over with its whole subtree.
void MergeRouteNode(RouteNode* parent, RouteNode* node) {
  struct Merge {
    RouteNode* parent;
    RouteNode* node;
  };
  std::vector<Merge> pending{{parent, node}};
  for (size_t at = 0; at < pending.size(); ++at) {  // in order: children merge one by one
    // Copied, not referenced, because the push_back below can move the elements of `pending`.
    const Merge merge = pending[at];
    RouteNode* same = FindRouteChild(merge.parent, merge.node->name);
    if (same == nullptr) {
      AddRouteChild(merge.parent, merge.node);
      continue;
    }
    same->list_bits |= merge.node->list_bits;
    RouteNode* child = TakeRouteChildren(merge.node);
    while (child != nullptr) {
      RouteNode* next = child->next_sibling;
      pending.push_back({same, child});
      child = next;
    }
  }
}

int FunnelThroughHop(const char* hop) {
  // Created before the tree is touched, so a failure leaves the old first hops in place.
  RouteNode* node = NewRouteNode(hop, LIST_ALL);
  if (node == nullptr) return -500;
  SetRouteChildren(node, TakeRouteChildren(tree.root));
  AddRouteChild(tree.root, node);
  return 0;
}

void SettleListBits() {
  if (tree.root == nullptr) return;
  // Children come after their parent in this order, so walking it backwards settles every
  // node after all of its children, with no recursion however deep a route goes.
  std::vector<RouteNode*> order;
  std::vector<RouteNode*> pending;
  for (RouteNode* hop = tree.root->first_child; hop != nullptr; hop = hop->next_sibling) pending.push_back(hop);
  while (!pending.empty()) {
    RouteNode* node = pending.back();
    pending.pop_back();
    order.push_back(node);
    for (RouteNode* child = node->first_child; child != nullptr; child = child->next_sibling) pending.push_back(child);
  }
  for (auto node = order.rbegin(); node != order.rend(); ++node) {
    RouteNode* settled = *node;
    if (settled->first_child == nullptr) {
      // A recipient with To and BCC (4 | 1 = 5) ends with 4, one with CC and BCC (3) with 2.
      if (settled->list_bits & LIST_TO) {
        settled->list_bits = LIST_TO;
      } else if (settled->list_bits & LIST_CC) {
        settled->list_bits = LIST_CC;
      }
      continue;
    }
    WORD bits = 0;
    for (RouteNode* child = settled->first_child; child != nullptr; child = child->next_sibling) bits |= child->list_bits;
    // Replaces the old bits instead of adding to them. A hop then has a bit exactly when a child
    // has it, and the walk for single routes relies on that to end at a real recipient.
    settled->list_bits = bits;
  }
}

DWORD RoutePoolSize() { return tree.pool_size; }

// Does not bring back bits that earlier strings took off, so a list already fetched stays empty.
// Needed before changing to another bit, because the cursor has moved past hops that lacked the
// previous one.
void RewindRouteStrings() {
  tree.cursor = tree.root == nullptr ? nullptr : tree.root->first_child;
  tree.cursor_set = true;
  ++tree.generation;
}

int NextRouteString(char* buffer, size_t size, WORD list_bit) {
  if (tree.root == nullptr || size == 0) return 0;
  if (!tree.cursor_set) RewindRouteStrings();
  RouteNode* hop = NextWithBit(tree.cursor, list_bit);
  tree.cursor = hop;
  if (hop == nullptr) return 0;
  // A compressed string that does not fit has cleared no bits, so the single route below starts
  // from the same state. The next call tries the compressed form again with the recipients that
  // remain.
  if (compress_routes != 0) {
    const size_t length = WriteCompressed(hop, list_bit, buffer, size);
    if (length < size) {
      buffer[length] = '\0';
      hop->list_bits &= static_cast<WORD>(~list_bit);
      return 1;
    }
  }
  return WriteSingleRoute(hop, list_bit, buffer, size);
}

// The hop comes out empty when the route is empty or starts with a colon or quote; GW"SMITH":X
// gives GW.
void FirstHopOf(const char* route, char* hop) {
  int length = 0;
  while (length < 23 && route[length] != '\0' && route[length] != '"' && route[length] != ':') {
    hop[length] = route[length];
    ++length;
  }
  hop[length] = '\0';
}
