// A small program on the terminal back end: a framed box with a caption, a list to move
// through with the arrows (Space marks a line), an edit line, and a status line naming the
// last key or mouse event. Tab moves between list and edit line; Escape quits. On the way out
// it prints the marked lines and the edited text, so a test can read them.
//
//   tui_demo [--no-extended-keys] [--no-mouse] [--watchdog SECONDS] [--result FILE]
//            [--fail exit|throw]
// The result goes to FILE, or to standard output once the terminal is given back. --fail
// leaves after the first frame by exit() or by an uncaught exception, without closing the
// session, to show that the terminal comes back all the same.

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/kernel/cp1252.h"
#include "platform/tui/terminal_session.h"

using namespace platform::tui;

namespace {

// Windows-1252 bytes, one per cell. The literal after \xdf is split because a hex escape would
// otherwise swallow the following e. The positions in this list are the numbers PrintResult
// writes.
const std::vector<std::string> kItems = {
    "Inbox",
    "Caf\xe9 cr\xe8me \x96 menu",
    "\x80 100 for the \x93quotes\x94",
    "Meeting on Monday",
    "Re: printer queue",
    "Fwd: phone list",
    "Holiday plans",
    "Weekly report",
    "Backup finished",
    "Lunch?",
    "Stra\xdf" "e und Pl\xe4tze",
    "Budget 2027",
    "New mailbox",
    "Password changed",
    "Printer out of paper",
    "Minutes of the meeting",
    "Re: Lunch?",
    "Quarterly figures",
    "Route to the branch office",
    "Welcome aboard",
    "Mailing list rules",
    "Office move",
    "Read receipt",
    "Last line",
};

// Both the most characters the edit line accepts and the width in cells at which it is drawn.
constexpr size_t kEditLimit = 40;

// Converts Windows-1252 to UTF-8 byte by byte: 0xE9 is U+00E9 and becomes C3 A9, 0x80 is U+20AC
// and becomes E2 82 AC. Three bytes are enough, since no character of that set lies beyond U+FFFF.
// A byte that maps to 0 comes out as a question mark.
std::string Utf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char32_t u = platform::Cp1252ToUnicode(c);
    if (u == 0) u = '?';
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string Describe(const KeyEvent& key) {
  std::string text = "key vk=" + std::to_string(key.virtual_key) +
                     " char=" + std::to_string(key.character);
  if (key.shift) text += " shift";
  if (key.ctrl) text += " ctrl";
  if (key.alt) text += " alt";
  // Control characters 1 to 26 stand for A to Z, so 13 is shown as Ctrl+M; 27, Escape, is left
  // out.
  if (key.ctrl && key.character > 0 && key.character < 27) {
    text += " (Ctrl+";
    text += static_cast<char>('A' + key.character - 1);
    text += ")";
  }
  return text;
}

// Both tables are indexed by enumerator value, so they must keep the order of MouseKind and
// MouseButton.
std::string Describe(const MouseEvent& mouse) {
  static const char* kKinds[] = {"press", "release", "double", "move", "wheel-up", "wheel-down"};
  static const char* kButtons[] = {"none", "left", "middle", "right"};
  return std::string("mouse ") + kKinds[static_cast<int>(mouse.kind)] + " " +
         kButtons[static_cast<int>(mouse.button)] + " at " + std::to_string(mouse.x) + "," +
         std::to_string(mouse.y);
}

// Handle changes the state and Draw paints a whole frame from it; neither touches the terminal,
// which is left to main.
class Demo {
 public:
  explicit Demo(int columns, int rows) { Resize(columns, rows); }

  void Resize(int columns, int rows) {
    // The screen gets its new size first, because Layout computes from its columns and rows.
    screen_.Resize(columns, rows);
    Layout();
  }
  // The reference is to the member screen, which the next Draw or Resize overwrites.
  const TerminalScreen& Draw();
  void Handle(const TerminalEvent& event);
  bool running() const { return running_; }
  void PrintResult(FILE* out) const;

 private:
  void Layout();
  void Move(int delta);
  // There is no range check: callers pass current_, which Move clamps, or a line already found to
  // be in the list.
  void Toggle(int line) { marked_[line] = !marked_[line]; }

