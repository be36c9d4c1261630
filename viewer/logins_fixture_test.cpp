// The logins list for the viewer's tests, apart from the store's headers (see logins_count.h).
#include <gtest/gtest.h>

#include <cstring>

#include "names/name_table.h"

void LogInForTest(const char* name) {
  NameRecord record = FreshNameRecord(Logins);
  std::strcpy(record.name, name);
  ASSERT_EQ(AddName(&record, Logins), 0);
}

void ForgetLoginsForTest() {
  FreeNameTable(Logins);
  name_tables[Logins].modified = 0;
}
