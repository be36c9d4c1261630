// The compiled form of a resource script. The resource compiler (tools/rc) turns a script
// into a C++ source that defines one `res::Bundle`; the program registers it for its instance
// at start-up, and the loaders of the layer (LoadMenu, LoadAccelerators, DialogBox, LoadString,
// LoadIcon) look resources up in it by name. Names compare without regard to letter case; a
// resource with a numeric identifier is named "#123".
#pragma once

#include <cstdint>

namespace res {

// Menu item flags, as MF_ values of the menu calls.
constexpr uint16_t kMenuGrayed = 0x0001;
constexpr uint16_t kMenuDisabled = 0x0002;
constexpr uint16_t kMenuChecked = 0x0008;
constexpr uint16_t kMenuPopup = 0x0010;
constexpr uint16_t kMenuBreak = 0x0040;
constexpr uint16_t kMenuSeparator = 0x0800;
constexpr uint16_t kMenuHelp = 0x4000;  // placed at the right end of the menu bar

struct MenuItem {
  const char* text;          // with '&' before the mnemonic and '\t' before a key name
  uint16_t id;               // command identifier; 0 for popups and separators
  uint16_t flags;            // kMenu* bits
  const MenuItem* children;  // the popup's items, or nullptr
  uint16_t child_count;
};

struct Menu {
  const char* name;
  const MenuItem* items;
  uint16_t count;
};

// Accelerator flags, as the accelerator table's bits.
constexpr uint8_t kAccelVirtKey = 0x01;
constexpr uint8_t kAccelNoInvert = 0x02;
constexpr uint8_t kAccelShift = 0x04;
constexpr uint8_t kAccelControl = 0x08;
constexpr uint8_t kAccelAlt = 0x10;

struct Accelerator {
  uint16_t key;   // a virtual key with kAccelVirtKey, else a character code ("^C" is 3)
  uint16_t id;    // command identifier sent with WM_COMMAND
  uint8_t flags;  // kAccel* bits
};

struct AcceleratorTable {
  const char* name;
  const Accelerator* entries;
  uint16_t count;
};

// One control of a dialog template. Coordinates are dialog units.
struct DialogControl {
  const char* class_name;  // "BUTTON", "EDIT", "LISTBOX", "STATIC", "SCROLLBAR", "COMBOBOX"
  const char* text;        // title text, or the icon's name for an icon control
  uint16_t id;
  int16_t x, y, cx, cy;
  uint32_t style;          // WS_ and class style bits
};

struct Dialog {
  const char* name;
  int16_t x, y, cx, cy;  // dialog units
  uint32_t style;
  const char* caption;
  const char* menu;      // a menu resource name, or nullptr
  const char* font;      // face name, or nullptr; the size is ignored by the fixed-pitch screen
  const DialogControl* controls;
  uint16_t count;
};

struct String {
  uint16_t id;
  const char* text;
};

// Icons are drawn as a few character cells: `glyph` is the text shown for it.
struct Icon {
  const char* name;
  const char* glyph;
};

struct Bundle {
  const Menu* menus;
  uint16_t menu_count;
  const AcceleratorTable* accelerators;
  uint16_t accelerator_count;
  const Dialog* dialogs;
  uint16_t dialog_count;
  const String* strings;
  uint16_t string_count;
  const Icon* icons;
  uint16_t icon_count;
};

}  // namespace res