  TerminalScreen screen_;
  // The box and, inside it, the list and the edit line.
  int box_x_ = 0, box_y_ = 0, box_w_ = 0, box_h_ = 0;
  int list_y_ = 0, list_rows_ = 1, edit_y_ = 0;
  // Both index kItems; top_ is the first line shown. Move keeps top_ <= current_ < top_ +
  // list_rows_.
  int current_ = 0, top_ = 0;
  std::vector<bool> marked_ = std::vector<bool>(kItems.size(), false);
  std::string edit_;
  bool edit_focus_ = false;
  std::string status_ = "Tab: list/edit line  Space: mark  Esc: quit";
  bool running_ = true;
};

// On an 80x25 screen the box is 60x20 at (10, 1), the list fills rows 3 to 17 (15 lines), the edit
// line is row 19 and the bottom border row 20. On tiny screens the list still counts one row, so
// scrolling keeps working, and drawing relies on clipping.
void Demo::Layout() {
  box_w_ = std::min(60, screen_.columns() - 2);
  box_h_ = std::min(20, screen_.rows() - 3);
  box_x_ = std::max((screen_.columns() - box_w_) / 2, 0);
  box_y_ = 1;
  list_y_ = box_y_ + 2;
  edit_y_ = box_y_ + box_h_ - 2;
  list_rows_ = std::max(edit_y_ - 1 - list_y_, 1);
  // A move by nothing scrolls the list if the new height would hide the current line.
  Move(0);
}

void Demo::Move(int delta) {
  int last = static_cast<int>(kItems.size()) - 1;
  current_ = std::clamp(current_ + delta, 0, last);
  if (current_ < top_) top_ = current_;
  if (current_ >= top_ + list_rows_) top_ = current_ - list_rows_ + 1;
}

const TerminalScreen& Demo::Draw() {
  TerminalScreen& s = screen_;
  // Each frame is painted from scratch, so nothing of an earlier layout survives. Later calls
  // paint over earlier ones: the caption must follow the frame whose top line it covers.
  s.Fill(0, 0, s.columns(), s.rows(), Cell{' ', kBlack, kCyan});
  s.Fill(box_x_, box_y_, box_w_, box_h_, Cell{' ', kBlack, kWhite});
  s.Frame(box_x_, box_y_, box_w_, box_h_, kBlack, kWhite);
  std::string caption = " Talvo terminal demo ";
  s.Text(box_x_ + (box_w_ - static_cast<int>(caption.size())) / 2, box_y_, caption, kWhite,
         kBlue, kAttrBold);
  for (int row = 0; row < list_rows_; ++row) {
    int line = top_ + row;
    if (line >= static_cast<int>(kItems.size())) break;
    bool is_current = line == current_;
    uint8_t fg = is_current && !edit_focus_ ? kWhite : kBlack;
    uint8_t bg = is_current && !edit_focus_ ? kBlue : kWhite;
    std::string text = std::string(marked_[line] ? "[x] " : "[ ] ") + kItems[line];
    // Cuts or pads to the box less a border and a blank column on either side, so the highlight
    // spans the full width. The max matters: a negative width cast to size_t would ask for an
    // enormous string.
    text.resize(static_cast<size_t>(std::max(box_w_ - 4, 0)), ' ');
    s.Text(box_x_ + 2, list_y_ + row, text, fg, bg);
  }
  s.Text(box_x_ + 2, edit_y_, "Text:", kBlack, kWhite, kAttrUnderline);
  std::string field = edit_;
  field.resize(kEditLimit, ' ');
  s.Text(box_x_ + 8, edit_y_, field, kBlack, kLightGrey);
  std::string status = status_;
  status.resize(static_cast<size_t>(s.columns()), ' ');
  s.Text(0, s.rows() - 1, status, kBlack, kLightGrey);
  s.cursor_visible = edit_focus_;
  // One byte is one cell, so the text's size gives the column just after its last character.
  s.cursor_x = box_x_ + 8 + static_cast<int>(edit_.size());
  s.cursor_y = edit_y_;
  return s;
}

void Demo::Handle(const TerminalEvent& event) {
  if (auto* resize = std::get_if<ResizeEvent>(&event)) {
    Resize(resize->columns, resize->rows);
    status_ = "resized to " + std::to_string(resize->columns) + "x" + std::to_string(resize->rows);
    return;
  }
  if (auto* mouse = std::get_if<MouseEvent>(&event)) {
    status_ = Describe(*mouse);
    int line = top_ + mouse->y - list_y_;
    bool in_list = mouse->x >= box_x_ + 2 && mouse->x < box_x_ + box_w_ - 2 &&
                   mouse->y >= list_y_ && mouse->y < list_y_ + list_rows_ &&
                   line < static_cast<int>(kItems.size());
    if (mouse->kind == MouseKind::kWheelUp) Move(-3);
    if (mouse->kind == MouseKind::kWheelDown) Move(3);
    // The second press of a double click arrives as kDouble instead of kPress, so both must
    // select; the first press selects the line and the second marks it.
    if (mouse->kind == MouseKind::kPress || mouse->kind == MouseKind::kDouble) {
      if (in_list) {
        edit_focus_ = false;
        current_ = line;
        if (mouse->kind == MouseKind::kDouble) Toggle(line);
      } else if (mouse->y == edit_y_) {
        edit_focus_ = true;
      }
    }
    return;
  }
  const KeyEvent& key = std::get<KeyEvent>(event);
  status_ = Describe(key);
  // Tested before the focus, so that Escape quits from the edit line too.
  if (key.virtual_key == vk::kEscape) {
    running_ = false;
    return;
  }
  if (key.virtual_key == vk::kTab && !key.ctrl) {
    edit_focus_ = !edit_focus_;
    return;
  }
  if (edit_focus_) {
    // Tests the character and not the key, so any stroke that types character 8 erases. One byte
    // is one character, so pop_back never leaves half of one.
    if (key.character == 8 && !edit_.empty()) {
      edit_.pop_back();
    } else if (key.character >= 0x20 && key.character != 0x7F && !key.ctrl && !key.alt &&
               edit_.size() < kEditLimit) {
      edit_ += static_cast<char>(key.character);
    }
    return;
  }
  switch (key.virtual_key) {
    case vk::kUp: Move(-1); break;
    case vk::kDown: Move(1); break;
    case vk::kPrior: Move(-list_rows_); break;
    case vk::kNext: Move(list_rows_); break;
    case vk::kHome: Move(-current_); break;
    // Overshoots on purpose; Move clamps it to the last line.
    case vk::kEnd: Move(static_cast<int>(kItems.size())); break;
    case vk::kSpace: Toggle(current_); break;
    default: break;
  }
}

void Demo::PrintResult(FILE* out) const {
  std::fprintf(out, "marked:");
  for (size_t i = 0; i < marked_.size(); ++i) {
    if (marked_[i]) std::fprintf(out, " %zu", i);
  }
  std::fprintf(out, "\nedit: %s\nlast: %s\n", Utf8(edit_).c_str(), status_.c_str());
}

// The steady clock keeps the watchdog unaffected by changes to the system time.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Returns 0 after a normal end, 1 when the terminal cannot be taken, 2 for bad arguments and 3
// when the watchdog expired; --fail exit ends with 4.
int main(int argc, char** argv) {
  TerminalSession::Options options;
  int64_t deadline = -1;
  const char* result_path = nullptr;
  std::string fail_mode;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-extended-keys") == 0) {
      options.extended_keys = false;
    } else if (std::strcmp(argv[i], "--no-mouse") == 0) {
      options.mouse = false;
    } else if (std::strcmp(argv[i], "--watchdog") == 0 && i + 1 < argc) {
      deadline = NowMs() + 1000 * std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--result") == 0 && i + 1 < argc) {
      result_path = argv[++i];
    } else if (std::strcmp(argv[i], "--fail") == 0 && i + 1 < argc) {
      fail_mode = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--no-extended-keys] [--no-mouse] [--watchdog SECONDS]"
                   " [--result FILE] [--fail exit|throw]\n",
                   argv[0]);
      return 2;
    }
  }
  std::string error;
  auto session = TerminalSession::Open(options, &error);
  if (!session) {
    std::fprintf(stderr, "tui_demo: %s\n", error.c_str());
    return 1;
  }
  Demo demo(session->columns(), session->rows());
  std::vector<TerminalEvent> events;
  bool timed_out = false;
  while (demo.running() && !session->hung_up()) {
    session->renderer().Present(demo.Draw());
    // exit skips the destructors of locals, so here the terminal comes back through the handler
    // the session registered with atexit.
    if (fail_mode == "exit") std::exit(4);
    // Nothing catches this, so the program aborts and the session's SIGABRT handler restores the
    // terminal.
    if (fail_mode == "throw") throw std::runtime_error("the demo was asked to fail");
    int timeout = session->TimeoutMs();
    if (deadline >= 0) {
      int64_t left = std::max<int64_t>(deadline - NowMs(), 0);
      if (left == 0) {
        timed_out = true;
        break;
      }
      int watchdog = static_cast<int>(left);
      // A negative timeout means no limit and must not win the min: -1 with 5000 ms left gives
      // 5000, 40 with 5000 left gives 40.
      timeout = timeout < 0 ? watchdog : std::min(timeout, watchdog);
    }
    struct pollfd input{session->InputDescriptor(), POLLIN, 0};
    // The result is not needed: ReadEvents does not block, and it must run after a timeout too, to
    // let the decoder settle input it was still waiting on.
    poll(&input, 1, timeout);
    // ReadEvents appends, so old events would be handled twice without this.
    events.clear();
    session->ReadEvents(events);
    for (const TerminalEvent& event : events) demo.Handle(event);
  }
  // Must come before the result is printed, or standard output would still be showing the
  // alternate screen.
  session->Close();
  FILE* out = result_path ? std::fopen(result_path, "w") : stdout;
  if (out != nullptr) {
    demo.PrintResult(out);
    if (out != stdout) std::fclose(out);
  }
  if (timed_out) std::fprintf(stderr, "tui_demo: watchdog expired\n");
  return timed_out ? 3 : 0;
}
