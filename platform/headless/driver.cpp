/*
 * Operates windows from code: it queues keys and mouse messages, answers message boxes, picks menu
 * items and reads windows back as text. Install connects a display, a box hook and an idle handler
 * to one shared State, and those hooks consume the answers and actions that callers have queued
 * there. Key presses and clicks are queued, so their effect appears once a message loop such as
 * RunUntilIdle has handled them. ChooseMenu and the list queries send their messages directly
 * instead.
 */
#include "platform/headless/driver.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <sstream>

#include "platform/gdi/surface.h"
#include "platform/headless/headless_display.h"
#include "platform/headless/idle_steps.h"
#include "platform/user/automation.h"
#include "platform/user/display.h"
#include "platform/user/event_sources.h"
#include "platform/user/window_manager.h"

namespace platform::headless {
namespace {

// What the hooks and the public functions share. Answers and actions are taken from the front, in
// the order they were added; watchdog holds the timer's id, or 0 when none is running.
struct State {
  HeadlessDisplay display;
  std::deque<int> answers;
  std::vector<ShownBox> shown;
  bool at_once = true;
  std::deque<std::function<void()>> actions;
  std::function<int()> step;
  UINT watchdog = 0;
  bool watchdog_fired = false;
};

// The state is built on first use, so it does not depend on the order in which static objects are
// initialised.
State& Driver() {
  static State state;
  return state;
}

// Records the box before choosing an answer, so ShownBoxes also lists boxes that get none. A
// queued answer comes before the at_once setting; with no answer queued and at_once off, the empty
// result tells the caller that no button was chosen.
std::optional<int> OnBox(const user::BoxRequest& box) {
  State& d = Driver();
  d.shown.push_back(ShownBox{box.owner, box.text, box.caption, box.style});
  if (!d.answers.empty()) {
    int answer = d.answers.front();
    d.answers.pop_front();
    return answer;
  }
  if (d.at_once) return box.default_button;
  return std::nullopt;
}

// Runs one queued action per call and returns 0. The idle step gets its turn when no actions are
// left, and its result is passed on.
int OnIdle() {
  State& d = Driver();
  if (!d.actions.empty()) {
    // The action leaves the queue before it runs. It may then call WhenIdle, or run a nested loop
    // that comes back here, without being started twice.
    auto action = std::move(d.actions.front());
    d.actions.pop_front();
    action();
    return 0;
  }
  if (d.step) return d.step();
  return user::kIdleForever;
}

// Compares without regard to case after removing the mnemonic mark, one leading backspace
// character and trailing blanks from the label. A label that equals the wanted text exactly, marks
// included, matches too.
bool SameLabel(const std::string& label, const std::string& wanted) {
  std::string plain = user::StripMnemonic(label);
  if (!plain.empty() && plain[0] == '\b') plain.erase(0, 1);
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  return strcasecmp(plain.c_str(), wanted.c_str()) == 0 || label == wanted;
}

// Finds the position of an item by its label in `menu`; -1 when there is none.
int ItemPosition(HMENU menu, const std::string& label) {
  // A count of zero or less skips the loop, so an empty menu gives -1.
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char text[256];
    GetMenuString(menu, i, text, sizeof text, MF_BYPOSITION);
    if (SameLabel(text, label)) return i;
  }
  return -1;
}

POINT CentreOf(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  int x = r.left + std::max(0, (r.right - r.left) / 2);
  // The 1 taken off picks the upper of two middle rows: for a window from 0 to 32, 31 / 2 is 15,
  // which is row 0 and snaps to 8.
  int y = r.top + std::max(0, (r.bottom - r.top - 1) / 2);
  // The centre of its cell, so that integer division lands inside the window.
  x = x / gdi::kCellWidth * gdi::kCellWidth + gdi::kCellWidth / 2;
  y = y / gdi::kCellHeight * gdi::kCellHeight + gdi::kCellHeight / 2;
  // Snapping can move the point past the edge of a very small window. With left 0 and right 4, x
  // goes from 2 to 4, which is outside, so the left edge is used.
  if (x >= r.right) x = r.left;
  if (y >= r.bottom) y = r.top;
  return POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

// The key that types a character on a US keyboard: its virtual key and whether Shift is held.
std::pair<WORD, bool> KeyFor(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // Virtual key codes of letters and digits equal the ASCII codes of the capital letters and the
  // digits.
  if (u >= 'a' && u <= 'z') return {static_cast<WORD>(toupper(u)), false};
  if (u >= 'A' && u <= 'Z') return {u, true};
  if (u >= '0' && u <= '9') return {u, false};
  static const std::map<char, std::pair<WORD, bool>> keys = {{' ', {VK_SPACE, false}},
                                                             {'\t', {VK_TAB, false}},
                                                             {'\r', {VK_RETURN, false}},
                                                             {'\n', {VK_RETURN, false}},
                                                             {'\b', {VK_BACK, false}},
                                                             {27, {VK_ESCAPE, false}},
                                                             {';', {VK_OEM_1, false}},
                                                             {':', {VK_OEM_1, true}},
                                                             {'=', {VK_OEM_PLUS, false}},
                                                             {'+', {VK_OEM_PLUS, true}},
                                                             {',', {VK_OEM_COMMA, false}},
                                                             {'<', {VK_OEM_COMMA, true}},
                                                             {'-', {VK_OEM_MINUS, false}},
                                                             {'_', {VK_OEM_MINUS, true}},
                                                             {'.', {VK_OEM_PERIOD, false}},
                                                             {'>', {VK_OEM_PERIOD, true}},
                                                             {'/', {VK_OEM_2, false}},
                                                             {'?', {VK_OEM_2, true}},
                                                             {'`', {VK_OEM_3, false}},
                                                             {'~', {VK_OEM_3, true}},
                                                             {'[', {VK_OEM_4, false}},
                                                             {'{', {VK_OEM_4, true}},
                                                             {'\\', {VK_OEM_5, false}},
                                                             {'|', {VK_OEM_5, true}},
                                                             {']', {VK_OEM_6, false}},
                                                             {'}', {VK_OEM_6, true}},
                                                             {'\'', {VK_OEM_7, false}},
                                                             {'"', {VK_OEM_7, true}},
                                                             {'!', {'1', true}},
                                                             {'@', {'2', true}},
                                                             {'#', {'3', true}},
                                                             {'$', {'4', true}},
                                                             {'%', {'5', true}},
                                                             {'^', {'6', true}},
                                                             {'&', {'7', true}},
                                                             {'*', {'8', true}},
                                                             {'(', {'9', true}},
                                                             {')', {'0', true}}};
  auto found = keys.find(c);
  if (found != keys.end()) return found->second;
  // A character without a key in the table goes out as VK_PACKET; TypeText passes the character
  // itself along with the key.
  return {VK_PACKET, false};
}

// The character a key produces with the modifiers held, or 0.
BYTE CharacterOf(WORD vk, WORD modifiers) {
  bool shift = modifiers & KEYMOD_SHIFT;
  // Control is tested before Shift, so Ctrl+Shift+O gives the same code as Ctrl+O: 79 - 65 + 1 =
  // 15. Control with a key other than a letter gives no character.
  if (modifiers & KEYMOD_CONTROL) {
    if (vk >= 'A' && vk <= 'Z') return static_cast<BYTE>(vk - 'A' + 1);
    return 0;
  }
  if (vk >= 'A' && vk <= 'Z') return static_cast<BYTE>(shift ? vk : tolower(vk));
  switch (vk) {
    case VK_SPACE:
      return ' ';
    case VK_RETURN:
      return '\r';
    case VK_TAB:
      return '\t';
    case VK_BACK:
      return '\b';
    case VK_ESCAPE:
      return 27;
    default:
      break;
  }
  // Searches KeyFor backwards, so the two directions cannot disagree. The key '1' with Shift is
  // found at '!', and without Shift at '1'. Arrow and function keys match nothing and give 0.
  for (int c = 32; c < 127; ++c) {
    auto key = KeyFor(static_cast<char>(c));
    if (key.first == vk && key.second == shift) return static_cast<BYTE>(c);
  }
  return 0;
}

// Queues a press and its release. The character travels with the press alone, so one keystroke
// carries one character.
void Key(WORD vk, BYTE character, WORD modifiers) {
  user::QueueKey(vk, character, modifiers, true);
  user::QueueKey(vk, 0, modifiers, false);
}

// Writes one line for the window, then its list lines and menu bar if it has them, then its
// children, indented two more blanks per level. An unknown handle writes nothing.
void DumpWindow(std::ostringstream& out, HWND window, int depth) {
  user::Window* w = user::FindWindowRecord(window);
  if (w == nullptr) return;
  std::string indent(static_cast<size_t>(depth) * 2, ' ');
  std::string class_name = w->window_class->name;
  // Upper case makes the class comparisons below independent of how the class name was spelled at
  // registration.
  for (char& c : class_name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string text = TextOf(window);
  // A password field shows one asterisk per byte, which keeps its text out of the dump but still
  // shows its length.
  if (class_name == "EDIT" && SendMessage(window, EM_GETPASSWORDCHAR, 0, 0) != 0)
    text = std::string(text.size(), '*');
  // Line breaks, tabs and quotes are escaped so that a multi-line text stays on the window's one
  // line.
  std::string escaped;
  for (char c : text) {
    if (c == '\r')
      escaped += "\\r";
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '\t')
      escaped += "\\t";
    else if (c == '"')
      escaped += "\\\"";
    else
      escaped += c;
  }
  out << indent;
  if (w->parent == 0)
    out << "window";
  else
    out << "control " << w->id;
  out << " " << class_name << " \"" << escaped << "\"";
  // This looks at the window's own style bit; a visible child of a hidden parent is not marked
  // hidden.
  if (!(w->style & WS_VISIBLE)) out << " hidden";
  if (w->style & WS_DISABLED) out << " disabled";
  if (GetFocus() == window) out << " focus";
  if (GetActiveWindow() == window) out << " active";
  if (class_name == "BUTTON") {
    // The low four bits of a button's style hold its kind. Push buttons and group boxes have no
    // check mark, so no check state is written for them.
    DWORD kind = w->style & 0x0F;
    if (kind == BS_DEFPUSHBUTTON) out << " default";
    if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && kind != BS_GROUPBOX)
      out << (IsChecked(window) ? " checked" : " unchecked");
  }
  out << "\n";
  if (class_name == "LISTBOX") {
    std::vector<std::string> lines = ListLines(window);
    std::vector<int> selected = SelectedLines(window);
    for (size_t i = 0; i < lines.size(); ++i) {
      out << indent << "  line " << i << " \"" << lines[i] << "\"";
      if (std::find(selected.begin(), selected.end(), static_cast<int>(i)) != selected.end())
        out << " selected";
      out << "\n";
    }
  }
  if (w->parent == 0 && w->menu != 0) out << indent << "  menu \"" << user::MenuBarText(w->menu) << "\"\n";
  for (HWND child : w->children) DumpWindow(out, child, depth + 1);
}

// Breaks off a run that takes too long. Modal dialogs run loops of their own, so open dialogs are
// ended with -1 in addition to posting the quit message for the main loop.
void Watchdog(HWND, UINT, UINT, DWORD) {
  State& d = Driver();
  d.watchdog_fired = true;
  // A timer repeats until it is killed. Clearing the id afterwards keeps SetWatchdog from killing
  // a timer that is already gone.
  KillTimer(0, d.watchdog);
  d.watchdog = 0;
  for (HWND top : user::TopLevelWindows())
    if (user::IsDialogWindow(top)) EndDialog(top, -1);
  PostQuitMessage(-1);
}

}  // namespace

