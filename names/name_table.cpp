/*
 * Keeps five tables of names, where a table is an array of entries sorted by name plus one string
 * pool for the text. Adding or renaming follows one path: a search yields the slot that keeps the
 * order, the strings go into the pool, then the entry is inserted or moved. An entry's value
 * depends on the kind: a password offset, a route block, or a member table, which is itself a
 * sorted entry array using the pool of the list's kind. New strings are stored before old ones are
 * given up, so an edit that runs out of memory leaves the existing entries intact.
 */
#include "names/name_table.h"

#include <cstring>

#include "names/name_pool.h"
#include "shell/block_memory.h"

NameTable name_tables[kNameKindCount];

namespace {

bool ValidKind(NameKind kind) { return kind >= Logins && kind <= PublicLists; }

// Functions that branch on the kind test Logins first, then this, and treat the rest as lists, so
// a new kind would be handled as a list there.
bool IsAddressBookKind(NameKind kind) { return kind == PersonalAddressBook || kind == PublicAddressBook; }

int CountOf(const NameTable& table) { return table.count; }

// Releases the strings and blocks an entry owns. Member names live in the same pool.
void ReleaseEntry(NameKind kind, const NameEntry& entry) {
  NameTable& table = name_tables[kind];
  // The entry stays in the array with a name that now reads as empty, so the caller must remove it
  // or free the array before the next search.
  PoolErase(table.pool, entry.name_offset);
  if (kind == Logins) {
    PoolErase(table.pool, entry.value);
  } else if (IsAddressBookKind(kind)) {
    HGLOBAL route = entry.value;
    FreeBlock(&route);
  } else {
    // The members are wrapped in a record because DiscardRecordMembers picks the pool by the
    // record's kind.
    NameRecord list = FreshNameRecord(kind);
    list.members = entry.value;
    list.member_count = entry.member_count;
    DiscardRecordMembers(&list);
  }
}

// The slot an entry renamed to `new_name` takes once it leaves `old_index`.
int SlotAfterRename(HGLOBAL block, int count, HGLOBAL pool, int old_index, const char* new_name) {
  // The search runs while the old entry is still in the array, so a slot behind it is one too high
  // once the entry leaves. In A, B, C, G, renaming A (index 0) to Z finds slot 4 and gives 3; in
  // A, C, E, G, renaming E (index 2) to B finds slot 1 and keeps it.
  int insert_at = 0;
  const int found = SearchEntries(block, count, pool, new_name, &insert_at);
  if (found >= 0) insert_at = found;
  if (found == old_index) return old_index;
  return insert_at > old_index ? insert_at - 1 : insert_at;
}

// Stores the record's strings for `kind`: its name and, for Logins, its password. On -500
// nothing stays referenced.
int StoreStrings(NameKind kind, const NameRecord* record, WORD* name_offset, WORD* password_offset) {
  NameTable& table = name_tables[kind];
  // The copy ends the name after at most 23 characters, even when the record's array holds no NUL.
  char name_text[kNameSize];
  std::memcpy(name_text, record->name, kNameSize);
  name_text[kNameSize - 1] = '\0';
  const DWORD text = static_cast<DWORD>(std::strlen(name_text)) +
                     (kind == Logins ? static_cast<DWORD>(strnlen(record->password, kLoginPasswordSize - 1)) : 0);
  // Room for both strings is checked up front, so a login's name is not stored when its password
  // would no longer fit. ANN with SECRET needs 9 characters and 2 NULs, 11 bytes.
  if (!PoolHasRoom(table.pool, text, kind == Logins ? 2 : 1)) return -500;
  const int name = PoolAppend(&table.pool, name_text);
  if (name < 0) return -500;
  *name_offset = static_cast<WORD>(name);
  if (kind == Logins) {
    char password[kLoginPasswordSize];
    std::memcpy(password, record->password, kLoginPasswordSize);
    password[kLoginPasswordSize - 1] = '\0';
    const int secret = PoolAppend(&table.pool, password);
    if (secret < 0) {
      // The limit was checked above, so this is a failure to grow the block. The name already
      // stored must not stay behind.
      PoolErase(table.pool, *name_offset);
      return -500;
    }
    *password_offset = static_cast<WORD>(secret);
  }
  return 0;
}

// Finds a PersonalLists entry by name: its index, or -1.
int FindList(const char* list_name) { return FindName(list_name, PersonalLists); }

// A working copy of the entry's member handle and count, without the list's name. An edit that
// changes either must go back through StoreListView, or the entry keeps a stale handle.
NameRecord ListView(int index) {
  NameEntry entry = ReadEntry(name_tables[PersonalLists].entries, index);
  NameRecord list = FreshNameRecord(PersonalLists);
  list.members = entry.value;
  list.member_count = entry.member_count;
  return list;
}

// The entry is read first so that its name offset and visit mark survive the write.
void StoreListView(int index, const NameRecord& list) {
  NameEntry entry = ReadEntry(name_tables[PersonalLists].entries, index);
  entry.value = list.members;
  entry.member_count = list.member_count;
  WriteEntry(name_tables[PersonalLists].entries, index, entry);
}

int FindMember(const NameRecord& list, const char* member_name) {
  return SearchEntries(list.members, list.member_count, name_tables[list.kind].pool, member_name);
}

}  // namespace

