/*
 * Drives a modal dialog whose controls write straight into the shared composed_record, so a
 * password given before a cancel remains there. WM_INITDIALOG loads the record into the boxes,
 * WM_COMMAND turns clicks into record changes, and sending copies the names text into to_list
 * before calling DeliverMessage. The status box is painted from the record through a filter
 * registered at opening; closing goes through EndRecipients, which removes that filter first.
 */
#include "compose/envelope/recipients_dialog.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "compose/delivery.h"
#include "compose/delivery_log.h"
#include "compose/delivery_log_dialog.h"
#include "compose/envelope/dialog_texts.h"
#include "compose/envelope/copies_dialog.h"
#include "compose/envelope/name_choices.h"
#include "compose/outgoing_message.h"
#include "config/settings.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/prompt.h"
#include "shell/shell_state.h"
#include "shell/wait_cursor.h"

namespace {

constexpr int kNoMemory = -500;
constexpr int kRouteErrorShown = -10204;
constexpr WORD kPasswordLimit = static_cast<WORD>(kMessagePasswordSize - 1);

void PaintStatusCode(HWND box, HDC dc) {
  RECT area;
  GetClientRect(box, &area);
  FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // The floor of 1 matters because CreateFont takes 0 as a request for a default size. A box 100
  // wide and 24 high gives characters 16 wide and 20 high.
  const int height = std::max(1, static_cast<int>(area.bottom - area.top) - 4);
  const int width = std::max(1, static_cast<int>(area.right - area.left) / 5 - 4);
  HFONT font = CreateFont(height, width, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Helv");
  // If no font could be made, the text is drawn in the font the context already holds.
  HGDIOBJ previous = font != 0 ? SelectObject(dc, font) : 0;
  char code[5];
  MessageStatusCode(&composed_record, code);
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  DrawText(dc, code, 4, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The font must leave the context before it is deleted.
  if (previous != 0) SelectObject(dc, previous);
  if (font != 0) DeleteObject(font);
}

// This only marks the box for painting; the code is worked out from the record at paint time, so
// callers change the record first.
void RepaintStatus(HWND dialog) { InvalidateRect(GetDlgItem(dialog, IDC_RCP_STATUS), nullptr, TRUE); }

void ShowClass(HWND dialog) {
  const WORD flags = composed_record.flags;
  const WORD message_class = std::min<WORD>(flags & MSGF_CLASS, 2);
  // The class buttons' ids lie 10 apart: class 1 gives 1320 + 10 = 1330, second class. Priority
  // wins over the class bits.
  const int id = (flags & MSGF_PRIORITY) ? IDC_RCP_PRIORITY : IDC_RCP_FIRST_CLASS + 10 * message_class;
  DlgCheckRadio(dialog, IDC_RCP_FIRST_CLASS, IDC_RCP_PRIORITY, id);
}

void InitRecipients(HWND dialog) {
  // The defaults again at every opening; a copy kept for the sender and a password given in an
  // earlier opening stay, and the boxes show them, so what is shown is what will be sent.
  ApplyMessageDefaults(&composed_record);
  // The defaults have just overwritten the flags, so the secured mark is set again from the
  // password that survived.
  if (composed_record.password[0] != '\0') SetMessageFlag(&composed_record, MSGF_SECURE, true);
  ShowClass(dialog);
  DlgSetBoxCheck(dialog, IDC_RCP_CERTIFIED, (composed_record.flags & MSGF_CERTIFIED) ? 1 : 0);
  // The defaults leave the bulk bit clear, so the empty box agrees with the record.
  DlgSetBoxCheck(dialog, IDC_RCP_BULK, 0);
  DlgSetBoxCheck(dialog, IDC_RCP_SELF, composed_record.keep_copy ? 1 : 0);
  // A reply's return address.
  if (composed_record.recipients != 0) SetDlgItemText(dialog, IDC_RCP_NAMES, BlockText(composed_record.recipients).c_str());
  AddAddressChoices(GetDlgItem(dialog, IDC_RCP_LIST));
  FilterSlot status;
  ClearFilterSlot(&status);
  status.window = GetDlgItem(dialog, IDC_RCP_STATUS);
  status.own_paint = 1;
  filter_own_painter = PaintStatusCode;
  RegisterFilteredWindow(&status, filter_registry);
}

void EndRecipients(HWND dialog, int code) {
  // The filter comes off while the status box can still be found by its id.
  UnregisterFilteredWindow(GetDlgItem(dialog, IDC_RCP_STATUS), filter_registry);
  EndDialog(dialog, code);
}

// The selected names of the list, in list order, become the user-names text.
void TakeSelectedNames(HWND dialog) {
  std::string names;
  const int count = DlgCountLines(dialog, IDC_RCP_LIST);
  for (int line = 0; line < count; ++line) {
    if (!DlgIsLineSelected(dialog, IDC_RCP_LIST, line)) continue;
    char name[kMailNameSize + 1];
    // An unreadable line is skipped before its comma is added, so no empty name gets between
    // commas.
    if (DlgLineText(dialog, IDC_RCP_LIST, line, name, sizeof name) < 0) continue;
    if (!names.empty()) names += ',';
    names += name;
  }
  // This replaces the whole text, typed names included; with ANN and BOB selected the box reads
  // "ANN,BOB".
  SetDlgItemText(dialog, IDC_RCP_NAMES, names.c_str());
}

// Asks for the password; an empty answer or Cancel sends in clear.
void AskPassword(HWND dialog) {
  char answer[kMessagePasswordSize];
  std::snprintf(answer, sizeof answer, "%s", composed_record.password);
  PromptForText(dialog, kPasswordPrompt, answer, PROMPT_HIDDEN | kPasswordLimit);
  SetMessagePassword(&composed_record, answer);
}

void Send(HWND dialog) {
  // On failure the old To text stays in the record and nothing is sent.
  if (SetRecordText(&composed_record.to_list, ControlText(dialog, IDC_RCP_NAMES).c_str()) < 0) {
    ReportError(dialog, kNoMemory);
    return;
  }
  // Secured by default but no password given: without one the message would travel in clear
  // while marked secured.
  if ((composed_record.flags & MSGF_SECURE) && composed_record.password[0] == '\0') {
    // An empty answer clears MSGF_SECURE through SetMessagePassword, and the sending goes on.
    AskPassword(dialog);
    RepaintStatus(dialog);
  }
  BeginWait();
  const int result = DeliverMessage(&composed_record);
  EndWait();
  int end = 0;
  // The log is tested before success: a result of 0 with an entry at or below error_level shows
  // the log, and the dialog stays open.
  if (result == kRouteErrorShown) {
    // The route error has been shown.
  } else if (LowestSeverity() <= error_level) {
    ShowDeliveryLog(dialog);
  } else if (result == 0) {
    // Either answer closes the dialog; 1 makes it return 4, another makes it return 8.
    end = ReportError(dialog, kSentQuestion) == 1 ? kRecipientsLeave : kRecipientsStay;
  }
  // Emptied after each delivery, so old entries do not count in the next attempt's LowestSeverity.
  ClearDeliveryLog();
  if (end != 0) EndRecipients(dialog, end);
}

void Command(HWND dialog, WORD id, WORD notification) {
  switch (id) {
    case IDC_RCP_LIST:
      TakeSelectedNames(dialog);
      // The names were put in the box just above, and Send reads them from there.
      if (notification == LBN_DBLCLK) Send(dialog);
      return;
    case IDOK:
      Send(dialog);
      return;
    case IDCANCEL:
      EndRecipients(dialog, kRecipientsCancelled);
      return;
    case IDC_RCP_FIRST_CLASS:
    case IDC_RCP_SECOND_CLASS:
    case IDC_RCP_THIRD_CLASS:
      // Third class, for example, is (1340 - 1320) / 10 = 2.
      SetMessageClass(&composed_record, static_cast<WORD>((id - IDC_RCP_FIRST_CLASS) / 10));
      break;
    case IDC_RCP_PRIORITY:
      SetMessagePriority(&composed_record);
      break;
    // Bulk, certified and the sender's copy have no mark in the status code, so these cases return
    // and skip the repaint.
    case IDC_RCP_BULK:
      SetMessageFlag(&composed_record, MSGF_BULK, DlgIsBoxChecked(dialog, IDC_RCP_BULK) != 0);
      return;
    case IDC_RCP_CERTIFIED:
      SetMessageFlag(&composed_record, MSGF_CERTIFIED, DlgIsBoxChecked(dialog, IDC_RCP_CERTIFIED) != 0);
      return;
    case IDC_RCP_SELF:
      composed_record.keep_copy = DlgIsBoxChecked(dialog, IDC_RCP_SELF) ? 1 : 0;
      return;
    case IDC_RCP_CC:
      RunCopiesDialog(dialog, kCopiesCc);
      break;
    case IDC_RCP_BCC:
      RunCopiesDialog(dialog, kCopiesBcc);
      break;
    case IDC_RCP_SECURITY:
      AskPassword(dialog);
      break;
    default:
      return;
  }
  RepaintStatus(dialog);
}

}  // namespace

// A secured message of class 1 with no CC list, attachments or objects gives "2S--".
void MessageStatusCode(const MessageRecord* record, char code[5]) {
  const WORD flags = record->flags;
  code[0] = (flags & MSGF_PRIORITY) ? '!' : static_cast<char>('1' + std::min<WORD>(flags & MSGF_CLASS, 2));
  code[1] = (flags & MSGF_SECURE) ? 'S' : '-';
  code[2] = record->cc_list != 0 ? 'C' : '-';
  code[3] = record->attachment_count > 0 || record->object_count > 0 ? 'A' : '-';
  code[4] = '\0';
}

BOOL DLGSENDLIST(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      InitRecipients(dialog);
      return TRUE;
    case WM_COMMAND:
      // The notification code comes from the high word of lparam, the 16-bit Windows packing, not
      // from wparam.
      Command(dialog, static_cast<WORD>(wparam), HIWORD(static_cast<DWORD>(lparam)));
      return TRUE;
    default:
      return FALSE;
  }
}

int RunRecipientsDialog(HWND owner) {
  const int result = DialogBox(instance, "USERLIST", owner, DLGSENDLIST);
  // DialogBox gives a negative result when it cannot create the dialog; callers see that as a
  // cancel.
  return result < 0 ? kRecipientsCancelled : result;
}