void SetIdleStep(std::function<int()> step) { Driver().step = std::move(step); }

// Connects the hooks and drops answers, recorded boxes and actions from earlier use. The idle step
// is left as it is, so SetIdleStep may be called before or after this.
void Install() {
  State& d = Driver();
  user::SetDisplay(&d.display);
  user::SetBoxHook(OnBox);
  user::SetIdleHandler(OnIdle);
  d.answers.clear();
  d.shown.clear();
  d.at_once = true;
  d.actions.clear();
  d.watchdog_fired = false;
}

// Answers queue up: two calls answer the next two boxes, in that order.
void AnswerNextBox(int button) { Driver().answers.push_back(button); }
void SetBoxesAnswerAtOnce(bool at_once) { Driver().at_once = at_once; }
const std::vector<ShownBox>& ShownBoxes() { return Driver().shown; }
void ClearShownBoxes() { Driver().shown.clear(); }

// Searches from the back of the window order, so among windows with the same caption the last one
// wins. The caption must match exactly, while the class name ignores case; a null class name
// accepts any class.
HWND FindTopWindow(const std::string& caption, const char* class_name) {
  const auto& order = user::TopLevelWindows();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    user::Window* w = user::FindWindowRecord(*it);
    if (w == nullptr || w->text != caption) continue;
    if (class_name != nullptr && strcasecmp(w->window_class->name.c_str(), class_name) != 0) continue;
    return *it;
  }
  return 0;
}

