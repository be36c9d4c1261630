// The dialog manager's keyboard: Tab and Shift+Tab between tab stops, arrows inside a group,
// Enter to the default button (or IDOK), Escape to IDCANCEL, and mnemonics.
#include <cctype>

#include "platform/user/automation.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

// Turns keyboard messages meant for a dialog into focus moves, button presses and mnemonic
// activations. IsDialogMessage asks the control that got the key for its WM_GETDLGCODE answer,
// acts on the keys the control leaves to the dialog, and translates and dispatches the rest
// itself, so after TRUE the caller must not dispatch the message again. The Tab and arrow searches
// walk the dialog's children in a circle and pass over hidden or disabled ones. No state is kept
// between messages.
bool Usable(HWND window) {
  Window* w = FindWindowRecord(window);
  return w != nullptr && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// The dialog's direct child that is `window` or contains it.
HWND DirectChild(HWND dialog, HWND window) {
  // Climbs the parent chain, so a focus deep inside a composite control counts as that control.
  // The dialog itself, or a window outside it, gives 0.
  Window* w = FindWindowRecord(window);
  while (w != nullptr && w->parent != 0 && w->parent != dialog) w = FindWindowRecord(w->parent);
  return w != nullptr && w->parent == dialog ? w->handle : 0;
}

void FocusControl(HWND control) {
  if (control == 0) return;
  // Selecting first lets a control that restores its own selection on focus keep it.
  if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    SendMessage(control, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  SetFocus(control);
}

void PressButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  // Only a button that exists and is disabled refuses. A missing one still sends its command, with
  // 0 as the handle, so Enter and Escape work in dialogs without those buttons.
  if (button != 0 && !IsWindowEnabled(button)) {
    MessageBeep(0);
    return;
  }
  SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(button, BN_CLICKED));
}

bool Mnemonic(HWND dialog, char key) {
  Window* d = FindWindowRecord(dialog);
  key = static_cast<char>(toupper(static_cast<unsigned char>(key)));
  // A copy, since the messages sent in the loop can run code that changes the dialog's children.
  const std::vector<HWND> children = d->children;
  for (size_t i = 0; i < children.size(); ++i) {
    Window* c = FindWindowRecord(children[i]);
    if (c == nullptr || !(c->style & WS_VISIBLE)) continue;
    char mnemonic = 0;
    StripMnemonic(c->text, &mnemonic);
    if (mnemonic == 0 || toupper(static_cast<unsigned char>(mnemonic)) != key) continue;
    LRESULT code = SendMessage(children[i], WM_GETDLGCODE, 0, 0);
    if (code & DLGC_STATIC) {
      // A label gives the focus to the control that follows it.
      for (size_t j = i + 1; j < children.size(); ++j) {
        if (!Usable(children[j]) || (SendMessage(children[j], WM_GETDLGCODE, 0, 0) & DLGC_STATIC)) continue;
        FocusControl(children[j]);
        return true;
      }
      // A label with no usable control after it still uses up the key.
      return true;
    }
    // A disabled match does not end the search; a later child with the same letter may take it.
    if (!Usable(children[i])) continue;
    if (code & DLGC_BUTTON) {
      // Check boxes and radio buttons take the focus before the click; push buttons are clicked
      // and leave it where it was.
      if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) SetFocus(children[i]);
      SendMessage(children[i], BM_CLICK, 0, 0);
      return true;
    }
    FocusControl(children[i]);
    return true;
  }
  return false;
}

}  // namespace

}  // namespace platform::user

using namespace platform::user;

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  Window* d = FindWindowRecord(dialog);
  if (d == nullptr || d->children.empty()) return 0;
  const auto& children = d->children;
  int count = static_cast<int>(children.size());
  int start = -1;
  HWND direct = DirectChild(dialog, control);
  for (int i = 0; i < count; ++i)
    if (children[i] == direct) start = i;
  // Starts one place outside the range: with 8 children, forward starts at 7 and first tries 0,
  // backward starts at 0 and first tries 7.
  if (start < 0) start = previous ? 0 : count - 1;
  for (int step = 1; step <= count; ++step) {
    // Adding count keeps the index from going negative: from 0 back one step of 8, -1 % 8 is -1,
    // and -1 + 8 gives 7.
    int i = ((start + (previous ? -step : step)) % count + count) % count;
    Window* c = FindWindowRecord(children[i]);
    if ((c->style & WS_TABSTOP) && Usable(children[i])) return children[i];
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  Window* d = FindWindowRecord(dialog);
  HWND direct = DirectChild(dialog, control);
  if (d == nullptr || direct == 0) return 0;
  const auto& children = d->children;
  int count = static_cast<int>(children.size());
  int at = 0;
  for (int i = 0; i < count; ++i)
    if (children[i] == direct) at = i;
  // The group runs from the nearest WS_GROUP control at or before this one to the next.
  int first = at;
  while (first > 0 && !(FindWindowRecord(children[first])->style & WS_GROUP)) --first;
  int last = at;
  while (last + 1 < count && !(FindWindowRecord(children[last + 1])->style & WS_GROUP)) ++last;
  int size = last - first + 1;
  for (int step = 1; step <= size; ++step) {
    // Wraps within the group only: in a group at 3 and 4, the step forward from 4 has offset (1 +
    // 1) % 2 = 0, which is child 3.
    int offset = ((at - first + (previous ? -step : step)) % size + size) % size;
    if (Usable(children[first + offset])) return children[first + offset];
  }
  return direct;
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (msg == nullptr || FindWindowRecord(dialog) == nullptr) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  UINT m = msg->message;
  if (m == WM_KEYDOWN || m == WM_CHAR || m == WM_SYSCHAR) {
    // The message goes along so that the control can answer for this very key.
    LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (code & DLGC_WANTMESSAGE) {
      // The control takes this key itself.
    } else if (m == WM_KEYDOWN) {
      bool shift = GetKeyState(VK_SHIFT) < 0;
      switch (msg->wParam) {
        case VK_TAB:
          // Leaving the switch sends the key on to the control through the dispatch at the end.
          if (code & DLGC_WANTTAB) break;
          FocusControl(GetNextDlgTabItem(dialog, GetFocus(), shift));
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          HWND next = GetNextDlgGroupItem(dialog, GetFocus(), back);
          if (next == 0) return TRUE;
          LRESULT next_code = SendMessage(next, WM_GETDLGCODE, 0, 0);
          FocusControl(next);
          if (next_code & DLGC_RADIOBUTTON) SendMessage(next, BM_CLICK, 0, 0);
          return TRUE;
        }
        case VK_RETURN: {
          WORD id = DefaultButtonOf(dialog);
          PressButton(dialog, id != 0 ? id : IDOK);
          return TRUE;
        }
        case VK_ESCAPE:
          PressButton(dialog, IDCANCEL);
          return TRUE;
        default:
          break;
      }
    } else if (m == WM_CHAR) {
      if (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 27) {
        if (!(code & DLGC_WANTCHARS)) return TRUE;
      } else if (!(code & DLGC_WANTCHARS) && msg->wParam > ' ') {
        if (Mnemonic(dialog, static_cast<char>(msg->wParam))) return TRUE;
      }
    } else if (m == WM_SYSCHAR) {
      // Unlike plain letters, Alt with a letter is tried even when the control wants characters,
      // so mnemonics work from inside an edit.
      if (Mnemonic(dialog, static_cast<char>(msg->wParam))) return TRUE;
    }
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}
