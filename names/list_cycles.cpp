// The mailing-list cycle check. Lists nest through members named "*LIST"; a list must not
// reach itself, nor reach one list along two paths, nor name a list that exists nowhere.
#include <vector>

#include "names/name_pool.h"
#include "names/name_table.h"

namespace {

struct ListRef {
  NameKind kind;
  int index;
};

// A personal list hides a public one of the same name.
bool LookUpList(const char* name, ListRef* found) {
  for (NameKind kind : {PersonalLists, PublicLists}) {
    const int index = FindName(name, kind);
    if (index >= 0) {
      *found = {kind, index};
      return true;
    }
  }
  return false;
}

void SetMark(const ListRef& list, int16_t mark) {
  NameEntry entry = ReadEntry(name_tables[list.kind].entries, list.index);
  entry.visit_mark = mark;
  WriteEntry(name_tables[list.kind].entries, list.index, entry);
}

// One member table being walked; the walk keeps its own stack so that a long chain of nested
// lists cannot exhaust the program's stack.
struct Visit {
  ListRef list;
  int next_member;
};

// Visits every list reachable from `start` with `mark`. False on a failure.
bool VisitMembers(const ListRef& start, int16_t mark) {
  std::vector<Visit> pending{{start, 0}};
  char member[kNameSize];
  while (!pending.empty()) {
    Visit& visit = pending.back();
    const NameTable& table = name_tables[visit.list.kind];
    const NameEntry list_entry = ReadEntry(table.entries, visit.list.index);
    if (visit.next_member >= list_entry.member_count) {
      pending.pop_back();
      continue;
    }
    const NameEntry member_entry = ReadEntry(list_entry.value, visit.next_member++);
    PoolRead(table.pool, member_entry.name_offset, member, sizeof member);
    if (member[0] != '*') continue;
    ListRef nested{};
    if (!LookUpList(member, &nested)) return false;
    const int16_t seen = ReadEntry(name_tables[nested.kind].entries, nested.index).visit_mark;
    if (seen == mark) return false;
    if (seen != -1) continue;  // reached from an earlier list whose visit passed
    SetMark(nested, mark);
    pending.push_back({nested, 0});
  }
  return true;
}

}  // namespace

bool CheckListCycles(NameKind kind) {
  if (!IsListKind(kind)) return true;
  const int lists = name_tables[kind].count;
  if (lists == 0) return true;
  for (NameKind each : {PersonalLists, PublicLists}) {
    for (int index = 0; index < name_tables[each].count; ++index) SetMark({each, index}, -1);
  }
  for (int index = 0; index < lists; ++index) {
    const auto mark = static_cast<int16_t>(lists - index);
    SetMark({kind, index}, mark);
    if (!VisitMembers({kind, index}, mark)) return false;
  }
  return true;
}