// Looks at all direct children before going deeper, so a direct child wins over a nested control
// with the same id. Returns 0 when the parent is unknown or nothing matches.
HWND FindControl(HWND parent, int id) {
  user::Window* p = user::FindWindowRecord(parent);
  if (p == nullptr) return 0;
  // Ids are compared as 16-bit values, so an id of -1 finds a control stored with 0xFFFF.
  for (HWND child : p->children)
    if (user::FindWindowRecord(child)->id == static_cast<WORD>(id)) return child;
  for (HWND child : p->children) {
    HWND found = FindControl(child, id);
    if (found != 0) return found;
  }
  return 0;
}

// Unlike FindControl, this searches a child's descendants before the next sibling. A match nested
// in the first child therefore wins over the second child itself.
HWND FindControlByText(HWND parent, const std::string& text) {
  user::Window* p = user::FindWindowRecord(parent);
  if (p == nullptr) return 0;
  for (HWND child : p->children) {
    if (SameLabel(user::FindWindowRecord(child)->text, text)) return child;
    HWND found = FindControlByText(child, text);
    if (found != 0) return found;
  }
  return 0;
}

// Modifiers travel as bits with the key; no separate press of Ctrl, Shift or Alt is queued.
void PressKey(WORD virtual_key, WORD modifiers) {
  Key(virtual_key, CharacterOf(virtual_key, modifiers), modifiers);
}

