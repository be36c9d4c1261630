/*
 * Replaces everything in the Logins table with the given names, cutting a longer name to fit its
 * record.
 */
#include "dde/logins_fixture_test.h"

#include <cstring>

#include "names/name_table.h"

void SetLogins(const std::vector<std::string>& names) {
  FreeNameTable(Logins);
  for (const std::string& name : names) {
    NameRecord record = FreshNameRecord(Logins);
    std::strncpy(record.name, name.c_str(), sizeof record.name - 1);
    AddName(&record, Logins);
  }
}
