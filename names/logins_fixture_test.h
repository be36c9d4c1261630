// For the tests of the name tables' users: names added (logins logged in) and the tables
// emptied again.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "names/name_table.h"

// Adds `name` to the logins table, with no password; a failure fails the test.
inline void LogInForTest(const char* name) {
  NameRecord record = FreshNameRecord(Logins);
  std::strncpy(record.name, name, sizeof record.name - 1);
  ASSERT_EQ(AddName(&record, Logins), 0) << name;
}

// Empties the logins table and clears its modified flag.
inline void ForgetLoginsForTest() {
  FreeNameTable(Logins);
  name_tables[Logins].modified = 0;
}

// The logins table holding exactly `names`.
inline void SetLogins(const std::vector<std::string>& names) {
  ForgetLoginsForTest();
  for (const std::string& name : names) LogInForTest(name.c_str());
}

// Adds `name` to the table `kind`, a list's name checked as the list editor checks it; a
// failure fails the test.
inline void AddNameForTest(NameKind kind, const char* name) {
  NameRecord record = FreshNameRecord(kind);
  std::strncpy(record.name, name, sizeof record.name - 1);
  if (IsListKind(kind)) {
    ASSERT_EQ(CheckNameSyntax(record.name, kind), 0) << name;
  }
  ASSERT_EQ(AddName(&record, kind), 0) << name;
}

// Empties every table and clears their modified flags.
inline void ForgetNamesForTest() {
  for (int kind = 0; kind < kNameKindCount; ++kind) {
    FreeNameTable(static_cast<NameKind>(kind));
    name_tables[kind].modified = 0;
  }
}
