// Dialogs from templates: creation, the dialog window's default processing, the modal loop,
// EndDialog and the helpers that address a dialog's controls by identifier.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/resources.h"
#include "platform/user/automation.h"
#include "platform/user/display.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

// A horizontal unit is a quarter of a cell and a vertical one an eighth: 40 units across are 10
// cells, 16 units down are 2. Multiplying before dividing keeps the fractions of a cell.
int DialogX(int units) { return units * gdi::kCellWidth / 4; }
int DialogY(int units) { return units * gdi::kCellHeight / 8; }

// The pointer lasts only as long as the window. Messages run program code that may destroy the
// dialog, so callers look it up again after sending one.
DialogState* DialogOf(HWND window) {
  Window* w = FindWindowRecord(window);
  return w != nullptr && w->dialog ? w->dialog.get() : nullptr;
}

// Takes the first child, in the order of the list, that is a tab stop, visible and enabled; 0 if
// there is none.
HWND FirstTabStop(HWND dialog) {
  Window* d = FindWindowRecord(dialog);
  if (d == nullptr) return 0;
  for (HWND child : d->children) {
    Window* c = FindWindowRecord(child);
    if ((c->style & WS_TABSTOP) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED)) return child;
  }
  return 0;
}

// Messages whose answer the dialog procedure returns itself rather than through DWL_MSGRESULT.
bool AnswersDirectly(UINT message) {
  return message == WM_CTLCOLOR || message == WM_INITDIALOG || message == WM_QUERYENDSESSION ||
         message == WM_GETDLGCODE;
}

