// What a resource script describes, as the parser builds it and the writer turns it into a
// compiled bundle (platform/kernel/resource_types.h). Texts are byte strings as written in
// the script, escapes already resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rc {

struct MenuItem {
  std::string text;
  uint16_t id = 0;
  uint16_t flags = 0;  // res::kMenu* bits
  std::vector<MenuItem> children;
};

struct Menu {
  std::string name;
  std::vector<MenuItem> items;
};

struct Accelerator {
  uint16_t key = 0;
  uint16_t id = 0;
  uint8_t flags = 0;  // res::kAccel* bits
};

struct AcceleratorTable {
  std::string name;
  std::vector<Accelerator> entries;
};

struct Control {
  std::string class_name;
  std::string text;
  uint16_t id = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
};

struct Dialog {
  std::string name;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  std::optional<std::string> caption;
  std::optional<std::string> menu;
  std::optional<std::string> font;
  std::vector<Control> controls;
};

struct StringEntry {
  uint16_t id = 0;
  std::string text;
};

struct Icon {
  std::string name;
  std::string glyph;
};

struct Script {
  std::vector<Menu> menus;
  std::vector<AcceleratorTable> accelerators;
  std::vector<Dialog> dialogs;
  std::vector<StringEntry> strings;
  std::vector<Icon> icons;
  std::vector<std::string> files_read;  // the script and every file it included, for depfiles
};

}  // namespace rc
