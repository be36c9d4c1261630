// Menus: menu bars and popups from resources or built by calls, item states, the system menu,
// and choosing an item (what the user's click or key does).
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/resources.h"
#include "platform/user/automation.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

// An entry either opens a popup, with the handle in popup and id left at 0, or is a command or
// separator with popup at 0. The code tells the two apart by popup != 0, not by MF_POPUP.
struct Item {
  std::string text;
  UINT id = 0;
  UINT flags = 0;
  HMENU popup = 0;
};

struct Menu {
  bool popup = false;
  std::vector<Item> items;
};

// Menus refer to their popups by handle, not by pointer, so each link is looked up again in this
// map and may find nothing.
struct State {
  std::map<HMENU, Menu> menus;
  HMENU next = 0x0100;
};

State& Menus() {
  static State state;
  return state;
}

// The pointer stays valid while other menus are added or erased, because std::map does not move
// its nodes. It dies when this menu is erased.
Menu* Find(HMENU menu) {
  auto found = Menus().menus.find(menu);
  return found == Menus().menus.end() ? nullptr : &found->second;
}

// Handles run from 0x0100 to 0xFFF0 and then start over, skipping those in use. That is 65,265
// values and the loop makes 65,280 tries, so 0 comes back only when none is free. Going on from
// the last handle also puts off the reuse of a destroyed one.
HMENU NewMenu(bool popup) {
  State& m = Menus();
  for (int tries = 0; tries < 0xFF00; ++tries) {
    HMENU h = m.next;
    m.next = m.next >= 0xFFF0 ? 0x0100 : static_cast<HMENU>(m.next + 1);
    if (!m.menus.count(h)) {
      m.menus[h].popup = popup;
      return h;
    }
  }
  return 0;
}

// The item named by command (searching popups too) or by position.
Item* Locate(HMENU menu, UINT which, UINT flags, HMENU* owner = nullptr, int* position = nullptr) {
  Menu* m = Find(menu);
  if (m == nullptr) return nullptr;
  // A position counts within this menu alone; popups are searched only for a command id.
  if (flags & MF_BYPOSITION) {
    if (which >= m->items.size()) return nullptr;
    if (owner != nullptr) *owner = menu;
    if (position != nullptr) *position = static_cast<int>(which);
    return &m->items[which];
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& item = m->items[i];
    // Separators and popups are passed over because their id is usually 0 and would answer a
    // search for command 0.
    if (item.popup == 0 && !(item.flags & MF_SEPARATOR) && item.id == which) {
      if (owner != nullptr) *owner = menu;
      if (position != nullptr) *position = static_cast<int>(i);
      return &item;
    }
    if (item.popup != 0) {
      // The search goes depth first and the first match wins, so an id used twice means the
      // earlier item. The owner and position are written only on a match, and name the popup that
      // holds the item, not the menu the search began in.
      Item* inner = Locate(item.popup, which, flags, owner, position);
      if (inner != nullptr) return inner;
    }
  }
  return nullptr;
}

HMENU Build(const res::MenuItem* items, uint16_t count, bool popup) {
  HMENU menu = NewMenu(popup);
  if (menu == 0) return 0;
  for (uint16_t i = 0; i < count; ++i) {
    const res::MenuItem& r = items[i];
    // The resource's popup bit is replaced by MF_POPUP below. The remaining bits are used as MF_
    // flags unchanged, so both sets have to keep the same values.
    UINT flags = r.flags & ~res::kMenuPopup;
    if (r.flags & res::kMenuPopup) {
      // The child is built in full before it is attached, as AppendMenu needs its handle in place
      // of a command id.
      HMENU child = Build(r.children, r.child_count, true);
      AppendMenu(menu, flags | MF_POPUP, child, r.text);
    } else {
      AppendMenu(menu, flags, r.id, r.text);
    }
  }
  return menu;
}

Item MakeItem(UINT flags, UINT id_or_popup, const char* text) {
  Item item;
  // These bits tell a call where or how to act and are not part of the item's state, so they must
  // not turn up later in GetMenuState.
  item.flags = flags & ~(MF_BYPOSITION | MF_APPEND | MF_DELETE | MF_CHANGE | MF_REMOVE);
  if (flags & MF_POPUP) {
    item.popup = static_cast<HMENU>(id_or_popup);
    if (Find(item.popup) != nullptr) Find(item.popup)->popup = true;
  } else {
    item.id = id_or_popup;
  }
  // The text is copied, so the caller's buffer may go away after the call. A separator keeps an
  // empty text even if one is passed.
  if (!(flags & MF_SEPARATOR) && text != nullptr) item.text = text;
  return item;
}

