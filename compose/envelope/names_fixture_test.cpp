// The name tables for the dialogs' tests, apart from the record's headers (the two define
// password sizes of the same name).
#include <gtest/gtest.h>

#include <cstring>

#include "names/name_table.h"

void AddNameForTest(int kind, const char* name) {
  const NameKind table = static_cast<NameKind>(kind);
  NameRecord record = FreshNameRecord(table);
  std::strcpy(record.name, name);
  if (IsListKind(table)) {
    ASSERT_EQ(CheckNameSyntax(record.name, table), 0);
  }
  ASSERT_EQ(AddName(&record, table), 0);
}

void ForgetNamesForTest() {
  for (int kind = 0; kind < kNameKindCount; ++kind) {
    FreeNameTable(static_cast<NameKind>(kind));
    name_tables[kind].modified = 0;
  }
}
