// MessageBox: a small modal dialog with an icon, the text and the buttons of its style.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/user/automation.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

// Empty until SetBoxHook is called, and an empty hook means that boxes are really shown.
BoxHook& Hook() {
  static BoxHook hook;
  return hook;
}

// Open boxes in the order they were opened, the innermost last, as a handler running inside one
// box may open another.
std::vector<HWND>& OpenBoxes() {
  static std::vector<HWND> boxes;
  return boxes;
}

struct Button {
  int id;
  const char* text;
};

// The order is both the order on the screen and the one DefaultIndex counts in. A type without a
// case gets a lone OK, so the list is not empty.
std::vector<Button> ButtonsOf(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default:
      return {{IDOK, "OK"}};
  }
}

// MB_DEFBUTTON2 is 0x100, which shifts to index 1. A default beyond the last button falls back to
// the first: MB_DEFBUTTON3 with OK and Cancel gives 2, not below 2, so 0.
int DefaultIndex(UINT style, size_t count) {
  size_t index = (style & MB_DEFMASK) >> 8;
  return static_cast<int>(index < count ? index : 0);
}

const char* IconName(UINT style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
      return IDI_HAND;
    case MB_ICONQUESTION:
      return IDI_QUESTION;
    case MB_ICONEXCLAMATION:
      return IDI_EXCLAMATION;
    case MB_ICONASTERISK:
      return IDI_ASTERISK;
    default:
      return nullptr;
  }
}

int CountLines(const std::string& text, int columns) {
  int lines = 0;
  std::istringstream in(text);
  std::string paragraph;
  while (std::getline(in, paragraph)) {
    int length = static_cast<int>(paragraph.size());
    // Rounds up: 120 characters in 50 columns give (120 + 49) / 50 = 3. An empty paragraph still
    // takes a line, and `columns` must be above 0.
    lines += std::max(1, (length + columns - 1) / columns);
  }
  return std::max(lines, 1);
}

BOOL BoxProc(HWND box, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  int id = static_cast<int>(wparam);
  // Only ids of buttons that the box has end it with that id. In a Yes/No box IDCANCEL matches
  // neither branch, so Escape leaves it open.
  if (GetDlgItem(box, id) != 0) {
    EndDialog(box, id);
  } else if (id == IDCANCEL && GetDlgItem(box, IDOK) != 0 && GetDlgItem(box, IDYES) == 0) {
    EndDialog(box, IDOK);  // Escape closes a box that has only OK
  }
  return TRUE;
}

}  // namespace

void SetBoxHook(BoxHook hook) { Hook() = std::move(hook); }

HWND OpenMessageBox() {
  // Boxes destroyed without passing through MessageBox's own removal are dropped from the end
  // until a living one is last.
  auto& boxes = OpenBoxes();
  while (!boxes.empty() && !IsWindow(boxes.back())) boxes.pop_back();
  return boxes.empty() ? 0 : boxes.back();
}

}  // namespace platform::user

using namespace platform::user;