void TypeText(const std::string& text) {
  for (char c : text) {
    auto [vk, shift] = KeyFor(c);
    // Enter produces a carriage return, so a newline is sent as one. Text with "\r\n" presses
    // Enter twice.
    BYTE character = c == '\n' ? '\r' : static_cast<BYTE>(c);
    Key(vk, character, shift ? KEYMOD_SHIFT : 0);
  }
}

void TypeInto(HWND control, const std::string& text) {
  // The focus moves at once, while the keys wait in the queue until a loop handles them.
  SetFocus(control);
  TypeText(text);
}

void Click(HWND window) {
  POINT p = CentreOf(window);
  user::QueueMouse(WM_LBUTTONDOWN, p.x, p.y, 0);
  user::QueueMouse(WM_LBUTTONUP, p.x, p.y, 0);
}

// Follows the Windows order for a double click: the second press arrives as WM_LBUTTONDBLCLK in
// place of another WM_LBUTTONDOWN, so the window sees a full single click first.
void DoubleClick(HWND window) {
  POINT p = CentreOf(window);
  user::QueueMouse(WM_LBUTTONDOWN, p.x, p.y, 0);
  user::QueueMouse(WM_LBUTTONUP, p.x, p.y, 0);
  user::QueueMouse(WM_LBUTTONDBLCLK, p.x, p.y, 0);
  user::QueueMouse(WM_LBUTTONUP, p.x, p.y, 0);
}

