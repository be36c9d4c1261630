// For the tests of the logins table's users: names logged in and the table emptied again.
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
