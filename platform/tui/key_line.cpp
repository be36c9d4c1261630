#include "platform/tui/key_line.h"

#include <string_view>

namespace platform::tui {
namespace {

struct Item {
  std::string_view keys;
  std::string_view label;
  KeyEvent key;
};

const Item kItems[] = {
    {"F10", "Menu", KeyEvent{vk::kF10, 0}},
    {"Alt+F4", "Quit", KeyEvent{vk::kF1 + 3, 0, false, false, true}},
    {"F1", "Help", KeyEvent{vk::kF1, 0}},
};

// White on blue, the keys in bold yellow: on a terminal without colours the line shows
// reversed (light text on a coloured background is a highlight there) with the keys in bold.
constexpr Cell kBlank{' ', kWhite, kBlue, 0};

// Calls `each` with the first column of every item's keys, of its label and its end.
template <typename Each>
void Layout(Each each) {
  int column = 1;
  for (const Item& item : kItems) {
    int label = column + static_cast<int>(item.keys.size()) + 1;
    int end = label + static_cast<int>(item.label.size());
    each(item, column, label, end);
    column = end + 2;
  }
}

}  // namespace

void DrawKeyLine(TerminalScreen& screen, int row) {
  screen.Fill(0, row, screen.columns(), 1, kBlank);
  Layout([&](const Item& item, int keys, int label, int) {
    screen.Text(keys, row, item.keys, kYellow, kBlue, kAttrBold);
    screen.Text(label, row, item.label, kWhite, kBlue);
  });
}

std::optional<KeyEvent> KeyLineKeyAt(int column) {
  std::optional<KeyEvent> found;
  Layout([&](const Item& item, int keys, int, int end) {
    if (column >= keys && column < end) found = item.key;
  });
  return found;
}

}  // namespace platform::tui