void RightClick(HWND window) {
  POINT p = CentreOf(window);
  user::QueueMouse(WM_RBUTTONDOWN, p.x, p.y, 0);
  user::QueueMouse(WM_RBUTTONUP, p.x, p.y, 0);
}

// Scrolls the list if the line is out of view, then clicks in the middle of that line's row.
void ClickListLine(HWND list, int line, bool double_click) {
  int top = static_cast<int>(SendMessage(list, LB_GETTOPINDEX, 0, 0));
  RECT client;
  GetClientRect(list, &client);
  // At least one row is assumed, so a list lower than a cell still has a line that counts as
  // visible.
  int rows = std::max(1, client.bottom / gdi::kCellHeight);
  if (line < top || line >= top + rows) {
    SendMessage(list, LB_SETTOPINDEX, static_cast<WPARAM>(line), 0);
    top = static_cast<int>(SendMessage(list, LB_GETTOPINDEX, 0, 0));
  }
  POINT p{static_cast<int16_t>(gdi::kCellWidth / 2),
          static_cast<int16_t>((line - top) * gdi::kCellHeight + gdi::kCellHeight / 2)};
  // Mouse events are queued in screen coordinates, but the row was computed in the list's client
  // area.
  ClientToScreen(list, &p);
  user::QueueMouse(WM_LBUTTONDOWN, p.x, p.y, 0);
  user::QueueMouse(WM_LBUTTONUP, p.x, p.y, 0);
  if (double_click) {
    user::QueueMouse(WM_LBUTTONDBLCLK, p.x, p.y, 0);
    user::QueueMouse(WM_LBUTTONUP, p.x, p.y, 0);
  }
}

bool PressKeyByName(const std::string& name, std::string* why) {
  WORD vk = 0, modifiers = 0;
  if (!ParseKeyName(name, &vk, &modifiers, why)) return false;
  PressKey(vk, modifiers);
  return true;
}

// Takes off modifier prefixes in whatever order they come, then looks up what remains.
// "Ctrl+Shift+F5" leaves "f5", which gives VK_F1 + 4 with both modifier bits set. The two results
// are written on success alone; on failure why, if given, receives a description of what was
// expected.
bool ParseKeyName(const std::string& name, WORD* virtual_key, WORD* modifier_bits, std::string* why) {
  std::string rest = name;
  for (char& c : rest) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  WORD modifiers = 0;
  for (;;) {
    if (rest.rfind("ctrl+", 0) == 0)
      modifiers |= KEYMOD_CONTROL, rest.erase(0, 5);
    else if (rest.rfind("shift+", 0) == 0)
      modifiers |= KEYMOD_SHIFT, rest.erase(0, 6);
    else if (rest.rfind("alt+", 0) == 0)
      modifiers |= KEYMOD_ALT, rest.erase(0, 4);
    else
      break;
  }
  static const std::map<std::string, WORD> names = {
      {"enter", VK_RETURN},  {"return", VK_RETURN}, {"tab", VK_TAB},        {"esc", VK_ESCAPE},
      {"escape", VK_ESCAPE}, {"space", VK_SPACE},   {"backspace", VK_BACK}, {"back", VK_BACK},
      {"delete", VK_DELETE}, {"del", VK_DELETE},    {"insert", VK_INSERT},  {"ins", VK_INSERT},
      {"home", VK_HOME},     {"end", VK_END},       {"pgup", VK_PRIOR},     {"pageup", VK_PRIOR},
      {"pgdn", VK_NEXT},     {"pagedown", VK_NEXT}, {"left", VK_LEFT},      {"right", VK_RIGHT},
      {"up", VK_UP},         {"down", VK_DOWN}};
  WORD vk = 0;
  auto found = names.find(rest);
  if (found != names.end()) {
    vk = found->second;
  } else if (rest.size() >= 2 && rest[0] == 'f' && isdigit(static_cast<unsigned char>(rest[1]))) {
    int n = std::atoi(rest.c_str() + 1);
    // A number outside 1 to 12 leaves vk at 0, so "f13" ends in the error below. A lone "f" is too
    // short for this branch and is taken as the letter.
    if (n >= 1 && n <= 12) vk = static_cast<WORD>(VK_F1 + n - 1);
  } else if (rest.size() == 1 && isalnum(static_cast<unsigned char>(rest[0]))) {
    vk = static_cast<WORD>(toupper(static_cast<unsigned char>(rest[0])));
  }
  if (vk == 0) {
    if (why != nullptr) *why = "a key name such as enter, ctrl+o or f1, found \"" + name + "\"";
    return false;
  }
  *virtual_key = vk;
  *modifier_bits = modifiers;
  return true;
}

