#include "compose/envelope/copies_dialog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "compose/envelope/dialog_texts.h"
#include "compose/envelope/name_choices.h"
#include "compose/outgoing_message.h"
#include "compose/route_parser.h"
#include "platform/kernel/text.h"
#include "shell/block_memory.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/shell_state.h"

namespace {

constexpr int kNoMemory = -500;

// The list the dialog now open works on.
CopiesList copies_list = kCopiesCc;

HGLOBAL* ListText() { return copies_list == kCopiesBcc ? &composed_record.bcc_list : &composed_record.cc_list; }

// The list text as the route strings delivery would send, one line each; a text that does not
// parse has its error shown and gives no lines.
void ShowRouteLines(HWND dialog) {
  if (*ListText() == 0) return;
  route_parser.list_bit = LIST_ALL;
  if (ParseRouteText(BlockText(*ListText()).c_str(), false) < 0) return;
  std::vector<char> route(RoutePoolSize() + kRouteStringSlack);
  while (NextRouteString(route.data(), route.size(), LIST_CC) == 1) DlgAddLine(dialog, IDC_CC_LINES, route.data());
  EndRouteTree();
}

void InitCopies(HWND dialog, CopiesList list) {
  copies_list = list;
  if (list == kCopiesBcc) SetDlgItemText(dialog, IDC_CC_LABEL, "&Bcc List:");
  AddAddressChoices(GetDlgItem(dialog, IDC_CC_NAMES));
  ShowRouteLines(dialog);
  DlgLimitFieldText(dialog, IDC_CC_NAME, kCopiesNameLimit);
}

void TakeChosenName(HWND dialog) {
  char name[kCopiesNameLimit + 1] = "";
  const int line = DlgCurrentLine(dialog, IDC_CC_NAMES);
  if (line >= 0) DlgLineText(dialog, IDC_CC_NAMES, line, name, sizeof name);
  SetDlgItemText(dialog, IDC_CC_NAME, name);
}

void AddName(HWND dialog) {
  char name[kCopiesNameLimit + 1];
  GetDlgItemText(dialog, IDC_CC_NAME, name, sizeof name);
  AnsiUpper(name);
  // An empty field would add an empty line, which no route text can hold.
  if (name[0] == '\0') return;
  // A line that begins with the name is selected instead: ANN is not added beside ANNE.
  if (DlgFindLine(dialog, IDC_CC_LINES, name) >= 0) return;
  DlgAddLine(dialog, IDC_CC_LINES, name);
  SetDlgItemText(dialog, IDC_CC_NAME, "");
}

void DeleteSelected(HWND dialog) {
  DlgDeleteLine(dialog, IDC_CC_LINES, DlgCurrentLine(dialog, IDC_CC_LINES));
}

// The lines, joined by "," without spaces, become the list text; no lines release it.
bool StoreLines(HWND dialog) {
  const int count = DlgCountLines(dialog, IDC_CC_LINES);
  if (count == 0) {
    FreeBlock(ListText());
    return true;
  }
  std::string text;
  for (int line = 0; line < count; ++line) {
    std::string route(static_cast<size_t>(DlgLineLength(dialog, IDC_CC_LINES, line)) + 1, '\0');
    route.resize(static_cast<size_t>(
        std::max(0, DlgLineText(dialog, IDC_CC_LINES, line, route.data(), static_cast<int>(route.size())))));
    if (line > 0) text += ',';
    text += route;
  }
  return SetRecordText(ListText(), text.c_str()) == 0;
}

}  // namespace

BOOL CCLISTDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      InitCopies(dialog, lparam == kCopiesBcc ? kCopiesBcc : kCopiesCc);
      return TRUE;
    case WM_COMMAND: {
      const WORD notification = HIWORD(static_cast<DWORD>(lparam));
      switch (wparam) {
        case IDC_CC_NAMES:
        case IDOK:
          TakeChosenName(dialog);
          if (wparam == IDC_CC_NAMES && notification == LBN_DBLCLK) AddName(dialog);
          return TRUE;
        case IDC_CC_ADD:
          AddName(dialog);
          return TRUE;
        case IDC_CC_LINES:
          if (notification == LBN_DBLCLK) DeleteSelected(dialog);
          return TRUE;
        case IDC_CC_DELETE:
          DeleteSelected(dialog);
          return TRUE;
        case IDC_CC_OK:
          if (!StoreLines(dialog)) {
            ReportError(dialog, kNoMemory);
            return TRUE;
          }
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 1);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

int RunCopiesDialog(HWND owner, CopiesList list) {
  DialogBoxParam(instance, "CCLIST", owner, CCLISTDLG, list);
  return 1;
}
