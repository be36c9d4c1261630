#include "namesui/name_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/driver.h"

namespace {

namespace hl = platform::headless;

void AddLogin(const char* name) {
  NameRecord record = FreshNameRecord(Logins);
  std::strcpy(record.name, name);
  ASSERT_EQ(AddName(&record, Logins), 0);
}

TEST(NameLists, AddTheTableInItsOrderAndTheWaitingFormGivesTheCursorBack) {
  hl::Install();
  HWND list = CreateWindow("ListBox", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 0, nullptr);
  FillNameList(list, Logins);
  EXPECT_TRUE(hl::ListLines(list).empty());  // an empty table adds nothing

  for (const char* name : {"SMITH", "ADAMS", "JONES"}) AddLogin(name);
  FillNameList(list, Logins);
  EXPECT_EQ(hl::ListLines(list), (std::vector<std::string>{"ADAMS", "JONES", "SMITH"}));

  const HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  SetCursor(arrow);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  FillNameListWaiting(list, Logins);
  EXPECT_EQ(hl::ListLines(list).size(), 3u);
  EXPECT_EQ(GetCursor(), arrow);
  FreeNameTable(Logins);
  DestroyWindow(list);
}

}  // namespace