// The user:: prefix is needed: without it the name would find this function and call it again.
void HoldKey(WORD virtual_key, bool down) { user::HoldKey(virtual_key, down); }

// Walks down the menus by label and hands the last item to ChooseMenuItem. For {"File", "Open"},
// the first round enters the File popup and the second chooses Open in it. A missing label or a
// greyed popup stops the walk with a reason in why.
bool ChooseMenu(HWND window, const std::vector<std::string>& path, std::string* why) {
  HMENU menu = GetMenu(window);
  if (menu == 0 || path.empty()) {
    if (why != nullptr) *why = "the window has no menu";
    return false;
  }
  for (size_t depth = 0; depth < path.size(); ++depth) {
    int position = ItemPosition(menu, path[depth]);
    if (position < 0) {
      if (why != nullptr) *why = "no menu item \"" + path[depth] + "\"";
      return false;
    }
    HMENU popup = GetSubMenu(menu, position);
    // A popup is entered when the path goes on below it; the last entry is chosen even if it has a
    // popup.
    if (popup != 0 && depth + 1 < path.size()) {
      UINT state = GetMenuState(menu, position, MF_BYPOSITION);
      if (state & (MF_GRAYED | MF_DISABLED)) {
        if (why != nullptr) *why = "\"" + path[depth] + "\" is greyed";
        return false;
      }
      // Programs often fill or grey their menus while handling these messages, so they are sent
      // before the next label is looked up in the popup. The 0 in the high word says that it is
      // not the system menu.
      SendMessage(window, WM_INITMENU, GetMenu(window), 0);
      SendMessage(window, WM_INITMENUPOPUP, popup, MAKELPARAM(static_cast<WORD>(position), 0));
      menu = popup;
      continue;
    }
    return user::ChooseMenuItem(window, menu, position, why);
  }
  if (why != nullptr) *why = "the path ends at a popup";
  return false;
}

bool ChooseSystemMenu(HWND window, const std::string& item, std::string* why) {
  // FALSE asks for the window's current system menu; TRUE would reset it to the default one.
  HMENU menu = GetSystemMenu(window, FALSE);
  int position = ItemPosition(menu, item);
  if (position < 0) {
    if (why != nullptr) *why = "no system menu item \"" + item + "\"";
    return false;
  }
  return user::ChooseMenuItem(window, menu, position, why);
}

// Looks without choosing and sends no menu messages, so items that a program updates in
// WM_INITMENUPOPUP show the state they were last given. A missing item, a missing menu and an
// empty path all give 0xFFFF.
UINT MenuItemState(HWND window, const std::vector<std::string>& path) {
  HMENU menu = GetMenu(window);
  for (size_t depth = 0; menu != 0 && depth < path.size(); ++depth) {
    int position = ItemPosition(menu, path[depth]);
    if (position < 0) return 0xFFFF;
    if (depth + 1 == path.size()) return GetMenuState(menu, position, MF_BYPOSITION);
    menu = GetSubMenu(menu, position);
  }
  return 0xFFFF;
}