void SetDefaultButton(HWND dialog, WORD id) {
  DialogState* d = DialogOf(dialog);
  if (d == nullptr) return;
  HWND old = GetDlgItem(dialog, d->default_id);
  // The control is asked what it is, so only a button that now shows as the default is changed
  // back to a plain one.
  if (old != 0 && (SendMessage(old, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
    SendMessage(old, BM_SETSTYLE, static_cast<WPARAM>(BS_PUSHBUTTON), TRUE);
  // The identifier is recorded even when no such control exists or it is not a push button; only
  // the restyling below depends on that.
  d->default_id = id;
  HWND now = GetDlgItem(dialog, id);
  if (now != 0 && (SendMessage(now, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
    SendMessage(now, BM_SETSTYLE, static_cast<WPARAM>(BS_DEFPUSHBUTTON), TRUE);
}

// What a dialog does with messages its procedure left alone. Messages without a case of their own
// go on to DefWindowProc.
LRESULT DefaultDialogProcessing(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogState* d = DialogOf(dialog);
  switch (message) {
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      // A disabled Cancel button means that the dialog may not be closed now, so the user gets a
      // beep.
      if (cancel != 0 && !IsWindowEnabled(cancel)) {
        MessageBeep(0);
        return 0;
      }
      // Closing is turned into a click on Cancel, so the dialog procedure decides what it means.
      // It is sent even when there is no such button.
      SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM(cancel, BN_CLICKED));
      return 0;
    }
    case WM_ACTIVATE:
      if (d != nullptr && LOWORD(static_cast<uint32_t>(wparam)) == WA_INACTIVE) {
        // Remembers the control that had the focus, so that the next activation can return to it.
        if (IsChild(dialog, GetFocus())) d->last_focus = GetFocus();
        return 0;
      }
      [[fallthrough]];
    case WM_SETFOCUS:
      if (d != nullptr) {
        HWND target = d->last_focus;
        // The remembered control may be gone, hidden or disabled by now; the first tab stop takes
        // its place.
        if (!IsChild(dialog, target) || !IsWindowEnabled(target) || !IsWindowVisible(target))
          target = FirstTabStop(dialog);
        // The focus is left alone if it is already inside the dialog. The dialog takes it itself
        // only when it has no tab stop and no window holds the focus.
        if (target != 0 && !IsChild(dialog, GetFocus()))
          SetFocus(target);
        else if (target == 0 && GetFocus() == 0)
          SetFocus(dialog);
      }
      return 0;
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(dialog, &client);
      FillRect(static_cast<HDC>(wparam), &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      return 1;
    }
    case DM_GETDEFID:
      return d != nullptr && d->default_id != 0 ? MAKELONG(d->default_id, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      SetDefaultButton(dialog, wparam);
      return TRUE;
    case WM_NEXTDLGCTL: {
      // With a nonzero low word in lparam, wparam is the control to go to; otherwise wparam is a
      // direction, nonzero for backwards.
      HWND target = LOWORD(static_cast<uint32_t>(lparam)) != 0
                        ? static_cast<HWND>(wparam)
                        : GetNextDlgTabItem(dialog, GetFocus(), wparam != 0);
      if (target != 0) {
        // An edit reached this way has its whole text selected, from 0 to the end, so typing
        // replaces it.
        if (SendMessage(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
          SendMessage(target, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
        SetFocus(target);
      }
      return 0;
    }
    case WM_GETDLGCODE:
      return 0;
    default:
      return DefWindowProc(dialog, message, wparam, lparam);
  }
}

// Where a dialog of `width` by `height` pixels goes: centred over its owner (over the screen
// without one), so that it stays in view whatever the size of the terminal, or with
// DS_ABSALIGN where the template asked on the screen; always inside the screen, on whole
// cells so that frames and controls line up with the screen's grid.
POINT DialogPosition(POINT asked, bool absolute, HWND owner_top, int width, int height) {
  const int screen_width = CurrentDisplay().Columns() * gdi::kCellWidth;
  const int screen_height = CurrentDisplay().Rows() * gdi::kCellHeight;
  int x = asked.x;
  int y = asked.y;
  if (!absolute) {
    RECT over{0, 0, static_cast<int16_t>(screen_width), static_cast<int16_t>(screen_height)};
    if (owner_top != 0) GetWindowRect(owner_top, &over);
    // On a screen 640 pixels wide a dialog of 200 gets (640 - 200) / 2 = 220. If cells were 8
    // pixels wide, the rounding below would make that 216.
    x = over.left + (over.right - over.left - width) / 2;
    y = over.top + (over.bottom - over.top - height) / 2;
  }
  // The max comes last on purpose: a dialog of 700 on a screen of 640 gets min(x, -60) and then 0,
  // so its top left corner stays in view.
  x = std::max(0, std::min(x, screen_width - width));
  y = std::max(0, std::min(y, screen_height - height));
  // Rounding down after the clamping cannot push the dialog past the right or bottom edge, nor
  // below 0.
  x -= x % gdi::kCellWidth;
  y -= y % gdi::kCellHeight;
  return POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// Works out the position again from the template's original request and the present sizes of
// screen and owner, keeping the dialog's own size. Child dialogs are left alone.
void PlaceDialogAgain(HWND dialog) {
  Window* w = FindWindowRecord(dialog);
  if (w == nullptr || !w->dialog || w->parent != 0) return;
  // A dialog the program has moved or sized itself stays where the program put it.
  if (!SameRect(w->rect, w->dialog->placed)) return;
  const int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  const POINT at = DialogPosition(w->dialog->asked, w->dialog->absolute, w->owner, width, height);
  if (at.x != w->rect.left || at.y != w->rect.top) MoveWindow(dialog, at.x, at.y, width, height, TRUE);
  // Moving a window can run program code that destroys it, so the record is looked up again.
  w = FindWindowRecord(dialog);
  // Taken from the window rather than from `at`, so that the comparison above holds next time
  // unless the program moves the dialog.
  if (w != nullptr && w->dialog) w->dialog->placed = w->rect;
}

HWND CreateDialogFromTemplate(const res::Dialog* t, HINSTANCE instance, HWND owner, DLGPROC procedure,
                              LPARAM param) {
  if (t == nullptr) return 0;
  HWND owner_top = owner != 0 ? TopLevelOf(owner) : 0;
  // The dialog is created hidden whatever the template says, so it does not appear before its
  // controls exist and WM_INITDIALOG has been handled; it is shown at the end.
  DWORD style = static_cast<DWORD>(t->style) & ~WS_VISIBLE;
  if (!(style & WS_CHILD)) style |= WS_POPUP;
  // The template gives the client area; the window adds its frame and menu bar.
  Window probe;
  // A temporary record with just the style, menu and dialog state lets NonClientInsets tell the
  // frame's size before the window exists.
  probe.style = style;
  // Only marks that there is a menu; the real one is loaded below.
  probe.menu = t->menu != nullptr ? 1 : 0;
  probe.dialog = std::make_unique<DialogState>();
  RECT insets = NonClientInsets(probe);
  int width = DialogX(t->cx) + insets.left + insets.right;
  int height = DialogY(t->cy) + insets.top + insets.bottom;
  const POINT asked{static_cast<int16_t>(DialogX(t->x)), static_cast<int16_t>(DialogY(t->y))};
  const bool absolute = (t->style & DS_ABSALIGN) != 0;
  const POINT at = DialogPosition(asked, absolute, owner_top, width, height);

  HMENU menu = t->menu != nullptr ? LoadMenu(instance, t->menu) : 0;
  HWND dialog =
      CreateWindowEx(0, "#32770", t->caption, style, at.x, at.y, width, height, owner_top, menu, instance, nullptr);
  if (dialog == 0) return 0;
  Window* w = FindWindowRecord(dialog);
  // Attached only after creation, so DialogOf answers null while CreateWindowEx runs, and messages
  // reaching DefDlgProc in that time bypass the dialog procedure.
  w->dialog = std::make_unique<DialogState>();
  w->dialog->procedure = procedure;
  w->dialog->asked = asked;
  w->dialog->absolute = absolute;
  // What PlaceDialogAgain compares with to tell whether the program has moved the dialog.
  w->dialog->placed = w->rect;

  for (uint16_t i = 0; t->controls != nullptr && i < t->count; ++i) {
    const res::DialogControl& c = t->controls[i];
    if (c.class_name == nullptr) {
      // One control that cannot be made fails the whole dialog; destroying it takes the controls
      // made so far along.
      DestroyWindow(dialog);
      return 0;
    }
    DWORD control_style = static_cast<DWORD>(c.style) | WS_CHILD;
    const char* text = c.text != nullptr ? c.text : "";
    HWND control = CreateWindow(c.class_name, text, control_style, DialogX(c.x), DialogY(c.y), DialogX(c.cx),
                                DialogY(c.cy), dialog, static_cast<HMENU>(c.id), instance, nullptr);
    if (control == 0) {
      DestroyWindow(dialog);
      return 0;
    }
    bool is_button = strcasecmp(c.class_name, "BUTTON") == 0;
    // The low four bits of a button's style are its kind. If a template has several default
    // buttons, the first one counts.
    if (is_button && (c.style & 0x0F) == BS_DEFPUSHBUTTON && w->dialog->default_id == 0)
      w->dialog->default_id = c.id;
  }
  HWND first = FirstTabStop(dialog);
  // A nonzero answer leaves the focus to this code, while 0 means that the procedure has set it
  // itself and it is only noted below. The procedure may also have destroyed the dialog, hence the
  // IsWindow tests.
  if (SendMessage(dialog, WM_INITDIALOG, first, param) && IsWindow(dialog)) {
    w = FindWindowRecord(dialog);
    if (w->dialog) w->dialog->last_focus = first;
    // The default focus selects an edit's text as the dialog manager's own moves do, so what
    // the user types replaces the text the dialog put there (a modal dialog takes the focus
    // when it is shown).
    if (first != 0 && (SendMessage(first, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
      SendMessage(first, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    if (first != 0 && (t->style & WS_VISIBLE)) SetFocus(first);
  } else if (IsWindow(dialog)) {
    w = FindWindowRecord(dialog);
    if (w->dialog && IsChild(dialog, GetFocus())) w->dialog->last_focus = GetFocus();
  }
  if (!IsWindow(dialog)) return 0;
  if (t->style & WS_VISIBLE) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

// Runs messages until EndDialog marks the dialog as ended, the window is gone or the program
// quits, then destroys the dialog. The result is the one given to EndDialog, otherwise -1.
int RunModalDialog(HWND dialog, HWND owner) {
  HWND owner_top = owner != 0 ? TopLevelOf(owner) : 0;
  bool disabled_owner = false;
  // Only an owner that was enabled is disabled here and enabled again later. One already disabled,
  // by an outer modal dialog for instance, stays so.
  if (owner_top != 0 && IsWindowEnabled(owner_top)) {
    EnableWindow(owner_top, FALSE);
    disabled_owner = true;
  }
  // A dialog ended during WM_INITDIALOG is never shown by this call, and the loop below does not
  // run.
  if (DialogOf(dialog) != nullptr && !DialogOf(dialog)->ended) ShowWindow(dialog, SW_SHOW);
  MSG msg;
  // The state is looked up afresh each time round, because any message dispatched may have
  // destroyed it.
  while (IsWindow(dialog) && DialogOf(dialog) != nullptr && !DialogOf(dialog)->ended) {
    if (!GetMessage(&msg, 0, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the program's own loop ends as well
      break;
    }
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  DialogState* d = DialogOf(dialog);
  int result = d != nullptr && d->ended ? d->result : -1;
  // The owner is enabled before the dialog goes, so that it can be activated in turn; a disabled
  // window cannot, and another one would come to the front.
  if (disabled_owner && IsWindow(owner_top)) EnableWindow(owner_top, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

WORD DefaultButtonOf(HWND dialog) {
  DialogState* d = DialogOf(dialog);
  return d != nullptr ? d->default_id : 0;
}

bool IsDialogWindow(HWND window) { return DialogOf(window) != nullptr; }

int PaintCount(HWND window) {
  Window* w = FindWindowRecord(window);
  return w != nullptr ? w->paint_count : 0;
}

void HoldKey(int virtual_key, bool down) { SetAsyncKey(virtual_key, down); }

}  // namespace platform::user

using namespace platform::user;

// Gives the dialog procedure the first chance at each message and falls back to
// DefaultDialogProcessing when it declines.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogState* d = DialogOf(dialog);
  if (d != nullptr && d->procedure != nullptr) {
    // Cleared for each message, so an answer set for an earlier one is not returned again.
    d->message_result = 0;
    DLGPROC procedure = d->procedure;
    BOOL handled = procedure(dialog, message, wparam, lparam);
    if (AnswersDirectly(message)) {
      // For these messages the procedure's value is the answer even when it is 0. WM_GETDLGCODE is
      // the exception: 0 there goes on to the default processing.
      if (message != WM_GETDLGCODE || handled) return handled;
    } else if (handled) {
      // Looked up again, since the procedure may have destroyed the dialog while handling the
      // message.
      d = DialogOf(dialog);
      return d != nullptr ? d->message_result : 0;
    }
    if (!IsWindow(dialog)) return 0;
  }
  // Reached only without a dialog procedure; TRUE asks for the default focus.
  if (message == WM_INITDIALOG) return TRUE;
  return DefaultDialogProcessing(dialog, message, wparam, lparam);
}

int DialogBoxParam(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure,
                   LPARAM param) {
  const res::Dialog* t = platform::FindDialogResource(instance, template_name);
  // Here -1 means that the template was not found or the dialog could not be created.
  // RunModalDialog gives the same value for a dialog that went away without EndDialog.
  if (t == nullptr) return -1;
  // Works on a copy, as the template belongs to the module and must keep its style.
  res::Dialog hidden = *t;
  hidden.style &= ~WS_VISIBLE;
  HWND dialog = CreateDialogFromTemplate(&hidden, instance, owner, procedure, param);
  if (dialog == 0) return -1;
  Window* w = FindWindowRecord(dialog);
  // Read before the dialog is shown, because showing it may move the focus and change last_focus.
  HWND focus = w != nullptr && w->dialog ? w->dialog->last_focus : 0;
  ShowWindow(dialog, SW_SHOW);
  if (focus != 0 && IsWindow(focus) && GetFocus() != focus) SetFocus(focus);
  return RunModalDialog(dialog, owner);
}

int DialogBox(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure) {
  return DialogBoxParam(instance, template_name, owner, procedure, 0);
}

HWND CreateDialogParam(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure,
                       LPARAM param) {
  // A template that is not found comes through as null, and the result is then 0.
  return CreateDialogFromTemplate(platform::FindDialogResource(instance, template_name), instance, owner,
                                  procedure, param);
}

HWND CreateDialog(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure) {
  return CreateDialogParam(instance, template_name, owner, procedure, 0);
}

// Marks the dialog as ended but does not destroy it: RunModalDialog sees the mark and does that. A
// second call changes the result without posting again.
void EndDialog(HWND dialog, int result) {
  DialogState* d = DialogOf(dialog);
  if (d == nullptr) return;
  // A dialog ended from outside its messages (a timer, an automation step run while the loop
  // idles) has a loop waiting for the next message: this one wakes it to see the end.
  if (!d->ended) PostMessage(dialog, WM_NULL, 0, 0);
  d->ended = true;
  d->result = result;
}

HWND GetDlgItem(HWND dialog, int id) {
  Window* d = FindWindowRecord(dialog);
  if (d == nullptr) return 0;
  for (HWND child : d->children) {
    Window* c = FindWindowRecord(child);
    // Searches direct children only, and the first match wins if identifiers repeat. The cast cuts
    // `id` to 16 bits, so -1 finds a control numbered 65535.
    if (c != nullptr && c->id == static_cast<WORD>(id)) return child;
  }
  return 0;
}

int GetDlgCtrlID(HWND window) {
  Window* w = FindWindowRecord(window);
  return w != nullptr ? w->id : 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control also gives 0, which cannot be told from a control that answers 0.
  return control != 0 ? SendMessage(control, message, wparam, lparam) : 0;
}

void SetDlgItemText(HWND dialog, int id, const char* text) { SetWindowText(GetDlgItem(dialog, id), text); }

int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
  // Leaves an empty string rather than old contents if the control does not exist.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  return GetWindowText(GetDlgItem(dialog, id), buffer, size);
}

void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  char text[16];
  // The value is taken as 16 bits when signed: 65535 is written as "-1", and as "65535" otherwise.
  if (is_signed)
    std::snprintf(text, sizeof text, "%d", static_cast<int16_t>(value));
  else
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  SetDlgItemText(dialog, id, text);
}

// Accepts spaces, an optional minus when signed, digits and spaces again. Since 0 is returned for
// failure as well, `translated` is the only way to tell a real 0 from text that is no number.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  if (translated != nullptr) *translated = FALSE;
  char text[32];
  if (GetDlgItemText(dialog, id, text, sizeof text) <= 0) return 0;
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (is_signed && *p == '-') negative = true, ++p;
  // At least one digit is needed, so empty text or a lone "-" fails.
  if (*p < '0' || *p > '9') return 0;
  long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    // Tested after each digit, so a long row of digits stops here before `value` could overflow.
    if (value > 65535) return 0;
  }
  while (*p == ' ') ++p;
  // Anything but spaces after the number fails: "12 " gives 12, "12a" does not.
  if (*p != '\0') return 0;
  if (negative) value = -value;
  // The loop allows up to 65535, too much for a signed value: "40000" passes only when unsigned,
  // while "-32768" is just within range.
  if (is_signed && (value < -32768 || value > 32767)) return 0;
  if (translated != nullptr) *translated = TRUE;
  return static_cast<UINT>(value);
}

void CheckDlgButton(HWND dialog, int id, UINT check) {
  SendDlgItemMessage(dialog, id, BM_SETCHECK, check, 0);
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  // A missing button counts as unchecked.
  if (button == 0) return 0;
  return static_cast<UINT>(SendMessage(button, BM_GETCHECK, 0, 0));
}

void CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id) {
  // Both ends are included, and identifiers without a control are skipped. Every other button in
  // the range is cleared, so a check_id outside it leaves none of them checked.
  for (int id = first_id; id <= last_id; ++id) {
    HWND button = GetDlgItem(dialog, id);
    if (button != 0) SendMessage(button, BM_SETCHECK, id == check_id ? 1 : 0, 0);
  }
}