int MessageBox(HWND owner, const char* text, const char* caption, UINT style) {
  std::string message = text != nullptr ? text : "";
  std::string title = caption != nullptr ? caption : "Error";
  std::vector<Button> buttons = ButtonsOf(style);
  int default_index = DefaultIndex(style, buttons.size());
  // A handle to a window already gone is treated as no owner.
  if (owner != 0 && !IsWindow(owner)) owner = 0;
  // The hook sees the request with its defaults filled in and may answer in place of a person;
  // without an answer the box is shown as usual.
  if (Hook()) {
    std::optional<int> answer = Hook()(BoxRequest{owner, message, title, style, buttons[default_index].id});
    if (answer.has_value()) return *answer;
  }

  // Layout in cells; dialog units are 4 per cell across and 8 per cell down.
  const char* icon = IconName(style);
  // The icon starts at 8 units, cell 2, and is 12 units or 3 cells wide, so text from cell 6
  // leaves a blank between them.
  int text_x = icon != nullptr ? 6 : 2;
  int longest = 0;
  {
    std::istringstream in(message);
    std::string line;
    while (std::getline(in, line)) longest = std::max(longest, static_cast<int>(line.size()));
  }
  int text_width = std::clamp(longest, 10, 50);
  int text_lines = CountLines(message, text_width);
  int button_width = 10;
  // Each button counts with a gap of 2, less the gap after the last: three buttons take 3 * 12 - 2
  // = 34 cells.
  int buttons_width = static_cast<int>(buttons.size()) * (button_width + 2) - 2;
  int width = std::max(text_x + text_width + 2, buttons_width + 4);
  int buttons_y = 1 + text_lines + 1;
  int height = buttons_y + 2;

  // The entries point into `message` and the button texts without copying them, so those must live
  // until the dialog is created.
  std::vector<res::DialogControl> controls;
  if (icon != nullptr)
    controls.push_back(res::DialogControl{"STATIC", icon, 0xFFFF, 8, 8, 12, 8, WS_VISIBLE | SS_ICON});
  // SS_NOPREFIX shows an '&' in the message as it is, not as a mnemonic mark.
  controls.push_back(res::DialogControl{"STATIC", message.c_str(), 0xFFFF, static_cast<int16_t>(text_x * 4),
                                        8, static_cast<int16_t>(text_width * 4),
                                        static_cast<int16_t>(text_lines * 8),
                                        WS_VISIBLE | SS_LEFT | SS_NOPREFIX});
  int x = (width - buttons_width) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    DWORD button_style =
        WS_VISIBLE | WS_TABSTOP | (static_cast<int>(i) == default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    // One group mark on the first button puts the whole row in one group.
    if (i == 0) button_style |= WS_GROUP;
    controls.push_back(res::DialogControl{
        "BUTTON", buttons[i].text, static_cast<uint16_t>(buttons[i].id),
        static_cast<int16_t>((x + static_cast<int>(i) * (button_width + 2)) * 4),
        static_cast<int16_t>(buttons_y * 8), static_cast<int16_t>(button_width * 4), 8, button_style});
  }
  RECT screen{0, 0, static_cast<int16_t>(GetSystemMetrics(SM_CXSCREEN)),
              static_cast<int16_t>(GetSystemMetrics(SM_CYSCREEN))};
  // Centred on the screen.
  int16_t left = static_cast<int16_t>(((screen.right / 8 - width - 2) / 2) * 4);
  int16_t top = static_cast<int16_t>(((screen.bottom / 16 - height - 2) / 2) * 8);
  res::Dialog box{"",
                  left,
                  top,
                  static_cast<int16_t>(width * 4),
                  static_cast<int16_t>(height * 8),
                  WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_ABSALIGN,
                  title.c_str(),
                  nullptr,
                  nullptr,
                  controls.data(),
                  static_cast<uint16_t>(controls.size())};

  std::vector<HWND> disabled;
  // Runs before the dialog exists, which would otherwise be disabled with the others. Windows that
  // were disabled already are not listed, so they stay so afterwards.
  if (style & MB_SYSTEMMODAL) {
    for (HWND top_window : TopLevelWindows()) {
      if (IsWindowEnabled(top_window)) {
        EnableWindow(top_window, FALSE);
        disabled.push_back(top_window);
      }
    }
    owner = 0;
  }
  HWND dialog = CreateDialogFromTemplate(&box, 0, owner, BoxProc, 0);
  // Stays the answer if the dialog cannot be created.
  int result = IDCANCEL;
  if (dialog != 0) {
    ShowWindow(dialog, SW_SHOW);
    HWND focus = GetDlgItem(dialog, buttons[default_index].id);
    if (focus != 0) SetFocus(focus);
    OpenBoxes().push_back(dialog);
    result = RunModalDialog(dialog, owner);
    // Removed by value, since this box need not be the last in the list, and OpenMessageBox may
    // have dropped it already.
    OpenBoxes().erase(std::remove(OpenBoxes().begin(), OpenBoxes().end(), dialog), OpenBoxes().end());
    // A -1 is no button's id, so it becomes the refusing answer: No for a Yes/No box, which has no
    // Cancel.
    if (result == -1) result = (style & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
  }
  // Done on the failure path too, or the program's windows would stay disabled; those closed in
  // the meantime are passed over.
  for (HWND h : disabled)
    if (IsWindow(h)) EnableWindow(h, TRUE);
  return result;
}
