#include "namesui/name_lists.h"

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
