// The BUTTON class: push and default push buttons, check boxes (plain, automatic, three-state),
// radio buttons (plain and automatic) and group boxes.
#include "platform/user/control_paint.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

// Runs the behaviour and drawing of button controls, with the kind taken from the low four bits of
// the window style. ButtonProc turns mouse, space key and BM_CLICK input into Click, which updates
// the automatic kinds by sending BM_SETCHECK back to the button and then tells the parent. The
// check, pushed and focus flags live in this per-window state; handlers change them and invalidate
// the window, and Paint shows them at the next WM_PAINT.
struct ButtonState : ControlState {
  WORD check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  bool space_down = false;
};

DWORD Kind(HWND button) {
  Window* w = FindWindowRecord(button);
  return w != nullptr ? (w->style & 0x0F) : 0;
}

bool IsPush(DWORD kind) { return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_USERBUTTON; }
bool IsRadio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }

// An automatic radio button checks itself and clears the other automatic radio buttons of
// its group.
void CheckInGroup(HWND button) {
  // Walks the group from the button until the walk comes back to it or finds nothing. The others
  // are cleared before this one is checked, and each change goes through BM_SETCHECK so that the
  // tab stop and the picture follow.
  HWND dialog = GetParent(button);
  HWND at = button;
  for (;;) {
    at = GetNextDlgGroupItem(dialog, at, FALSE);
    if (at == 0 || at == button) break;
    if (Kind(at) == BS_AUTORADIOBUTTON) SendMessage(at, BM_SETCHECK, BST_UNCHECKED, 0);
  }
  SendMessage(button, BM_SETCHECK, BST_CHECKED, 0);
}