NameRecord FreshNameRecord(NameKind kind) {
  NameRecord record;
  record.kind = kind;
  return record;
}

bool IsListKind(NameKind kind) { return kind == PersonalLists || kind == PublicLists; }

bool IsNameCharacter(char c) {
  // Where char is signed, a byte such as 0xE4 would be negative without this cast and be refused
  // as a control character.
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return false;
  switch (c) {
    case '"': case '(': case ')': case '*': case ',': case '/': case ':': case ';': case '?': case '\\':
      return false;
    default:
      return true;
  }
}

// Bytes from 0x80 up count as negative and so sort even before the NUL: A followed by 0xE4 against
// plain A gives -28 - 0, so the longer name comes first.
int CompareNames(const char* left, const char* right) {
  const auto* a = reinterpret_cast<const int8_t*>(left);
  const auto* b = reinterpret_cast<const int8_t*>(right);
  while (*a == *b && *a != 0) {
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

// A refused name may already have been changed: for a list, A** becomes *A** before its second
// star is refused. A lone star passes for a list, since the check starts behind it.
int CheckNameSyntax(char* name, NameKind kind) {
  if (name[0] == '\0') return -10100;
  const char* check = name;
  if (IsListKind(kind)) {
    if (name[0] != '*') {
      const size_t length = strnlen(name, kNameSize - 2);  // room for "*" and 22 characters
      // The ranges overlap, hence memmove. A 23-letter name loses its last letter: 22 move up by
      // one, the star takes byte 0 and the NUL byte 23.
      std::memmove(name + 1, name, length);
      name[0] = '*';
      name[length + 1] = '\0';
    }
    check = name + 1;
  }
  for (; *check != '\0'; ++check) {
    if (!IsNameCharacter(*check)) return -10101;
  }
  return 0;
}

int FindName(const char* name, NameKind kind) {
  // An invalid kind looks like an absent name, so GetName can index the table after a hit without
  // a check of its own.
  if (!ValidKind(kind)) return -1;
  const NameTable& table = name_tables[kind];
  return SearchEntries(table.entries, CountOf(table), table.pool, name);
}

bool NameExists(const char* name, NameKind kind) { return FindName(name, kind) >= 0; }

// Name and password are copies that outlast the entry. A route or member handle goes stale once
// the entry is deleted or given another block.
int GetName(const char* name, NameKind kind, NameRecord* record) {
  const int index = FindName(name, kind);
  if (index < 0) return -10102;
  const NameTable& table = name_tables[kind];
  const NameEntry entry = ReadEntry(table.entries, index);
  *record = FreshNameRecord(kind);
  PoolRead(table.pool, entry.name_offset, record->name, sizeof record->name);
  if (kind == Logins) {
    PoolRead(table.pool, entry.value, record->password, sizeof record->password);
  } else if (IsAddressBookKind(kind)) {
    record->route = entry.value;
  } else {
    record->members = entry.value;
    record->member_count = entry.member_count;
    record->visit_mark = entry.visit_mark;
  }
  return 0;
}

int AddName(const NameRecord* record, NameKind kind) {
  if (!ValidKind(kind)) return -10102;
  NameTable& table = name_tables[kind];
  table.modified = 1;  // also when the name is there already or memory runs out
  int slot = 0;
  // The search also sets the slot for InsertEntry. StoreStrings may change the pool handle but
  // leaves the entries alone, so the slot stays valid.
  if (SearchEntries(table.entries, CountOf(table), table.pool, record->name, &slot) >= 0) return 0;
  // Refused before any string is stored, because used pool bytes do not come back until the pool
  // is discarded.
  if (CountOf(table) >= kMaxNameEntries) return -500;
  NameEntry entry;
  WORD password = 0;
  if (StoreStrings(kind, record, &entry.name_offset, &password) < 0) return -500;
  if (kind == Logins) {
    entry.value = password;
  } else if (IsAddressBookKind(kind)) {
    entry.value = record->route;
  } else {
    entry.value = record->members;
    entry.member_count = record->member_count;
    entry.visit_mark = record->visit_mark;
  }
  int count = CountOf(table);
  if (InsertEntry(&table.entries, &count, slot, entry) < 0) {
    PoolErase(table.pool, entry.name_offset);
    if (kind == Logins) PoolErase(table.pool, password);
    return -500;
  }
  table.count = static_cast<int16_t>(count);
  return 0;
}

int DeleteName(const char* name, NameKind kind) {
  if (!ValidKind(kind)) return -10102;
  NameTable& table = name_tables[kind];
  table.modified = 1;
  const int index = FindName(name, kind);
  if (index < 0) return -10102;
  // The index has to be found before this call; once the name is blanked, a search can no longer
  // reach the entry.
  ReleaseEntry(kind, ReadEntry(table.entries, index));
  int count = CountOf(table);
  RemoveEntry(&table.entries, &count, index);
  table.count = static_cast<int16_t>(count);
  return 0;
}

int ReplaceName(const char* old_name, const NameRecord* record, NameKind kind) {
  if (!ValidKind(kind)) return -10102;
  NameTable& table = name_tables[kind];
  const int index = FindName(old_name, kind);
  if (index < 0) return -10102;
  // Replacing an entry under its own name is allowed; only a name held by another entry is a
  // clash.
  if (CompareNames(old_name, record->name) != 0 && NameExists(record->name, kind)) return -10103;
  const int slot = SlotAfterRename(table.entries, CountOf(table), table.pool, index, record->name);
  NameEntry entry = ReadEntry(table.entries, index);
  WORD name_offset = 0;
  WORD password = 0;
  // The old strings are still in place here, so on -500 the entry is unchanged and the record
  // keeps its handles. Even an unchanged name takes fresh pool bytes.
  if (StoreStrings(kind, record, &name_offset, &password) < 0) return -500;
  PoolErase(table.pool, entry.name_offset);
  entry.name_offset = name_offset;
  if (kind == Logins) {
    PoolErase(table.pool, entry.value);
    entry.value = password;
  } else if (IsAddressBookKind(kind)) {
    // A record filled by GetName carries the entry's own handle; freeing it would leave the entry
    // pointing at a released block.
    if (entry.value != record->route) {
      HGLOBAL old_route = entry.value;
      FreeBlock(&old_route);
    }
    entry.value = record->route;
  } else {
    // The same holds for a member table, where discarding would also blank the members' names.
    if (entry.value != record->members) {
      NameRecord old_list = FreshNameRecord(kind);
      old_list.members = entry.value;
      old_list.member_count = entry.member_count;
      DiscardRecordMembers(&old_list);
    }
    entry.value = record->members;
    entry.member_count = record->member_count;
  }
  MoveEntry(table.entries, index, slot);
  WriteEntry(table.entries, slot, entry);
  table.modified = 1;
  return 0;
}

void FreeNameTable(NameKind kind) {
  if (!ValidKind(kind)) return;
  NameTable& table = name_tables[kind];
  // Routes and member tables are reachable only through the entries, so they are released before
  // the array goes.
  for (int index = 0; index < CountOf(table); ++index) ReleaseEntry(kind, ReadEntry(table.entries, index));
  FreeBlock(&table.entries);
  FreeBlock(&table.pool);
  table.count = 0;
}

void ForEachName(NameKind kind, const std::function<bool(const char* name)>& visitor) {
  if (!ValidKind(kind)) return;
  const NameTable& table = name_tables[kind];
  int index = 0;
  char name[kNameSize];
  while (index < CountOf(table)) {
    PoolRead(table.pool, ReadEntry(table.entries, index).name_offset, name, sizeof name);
    if (!visitor(name)) return;
    // The visitor may have changed the table: go on after the visited name, wherever it is now.
    int next = 0;
    // If the visitor deleted B from A, B, C, D, the search misses and next is 1, where C now
    // stands. If B is still at 1, the walk goes on at 2.
    const int found = SearchEntries(table.entries, CountOf(table), table.pool, name, &next);
    index = found >= 0 ? found + 1 : next;
  }
}

bool ListHasMember(const char* list_name, const char* member_name) {
  const int list = FindList(list_name);
  return list >= 0 && FindMember(ListView(list), member_name) >= 0;
}

int GetMember(const char* list_name, const char* member_name, NameRecord* record) {
  const int list = FindList(list_name);
  if (list < 0) return -10102;
  const NameRecord view = ListView(list);
  const int member = FindMember(view, member_name);
  if (member < 0) return -10102;
  const NameEntry entry = ReadEntry(view.members, member);
  *record = FreshNameRecord(PersonalLists);
  PoolRead(name_tables[PersonalLists].pool, entry.name_offset, record->name, sizeof record->name);
  record->route = entry.value;
  return 0;
}

int AddMember(const char* list_name, const NameRecord* record) {
  const int list = FindList(list_name);
  if (list < 0) return -10102;
  name_tables[PersonalLists].modified = 1;
  NameRecord view = ListView(list);
  const int result = AddRecordMember(&view, record);
  // Adding can change the member handle as well as the count, so both go back into the entry.
  StoreListView(list, view);
  return result;
}

int DeleteMember(const char* list_name, const char* member_name) {
  const int list = FindList(list_name);
  if (list < 0) return -10102;
  // Set before the member is looked up, so an absent member marks the table too, while an absent
  // list does not.
  name_tables[PersonalLists].modified = 1;
  NameRecord view = ListView(list);
  const int member = FindMember(view, member_name);
  if (member < 0) return -10102;
  NameEntry entry = ReadEntry(view.members, member);
  PoolErase(name_tables[PersonalLists].pool, entry.name_offset);
  HGLOBAL route = entry.value;
  FreeBlock(&route);
  int count = view.member_count;
  RemoveEntry(&view.members, &count, member);
  view.member_count = static_cast<WORD>(count);
  StoreListView(list, view);
  return 0;
}

int ReplaceMember(const char* list_name, const char* old_member_name, const NameRecord* record) {
  const int list = FindList(list_name);
  if (list < 0) return -10102;
  NameRecord view = ListView(list);
  const int member = FindMember(view, old_member_name);
  if (member < 0) return -10102;
  NameTable& table = name_tables[PersonalLists];
  table.modified = 1;
  const int slot = SlotAfterRename(view.members, view.member_count, table.pool, member, record->name);
  NameEntry entry = ReadEntry(view.members, member);
  WORD name_offset = 0;
  WORD unused = 0;
  if (StoreStrings(PersonalLists, record, &name_offset, &unused) < 0) return -500;
  PoolErase(table.pool, entry.name_offset);
  if (entry.value != record->route) {
    HGLOBAL old_route = entry.value;
    FreeBlock(&old_route);
  }
  entry.name_offset = name_offset;
  entry.value = record->route;
  // The member handle and the count stay the same here, so unlike AddMember and DeleteMember this
  // needs no StoreListView.
  MoveEntry(view.members, member, slot);
  WriteEntry(view.members, slot, entry);
  return 0;
}

void ForEachMember(const NameRecord& list,
                   const std::function<bool(const char* name, const char* route)>& visitor) {
  if (!IsListKind(list.kind) || list.members == 0) return;
  // Pool, member handle and count are taken once, so the visitor must not add or remove members of
  // this list. ForEachName, by contrast, looks up its place again.
  const HGLOBAL pool = name_tables[list.kind].pool;
  int count = list.member_count;
  const int room = static_cast<int>(GlobalSize(list.members) / kNameEntryBytes);
  // A count larger than the block can hold is cut, so the walk does not read past its end.
  if (count > room) count = room;
  char name[kNameSize];
  char route[kRouteTextLimit + 1];
  for (int index = 0; index < count; ++index) {
    const NameEntry entry = ReadEntry(list.members, index);
    PoolRead(pool, entry.name_offset, name, sizeof name);
    ReadRouteText(entry.value, route, sizeof route);
    if (!visitor(name, entry.value != 0 ? route : nullptr)) return;
  }
}

int AddRecordMember(NameRecord* list, const NameRecord* member) {
  if (!IsListKind(list->kind)) return -10102;
  NameTable& table = name_tables[list->kind];
  int slot = 0;
  // A member already present gives 0 without its route being taken, so the caller still owns that
  // block, as after -500.
  if (SearchEntries(list->members, list->member_count, table.pool, member->name, &slot) >= 0) return 0;
  if (list->member_count >= kMaxNameEntries) return -500;
  NameEntry entry;
  WORD unused = 0;
  if (StoreStrings(list->kind, member, &entry.name_offset, &unused) < 0) return -500;
  entry.value = member->route;
  entry.visit_mark = 0;
  int count = list->member_count;
  if (InsertEntry(&list->members, &count, slot, entry) < 0) {
    PoolErase(table.pool, entry.name_offset);
    return -500;
  }
  list->member_count = static_cast<WORD>(count);
  return 0;
}

void DiscardRecordMembers(NameRecord* list) {
  if (list->members != 0) {
    // The names are blanked in this pool, so the record's kind must be the one its members were
    // added under.
    const HGLOBAL pool = name_tables[list->kind].pool;
    for (int index = 0; index < list->member_count; ++index) {
      const NameEntry member = ReadEntry(list->members, index);
      PoolErase(pool, member.name_offset);
      HGLOBAL route = member.value;
      FreeBlock(&route);
    }
    FreeBlock(&list->members);
  }
  list->member_count = 0;
}

void ReadRouteText(HGLOBAL route, char* output, size_t size) {
  if (size == 0) return;
  output[0] = '\0';
  if (route == 0) return;
  const auto* bytes = static_cast<const char*>(LockBlock(route));
  if (bytes == nullptr) return;
  // The block's size bounds the search, so a text without a NUL is still read within its block.
  const size_t length = strnlen(bytes, GlobalSize(route));
  const size_t kept = length < size - 1 ? length : size - 1;
  std::memcpy(output, bytes, kept);
  output[kept] = '\0';
  UnlockBlock(route);
}

HGLOBAL MakeRouteText(const char* text) {
  // Longer text is cut without an error, so the block asked for is at most 250 bytes. The caller
  // owns it until a table or list takes it over.
  const size_t length = strnlen(text, kRouteTextLimit);
  HGLOBAL route = AllocBlock(static_cast<DWORD>(length + 1));
  if (route == 0) return 0;
  auto* bytes = static_cast<char*>(LockBlock(route));
  std::memcpy(bytes, text, length);
  bytes[length] = '\0';
  UnlockBlock(route);
  return route;
}