std::string TextOf(HWND window) {
  int length = GetWindowTextLength(window);
  // The extra byte holds the terminating zero. The final size comes from the number of bytes
  // copied, since the length reported beforehand may be larger.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  int n = GetWindowText(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return text;
}

// A three-state button in its indeterminate state counts as not checked.
bool IsChecked(HWND button) { return SendMessage(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

std::vector<std::string> ListLines(HWND list) {
  std::vector<std::string> lines;
  int count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    int length = static_cast<int>(SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
    // A failed length query returns a negative number, which is raised to 0 here and in the resize
    // below.
    std::string line(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<size_t>(std::max(length, 0)));
    lines.push_back(line);
  }
  return lines;
}

std::vector<int> SelectedLines(HWND list) {
  std::vector<int> selected;
  int count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i)
    if (SendMessage(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) selected.push_back(i);
  return selected;
}

std::string DumpWindows() {
  std::ostringstream out;
  const auto& order = user::TopLevelWindows();
  for (auto it = order.rbegin(); it != order.rend(); ++it) DumpWindow(out, *it, 0);
  return out.str();
}

std::string ScreenText() {
  // The screen is composed anew before it is read, so that the text reflects the windows as they
  // are now.
  user::RefreshScreen();
  const gdi::Surface& screen = user::ScreenModel();
  std::string text;
  for (int row = 0; row < screen.rows(); ++row) text += screen.RowText(row) + "\n";
  return text;
}

// Handles messages until the queue is empty, without waiting for new ones. A given body replaces
// the usual translate and dispatch. The guard ends the loop after a million messages, in case
// handlers keep posting new ones.
void RunUntilIdle(const LoopBody& body) {
  MSG msg;
  for (int guard = 0; guard < 1000000 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); ++guard) {
    if (msg.message == WM_QUIT) {
      // PeekMessage has removed the quit message, so it is posted again with its exit code for the
      // loop outside this one.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (body) {
      body(msg);
    } else {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
}

// Alternates between handling messages and testing done until it holds or time runs out. The
// condition is tested before the clock, so a condition that already holds succeeds even with a
// timeout of 0. A quit message does not end the wait.
bool RunUntil(const std::function<bool()>& done, int timeout_ms, const LoopBody& body) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    RunUntilIdle(body);
    if (done()) return true;
    if (!Driver().actions.empty()) {
      // With the messages handled, one queued action runs; the loop then starts over, so messages
      // it caused are handled before the next action.
      OnIdle();
      continue;
    }
    int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    // Waits at most 10 milliseconds at a time, because done may depend on something that raises no
    // event.
    user::WaitForEvents(std::min(left, 10));
  }
  return true;
}

void WhenIdle(std::function<void()> action) { Driver().actions.push_back(std::move(action)); }
size_t PendingIdleActions() { return Driver().actions.size(); }

// Replaces a running watchdog and clears the fired flag; zero or a negative time just switches it
// off. The timer belongs to no window, so the id SetTimer returns is needed to kill it.
void SetWatchdog(int milliseconds) {
  State& d = Driver();
  if (d.watchdog != 0) KillTimer(0, d.watchdog);
  d.watchdog = 0;
  d.watchdog_fired = false;
  if (milliseconds > 0) d.watchdog = SetTimer(0, 0, static_cast<UINT>(milliseconds), Watchdog);
}

bool WatchdogFired() { return Driver().watchdog_fired; }

void SetMousePresent(bool present) { Driver().display.SetMousePresent(present); }
int BeepCount() { return user::BeepCount(); }
int PaintCount(HWND window) { return user::PaintCount(window); }

}  // namespace platform::headless