void Click(HWND button) {
  ButtonState* s = ControlStateOf<ButtonState>(button);
  switch (Kind(button)) {
    case BS_AUTOCHECKBOX:
      SendMessage(button, BM_SETCHECK, s->check ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    case BS_AUTO3STATE:
      // Cycles unchecked, checked, indeterminate: 0 to 1, 1 to 2, and 2 back to 0.
      SendMessage(button, BM_SETCHECK, (s->check + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON:
      CheckInGroup(button);
      break;
    // Push buttons and the plain check and radio kinds do not change here; their parent decides
    // what a click means.
    default:
      break;
  }
  // Sent after the check has changed, so a parent that asks with BM_GETCHECK gets the new value.
  NotifyParent(button, BN_CLICKED);
}

void Paint(HWND button) {
  Window* w = FindWindowRecord(button);
  ButtonState* s = ControlStateOf<ButtonState>(button);
  PAINTSTRUCT ps;
  RECT client;
  DWORD kind = Kind(button);
  if (kind == BS_GROUPBOX) {
    // A group box draws its frame and title only: the controls inside it stay.
    HDC dc = BeginPaint(button, &ps);
    if (dc == 0) return;
    DrawGroupFrame(button);
    SetTextColor(dc, IsWindowEnabled(button) ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT));
    SetBkColor(dc, RGB(255, 255, 255));
    // The spaces around the title keep it apart from the frame line it is drawn over.
    if (!w->text.empty()) DrawLabel(dc, gdi::kCellWidth, 0, " " + w->text + " ", true);
    EndPaint(button, &ps);
    return;
  }
  HDC dc = BeginControlPaint(button, CTLCOLOR_BTN, &ps, &client);
  if (dc == 0) return;
  int row_y = (client.bottom - client.top - gdi::kCellHeight) / 2;
  if (row_y < 0) row_y = 0;
  std::string label = StripMnemonic(w->text);
  if (IsPush(kind)) {
    bool is_default = kind == BS_DEFPUSHBUTTON;
    // This string only measures the width for centring, so it uses the stripped label, while the
    // one drawn below keeps the raw text for DrawLabel. "OK" gives "[ OK ]", six cells, which in a
    // client ten cells wide starts two cells in.
    std::string face = std::string(is_default ? "<" : "[") + " " + label + " " + (is_default ? ">" : "]");
    int x = (client.right - static_cast<int>(face.size()) * gdi::kCellWidth) / 2;
    if (x < 0) x = 0;
    if (s->pushed || s->focused) SetBkColor(dc, RGB(192, 192, 192));
    DrawLabel(dc, x, row_y,
              std::string(is_default ? "<" : "[") + " " + w->text + " " + (is_default ? ">" : "]"), true);
  } else {
    // A radio button shows any nonzero check as set; only the other kinds have a mark for the
    // indeterminate state.
    std::string mark = IsRadio(kind) ? (s->check ? "(*) " : "( ) ")
                                     : (s->check == BST_CHECKED         ? "[X] "
                                        : s->check == BST_INDETERMINATE ? "[?] "
                                                                        : "[ ] ");
    DrawLabel(dc, 0, row_y, mark + w->text, true);
  }
  EndControlPaint(button, &ps);
}

}  // namespace

LRESULT ButtonProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam) {
  ButtonState* s = ControlStateOf<ButtonState>(button);
  if (s == nullptr) return 0;
  DWORD kind = Kind(button);
  switch (message) {
    case WM_GETDLGCODE:
      if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (IsPush(kind)) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (IsRadio(kind)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (kind == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    case BM_GETCHECK:
      return IsPush(kind) ? 0 : s->check;
    case BM_SETCHECK:
      if (IsPush(kind) || kind == BS_GROUPBOX) return 0;
      // Values above 2 count as checked, so a wparam of 5 is stored as 1 and the check stays
      // within the three known states.
      s->check = static_cast<WORD>(wparam > 2 ? BST_CHECKED : wparam);
      if (IsRadio(kind)) {
        // A checked radio button is the group's tab stop.
        Window* w = FindWindowRecord(button);
        if (s->check)
          w->style |= WS_TABSTOP;
        else if (kind == BS_AUTORADIOBUTTON)
          w->style &= ~WS_TABSTOP;
      }
      InvalidateRect(button, nullptr, TRUE);
      return 0;
    case BM_GETSTATE:
      return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      s->pushed = wparam != 0;
      InvalidateRect(button, nullptr, TRUE);
      return 0;
    case BM_SETSTYLE: {
      Window* w = FindWindowRecord(button);
      // Replaces the low 16 bits, which hold the button kind, and keeps the window style bits
      // above: 0x50010000 with wparam 1 becomes 0x50010001.
      w->style = (w->style & ~0xFFFFu) | (static_cast<DWORD>(wparam) & 0xFFFF);
      if (LOWORD(static_cast<uint32_t>(lparam))) InvalidateRect(button, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      if (!IsWindowEnabled(button) || kind == BS_GROUPBOX) return 0;
      Click(button);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (kind == BS_GROUPBOX) return 0;
      SetFocus(button);
      // With the capture held, the button also gets the release when the mouse has left it, and
      // can end the press.
      SetCapture(button);
      s->pushed = true;
      InvalidateRect(button, nullptr, TRUE);
      return 0;
    case WM_LBUTTONUP:
      if (!s->pushed) return 0;
      s->pushed = false;
      ReleaseCapture();
      InvalidateRect(button, nullptr, TRUE);
      {
        // The coordinates are signed: a release five pixels left of the button arrives as 0xFFFB
        // and must become -5 to fail the test below.
        POINT p{static_cast<int16_t>(LOWORD(static_cast<uint32_t>(lparam))),
                static_cast<int16_t>(HIWORD(static_cast<uint32_t>(lparam)))};
        RECT client;
        GetClientRect(button, &client);
        // Letting go outside the client area cancels the click. Click comes last because the
        // parent's handler may do anything, even destroy the button, and the state is not touched
        // afterwards.
        if (p.x >= 0 && p.y >= 0 && p.x < client.right && p.y < client.bottom) Click(button);
      }
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_SPACE && kind != BS_GROUPBOX) {
        // Remembers that the press began here, so that a space released after being pressed in
        // another window does not click.
        s->space_down = true;
        s->pushed = true;
        InvalidateRect(button, nullptr, TRUE);
      }
      return 0;
    case WM_KEYUP:
      if (wparam == VK_SPACE && s->space_down) {
        s->space_down = false;
        s->pushed = false;
        InvalidateRect(button, nullptr, TRUE);
        Click(button);
      }
      return 0;
    case WM_SETFOCUS:
      s->focused = true;
      InvalidateRect(button, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      // Losing the focus drops a press in progress; the key-up that follows finds space_down false
      // and does nothing.
      s->pushed = s->space_down = false;
      InvalidateRect(button, nullptr, TRUE);
      return 0;
    case WM_ENABLE:
      InvalidateRect(button, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      Paint(button);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erase as done, leaving the drawing to WM_PAINT; a group box must not wipe the
      // controls inside it.
      return 1;
    default:
      return DefWindowProc(button, message, wparam, lparam);
  }
}

}  // namespace platform::user
