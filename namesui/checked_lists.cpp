/*
 * Runs a change to the personal lists as a transaction. Save copies the whole table into plain
 * strings, the change works on the live table, and Restore rebuilds the table from the copy when
 * the change or the cycle check fails. The full copy is made on every call, also when the change
 * succeeds.
 */
#include "namesui/checked_lists.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "names/name_table.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

namespace {

struct SavedMember {
  std::string name;
  // Empty when the member has no route, so that Restore can tell this from a failed MakeRouteText.
  std::optional<std::string> route;
};

struct SavedList {
  std::string name;
  std::vector<SavedMember> members;
};

struct SavedLists {
  std::vector<SavedList> lists;
  WORD modified = 0;
};

SavedLists Save() {
  SavedLists saved;
  saved.modified = name_tables[PersonalLists].modified;
  ForEachName(PersonalLists, [&saved](const char* name) {
    SavedList list{name, {}};
    NameRecord record;
    if (GetName(name, PersonalLists, &record) == 0) {
      ForEachMember(record, [&list](const char* member, const char* route) {
        list.members.push_back({member, route != nullptr ? std::optional<std::string>(route) : std::nullopt});
        return true;
      });
    }
    saved.lists.push_back(std::move(list));
    return true;
  });
  return saved;
}

void Name(NameRecord* record, const std::string& name) {
  std::snprintf(record->name, sizeof record->name, "%s", name.c_str());
}

// Builds the table again from what was saved. It held all of this a moment ago, so only a
// memory failure can stop it; that is reported.
void Restore(const SavedLists& saved) {
  FreeNameTable(PersonalLists);
  int result = 0;
  for (const SavedList& list : saved.lists) {
    NameRecord record = FreshNameRecord(PersonalLists);
    Name(&record, list.name);
    for (const SavedMember& member : list.members) {
      NameRecord entry = FreshNameRecord(PersonalLists);
      Name(&entry, member.name);
      if (member.route) entry.route = MakeRouteText(member.route->c_str());
      // A saved route that yields handle 0 is a memory failure. The entry was not taken into the
      // list, so its route is released here, and the loop goes on to bring back the rest.
      if ((member.route && entry.route == 0) || AddRecordMember(&record, &entry) < 0) {
        FreeBlock(&entry.route);
        result = -500;
      }
    }
    if (AddName(&record, PersonalLists) < 0) {
      DiscardRecordMembers(&record);
      result = -500;
    }
  }
  // Set last, to override whatever the rebuilding did to the flag.
  name_tables[PersonalLists].modified = saved.modified;
  if (result < 0) ReportError(0, result);
}

}  // namespace

int ChangeListsChecked(HWND owner, int cycle_code, const std::function<int()>& change) {
  const SavedLists saved = Save();
  const int result = change();
  if (result < 0) {
    Restore(saved);
    return result;
  }
  // The check covers the whole table, so a cycle that existed before the change also causes it to
  // be undone.
  if (!CheckListCycles(PersonalLists)) {
    Restore(saved);
    return ReportError(owner, cycle_code);
  }
  return 0;
}