HMENU DefaultSystemMenu(const Window& w) {
  HMENU menu = NewMenu(true);
  if (w.dialog) {
    AppendMenu(menu, MF_STRING, SC_MOVE, "&Move");
    AppendMenu(menu, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  } else {
    AppendMenu(menu, MF_STRING | MF_GRAYED, SC_RESTORE, "&Restore");
    AppendMenu(menu, MF_STRING, SC_MOVE, "&Move");
    AppendMenu(menu, MF_STRING, SC_SIZE, "&Size");
    AppendMenu(menu, MF_STRING, SC_MINIMIZE, "Mi&nimize");
    AppendMenu(menu, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  }
  return menu;
}

}  // namespace

// The popup handles are collected first because erasing the menu frees its items and leaves m
// dangling. Erasing before going down also ends the recursion if a menu is reached twice: the
// second visit finds nothing.
void DestroyMenuTree(HMENU menu) {
  Menu* m = Find(menu);
  if (m == nullptr) return;
  std::vector<HMENU> popups;
  for (const Item& item : m->items)
    if (item.popup != 0) popups.push_back(item.popup);
  Menus().menus.erase(menu);
  for (HMENU popup : popups) DestroyMenuTree(popup);
}

// Renders the bar as one line of text, with help items gathered on the right and greyed ones in
// parentheses.
std::string MenuBarText(HMENU menu) {
  Menu* m = Find(menu);
  if (m == nullptr) return "";
  std::string left, right;
  for (const Item& item : m->items) {
    if (item.flags & MF_SEPARATOR) continue;
    // An item goes to the right if it has MF_HELP or if its text starts with a backspace
    // character, which is cut off before the label is made.
    bool help = (item.flags & MF_HELP) || (!item.text.empty() && item.text[0] == '\b');
    std::string label =
        StripMnemonic(help && !item.text.empty() && item.text[0] == '\b' ? item.text.substr(1) : item.text);
    if (item.flags & (MF_GRAYED | MF_DISABLED)) label = "(" + label + ")";
    (help ? right : left) += " " + label + " ";
  }
  // The right part starts at column 70, or one space after the left part if that is longer. With "
  // Create! " and " Mailbox " on the left, 18 characters, 52 spaces follow.
  return left + (right.empty()
                     ? ""
                     : std::string(std::max<int>(1, 70 - static_cast<int>(left.size())), ' ') + right);
}

// Does what a user's choice would do, or returns false with the reason in why, which may be null.
// The command is posted, so its handler runs when the message loop gets to it, not before this
// returns.
bool ChooseMenuItem(HWND window, HMENU menu, int position, std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return fail("no such window");
  // The check against 0 keeps a window whose system menu has not been made yet from matching a
  // menu handle of 0.
  bool system = menu == w->system_menu && menu != 0;
  // Opening the menu: the window hears of it first and may change the items.
  HMENU bar = system ? menu : w->menu;
  SendMessage(window, WM_INITMENU, bar, 0);
  if (menu != bar) SendMessage(window, WM_INITMENUPOPUP, menu, MAKELPARAM(0, system ? 1 : 0));
  // Looked up after the two messages, since their handlers may have added, removed or enabled
  // items. For the same reason w is not used any more from here on: a handler could have destroyed
  // the window.
  Menu* m = Find(menu);
  if (m == nullptr || position < 0 || position >= static_cast<int>(m->items.size()))
    return fail("no such item");
  // A copy, so the checks and the post do not depend on the item staying in the menu.
  const Item item = m->items[position];
  std::string name = StripMnemonic(item.text);
  if (item.flags & MF_SEPARATOR) return fail("a separator");
  if (item.popup != 0) return fail("\"" + name + "\" is a popup");
  if (item.flags & (MF_GRAYED | MF_DISABLED)) return fail("\"" + name + "\" is greyed");
  if (system)
    PostMessage(window, WM_SYSCOMMAND, static_cast<WPARAM>(item.id), 0);
  else
    PostMessage(window, WM_COMMAND, static_cast<WPARAM>(item.id), 0);
  return true;
}

}  // namespace platform::user

using namespace platform::user;

HMENU LoadMenu(HINSTANCE instance, const char* name) {
  const res::Menu* r = platform::FindMenuResource(instance, name);
  if (r == nullptr) return 0;
  return Build(r->items, r->count, false);
}

HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL DestroyMenu(HMENU menu) {
  if (Find(menu) == nullptr) return FALSE;
  DestroyMenuTree(menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return Find(menu) != nullptr ? TRUE : FALSE; }

BOOL AppendMenu(HMENU menu, UINT flags, UINT id_or_popup, const char* text) {
  Menu* m = Find(menu);
  if (m == nullptr) return FALSE;
  m->items.push_back(MakeItem(flags, id_or_popup, text));
  ScreenChanged();
  return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT id_or_popup, const char* text) {
  Menu* m = Find(menu);
  if (m == nullptr) return FALSE;
  // Position 0xFFFF means append, whatever the flags say about positions or commands.
  if (position == 0xFFFF) return AppendMenu(menu, flags, id_or_popup, text);
  HMENU owner = menu;
  int at = 0;
  // For a command id the match may lie in a nested popup, and the new item then goes into that
  // popup, in front of the match. If nothing matches, owner and at keep their starting values.
  if (Locate(menu, position, flags, &owner, &at) == nullptr) {
    if (!(flags & MF_BYPOSITION)) return FALSE;
    // A position past the end adds the item last, while an unknown command id has already failed
    // above.
    at = static_cast<int>(m->items.size());
  }
  Menu* target = Find(owner);
  target->items.insert(target->items.begin() + at, MakeItem(flags, id_or_popup, text));
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  HMENU owner = 0;
  int at = 0;
  Item* item = Locate(menu, position, flags, &owner, &at);
  if (item == nullptr) return FALSE;
  // Saved before the erase, which leaves item pointing at a removed element. The popup goes with
  // its item, along with all menus below it.
  HMENU popup = item->popup;
  Menu* m = Find(owner);
  m->items.erase(m->items.begin() + at);
  if (popup != 0) DestroyMenuTree(popup);
  return TRUE;
}

int EnableMenuItem(HMENU menu, UINT id, UINT flags) {
  Item* item = Locate(menu, id, flags);
  if (item == nullptr) return -1;
  int old = static_cast<int>(item->flags & (MF_GRAYED | MF_DISABLED));
  // Both bits are replaced together, so passing MF_ENABLED, which is 0, clears them. The result is
  // the old pair: 0 means the item was enabled and -1 that there is no such item.
  item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  ScreenChanged();
  return old;
}

int CheckMenuItem(HMENU menu, UINT id, UINT flags) {
  Item* item = Locate(menu, id, flags);
  if (item == nullptr) return -1;
  int old = static_cast<int>(item->flags & MF_CHECKED);
  item->flags = (item->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  Item* item = Locate(menu, id, flags);
  if (item == nullptr) return 0xFFFF;
  UINT state = item->flags & ~MF_POPUP;
  if (item->popup != 0) {
    Menu* popup = Find(item->popup);
    UINT count = popup != nullptr ? static_cast<UINT>(popup->items.size()) : 0;
    // A popup answers with its item count in the high byte and its flags in the low one: four
    // items and no other flags give 0x0410. A popup that was destroyed on its own leaves its
    // handle in the item and counts as 0.
    state = static_cast<UINT>((count << 8) | (state & 0xFF) | MF_POPUP);
  }
  return state;
}

int GetMenuString(HMENU menu, UINT id, char* buffer, int size, UINT flags) {
  Item* item = Locate(menu, id, flags);
  if (item == nullptr || buffer == nullptr || size <= 0) return 0;
  // Leaves room for the terminating zero: a size of 4 turns "&Open" into "&Op" and returns 3. The
  // mnemonic mark and the tab part are kept, and on failure the buffer is not touched.
  int n = std::min<int>(size - 1, static_cast<int>(item->text.size()));
  std::memcpy(buffer, item->text.data(), n);
  buffer[n] = '\0';
  return n;
}

int GetMenuItemCount(HMENU menu) {
  Menu* m = Find(menu);
  return m != nullptr ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  Menu* m = Find(menu);
  if (m == nullptr || position < 0 || position >= static_cast<int>(m->items.size())) return 0xFFFF;
  const Item& item = m->items[position];
  // A popup has no command id and gives 0xFFFF, the same answer as a bad position.
  return item.popup != 0 ? 0xFFFF : item.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  Menu* m = Find(menu);
  if (m == nullptr || position < 0 || position >= static_cast<int>(m->items.size())) return 0;
  return m->items[position].popup;
}

HMENU GetMenu(HWND window) {
  Window* w = FindWindowRecord(window);
  // A child window answers 0 whatever its menu field holds.
  return w != nullptr && w->parent == 0 ? w->menu : 0;
}

void DrawMenuBar(HWND window) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return;
  // Only marks the frame as needing a redraw; nothing is drawn inside this call.
  w->frame_dirty = true;
  ScreenChanged();
}

HMENU GetSystemMenu(HWND window, BOOL revert) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr || w->parent != 0) return 0;
  // Reverting throws away the changed menu with its popups and returns 0. The default is built
  // anew by the next call without revert, so a handle from before is no longer valid.
  if (revert) {
    if (w->system_menu != 0) DestroyMenuTree(w->system_menu);
    w->system_menu = 0;
    return 0;
  }
  // Made on first request and then kept, so items appended by the program stay until a revert.
  if (w->system_menu == 0) w->system_menu = DefaultSystemMenu(*w);
  return w->system_menu;
}
