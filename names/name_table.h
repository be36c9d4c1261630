// The names directory in memory: five sorted tables of names (auto logins, address books and
// mailing lists, personal and public), with their records, the name syntax and every lookup
// and edit. All operations return 0 or a negative error code; they show no box.
#pragma once

#include <cstddef>
#include <functional>

#include "names/entry_array.h"
#include "platform/kernel/types.h"

enum NameKind : int16_t {
  Logins = 0,
  PersonalAddressBook = 1,
  PersonalLists = 2,
  PublicAddressBook = 3,
  PublicLists = 4,
};
constexpr int kNameKindCount = 5;

constexpr int kNameSize = 24;           // 23 characters and the NUL
constexpr int kLoginPasswordSize = 16;  // a login's stored password: 15 characters and the NUL
constexpr int kRouteTextLimit = 249;    // characters of a stored route text

struct NameTable {
  HGLOBAL entries = 0;    // sorted NameEntry array; 0 exactly when count is 0
  int16_t count = 0;
  HGLOBAL pool = 0;       // the table's NamePool, 0 until first used
  WORD modified = 0;      // the table's file is name_file_paths[kind] of the settings
};

// Indexed by NameKind.
extern NameTable name_tables[kNameKindCount];

// The transfer record of every operation. Which fields count depends on the kind.
struct NameRecord {
  char name[kNameSize] = {};
  char password[kLoginPasswordSize] = {};  // Logins
  HGLOBAL route = 0;                  // address books and members: route text block or 0
  HGLOBAL members = 0;                // list kinds: member table
  WORD member_count = 0;
  int16_t visit_mark = 0;
  NameKind kind = Logins;             // the table the record belongs to
};

// A fresh record for `kind`: empty name and password, no route, no members.
NameRecord FreshNameRecord(NameKind kind);

bool IsListKind(NameKind kind);
// True for bytes from 0x20 upward other than " ( ) * , / : ; ? \ and 0x7F.
bool IsNameCharacter(char c);
// Signed-byte order of names: <0, 0, >0.
int CompareNames(const char* left, const char* right);

// Checks `name` (a buffer of kNameSize bytes) and, for the list kinds, gives it its leading
// "*" (cutting it to 23 characters).
// -10100 for an empty name, -10101 for a character that is not a name character.
int CheckNameSyntax(char* name, NameKind kind);
// The index of the name's entry in its table, or -1.
int FindName(const char* name, NameKind kind);
bool NameExists(const char* name, NameKind kind);
// -10102 when absent. The route and member handles stay the table's.
int GetName(const char* name, NameKind kind, NameRecord* record);
// The table takes over the record's route text or member table, unless the name is already
// there (success, nothing changes, the record keeps what it holds) or -500 is returned.
int AddName(const NameRecord* record, NameKind kind);
int DeleteName(const char* name, NameKind kind);
int ReplaceName(const char* old_name, const NameRecord* record, NameKind kind);
void FreeNameTable(NameKind kind);
// Visits the names in table order; the visitor gets a copy and returns false to stop. The
// visitor may add or delete names: the walk goes on with the next name after the one visited.
void ForEachName(NameKind kind, const std::function<bool(const char* name)>& visitor);

// Members of PersonalLists.
bool ListHasMember(const char* list_name, const char* member_name);
int GetMember(const char* list_name, const char* member_name, NameRecord* record);
int AddMember(const char* list_name, const NameRecord* record);
int DeleteMember(const char* list_name, const char* member_name);
int ReplaceMember(const char* list_name, const char* old_member_name, const NameRecord* record);
// Visits the members of a list record (from GetName on kind 2 or 4) in member order, giving
// each member's name and route text (nullptr when it has none). Return false to stop.
void ForEachMember(const NameRecord& list,
                   const std::function<bool(const char* name, const char* route)>& visitor);

// Builds the member table of a list record that is not in a table yet (the name file reader
// collects a list this way before AddName): the member's name goes into the pool of
// `list.kind`, the record takes over the member's route. A member already there is left as
// it was. 0 or -500.
int AddRecordMember(NameRecord* list, const NameRecord* member);
// Releases the member table of a record that never reached a table.
void DiscardRecordMembers(NameRecord* list);

// Kind 2 or 4: true when no list reaches itself, reaches one list along two paths or names a
// list that exists nowhere.
bool CheckListCycles(NameKind kind);

// Copies the route text of a route block into `output` (cut to size - 1); empty for 0.
void ReadRouteText(HGLOBAL route, char* output, size_t size);
// A new route text block holding `text` (at most kRouteTextLimit characters kept), or 0.
HGLOBAL MakeRouteText(const char* text);
