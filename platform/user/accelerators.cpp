// Accelerator tables and TranslateAccelerator: virtual keys with their Shift, Ctrl and Alt
// state, and character codes ("^O" is 15).
#include <map>
#include <vector>

#include "platform/kernel/resources.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

// Copies accelerator resources into tables kept under handles and turns matching keystrokes into
// WM_COMMAND. LoadAccelerators fills this process-wide state; TranslateAccelerator then searches a
// table in its stored order and stops at the first match. A result of 1 means the keystroke is
// used up, even when a disabled menu item kept the command from being sent.
struct State {
  std::map<HACCEL, std::vector<ACCEL>> tables;
  HACCEL next = 0x0100;
};

State& AcceleratorTables() {
  static State state;
  return state;
}

bool Held(int key) { return GetKeyState(key) < 0; }

// A command of a greyed or disabled menu item is not sent; its keystroke is still taken.
bool CommandDisabled(HWND window, WORD command) {
  HMENU menu = GetMenu(window);
  if (menu == 0) return false;
  UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
  // 0xFFFF means no such item and has the grey and disabled bits set too, so without the first
  // test a command absent from the menu would count as disabled.
  return state != 0xFFFF && (state & (MF_GRAYED | MF_DISABLED));
}

}  // namespace

}  // namespace platform::user

using namespace platform::user;

HACCEL LoadAccelerators(HINSTANCE instance, const char* name) {
  const res::AcceleratorTable* r = platform::FindAcceleratorResource(instance, name);
  if (r == nullptr) return 0;
  HACCEL handle = AcceleratorTables().next++;
  std::vector<ACCEL>& table = AcceleratorTables().tables[handle];
  for (uint16_t i = 0; i < r->count; ++i)
    table.push_back(ACCEL{r->entries[i].flags, r->entries[i].key, r->entries[i].id});
  return handle;
}

int TranslateAccelerator(HWND window, HACCEL table, MSG* msg) {
  if (msg == nullptr || !IsWindow(window)) return 0;
  auto found = AcceleratorTables().tables.find(table);
  if (found == AcceleratorTables().tables.end()) return 0;
  UINT m = msg->message;
  bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
  bool character = m == WM_CHAR || m == WM_SYSCHAR;
  if (!key && !character) return 0;
  bool alt = (static_cast<uint32_t>(msg->lParam) & (1u << 29)) != 0 || Held(VK_MENU);
  for (const ACCEL& a : found->second) {
    bool matches = false;
    if (a.fVirt & FVIRTKEY) {
      // Modifiers must agree exactly: an entry with only FCONTROL matches Ctrl+O but not
      // Ctrl+Shift+O.
      matches = key && a.key == msg->wParam && ((a.fVirt & FSHIFT) != 0) == Held(VK_SHIFT) &&
                ((a.fVirt & FCONTROL) != 0) == Held(VK_CONTROL) && ((a.fVirt & FALT) != 0) == alt;
    } else {
      // Shift and Ctrl are not compared, as the character code already reflects them: Ctrl+O
      // arrives as 15.
      matches = character && a.key == msg->wParam && ((a.fVirt & FALT) != 0) == (m == WM_SYSCHAR);
    }
    if (!matches) continue;
    // The 1 in the high word of lParam marks an accelerator; a menu choice has 0 there.
    if (!CommandDisabled(window, a.cmd)) SendMessage(window, WM_COMMAND, a.cmd, MAKELPARAM(0, 1));
    return 1;
  }
  return 0;
}
