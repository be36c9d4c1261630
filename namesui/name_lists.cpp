#include "namesui/name_lists.h"

#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

void FillNameList(HWND list, NameKind kind) {
  ForEachName(kind, [list](const char* name) {
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    return true;
  });
}

void FillNameListWaiting(HWND list, NameKind kind) {
  // Not BeginWait: that pair does not nest, and the caller may be inside one already.
  const HCURSOR previous = SetCursor(LoadCursor(0, IDC_WAIT));
  FillNameList(list, kind);
  SetCursor(previous);
}

void FillSortedNameList(HWND list, std::initializer_list<NameKind> kinds) {
  std::vector<std::string> names;
  for (NameKind kind : kinds) {
    ForEachName(kind, [&names](const char* name) {
      names.emplace_back(name);
      return true;
    });
  }
  // Stable: names that compare equal keep the order in which the list would have put them.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  SendMessage(list, WM_SETREDRAW, FALSE, 0);
  for (const std::string& name : names) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  SendMessage(list, WM_SETREDRAW, TRUE, 0);
}
