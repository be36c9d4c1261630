/*
 * Runs a script of user actions and checks from inside the program's own message loop. StartScript
 * parses the whole file into steps held in one shared State, then hands RunNextStep to the loop as
 * its idle step. Each idle call takes one step through Run, which acts by way of the driver and
 * answers done, wait or fail. A waiting step is put back and tried again on a later call, with its
 * start time kept in the State. A failure, or the end of the steps, posts a quit message, and
 * CurrentScriptState and ScriptReport tell the caller how it went.
 */
#include "platform/headless/script.h"

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "platform/headless/driver.h"
#include "platform/headless/idle_steps.h"
#include "platform/user/automation.h"
#include "platform/user/event_sources.h"

namespace platform::headless {
namespace {

constexpr int kDefaultWaitMs = 5000;
// What RunNextStep answers while a step waits, so this sets how finely waits and sleeps are timed.
constexpr int kPollMs = 20;
constexpr int kGraceAfterFailureMs = 5000;

using Clock = std::chrono::steady_clock;

// One script line. StartScript drops lines without words and rejects unknown verbs, so words[0] is
// present and known by the time a step runs.
struct Step {
  int line = 0;
  std::string source;
  std::vector<std::string> words;
};

// The result of one try at a step. kWait means the same step must be run again, so a step that can
// return it has to be harmless to repeat. The message is filled for kFail alone.
struct Outcome {
  enum Kind { kDone, kWait, kFail } kind;
  std::string message;
};

Outcome Done() { return {Outcome::kDone, ""}; }
Outcome Wait() { return {Outcome::kWait, ""}; }
Outcome Fail(const std::string& message) { return {Outcome::kFail, message}; }
Outcome Expected(const std::string& expected, const std::string& found) {
  return Fail("expected " + expected + ", found " + found);
}

// Everything that must outlive a single idle call. `next` is the index of the step to take next,
// and step_started has a meaning only while step_waiting is true.
struct State {
  std::string path;
  std::vector<Step> steps;
  size_t next = 0;
  ScriptState state = ScriptState::kNone;
  std::string report;
  Clock::time_point step_started;
  bool step_waiting = false;
  Clock::time_point failed_at;
};

// The single State lives for the whole process. StartScript resets it by assignment, so references
// to the State itself stay good, but references to its steps do not.
State& Script() {
  static State state;
  return state;
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// Splits a line into words at spaces, tabs and carriage returns. A quote or '#' is special only
// where a word begins: a#b is one word, and type "a b" # note gives two, type and a b. A pair of
// quotes with nothing between them gives an empty word, which still counts as an argument. On
// failure `words` keeps those read so far.
bool Tokenize(const std::string& line, std::vector<std::string>* words, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    std::string word;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        // After a backslash, n, t and r become control characters and any other character stands
        // for itself, which is how a quote or a backslash gets into the text. A backslash that
        // ends the line has nothing to escape and is kept as it is.
        if (d == '\\' && i < line.size()) {
          char e = line[i++];
          word += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        } else {
          word += d;
        }
      }
      if (!closed) {
        *error = "a closing quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    words->push_back(word);
  }
  return true;
}

// Digits only, so a sign makes it false: -1 is looked up as a control's text, and is refused as a
// timeout.
bool IsNumber(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  return true;
}

// Falls back to the first visible top-level window in enumeration order when none is active, so
// steps can still find their target. Returns 0 when no window is visible.
HWND ActiveWindow() {
  HWND active = GetActiveWindow();
  if (active != 0) return active;
  HWND found = 0;
  EnumWindows(
      [](HWND window, LPARAM data) {
        if (IsWindowVisible(window)) {
          *reinterpret_cast<HWND*>(data) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A control of the active window named by its identifier or its text.
HWND Control(const std::string& name, std::string* why) {
  // An all-digit name is taken as an identifier, even if it was quoted in the script, because
  // Tokenize has already removed the quotes. A control whose text is just digits must therefore be
  // named by its identifier.
  HWND window = ActiveWindow();
  if (window == 0) {
    *why = "no window is open";
    return 0;
  }
  HWND control =
      IsNumber(name) ? FindControl(window, std::atoi(name.c_str())) : FindControlByText(window, name);
  if (control == 0)
    *why = "no control " + (IsNumber(name) ? name : Quote(name)) + " in " + Quote(TextOf(window));
  return control;
}

// The control's text for a failure message. A masked edit shows one star for each byte, so its
// real content does not reach the report.
std::string Shown(HWND control) {
  std::string text = TextOf(control);
  char class_name[16];
  GetClassName(control, class_name, sizeof class_name);
  if (strcasecmp(class_name, "EDIT") == 0 && SendMessage(control, EM_GETPASSWORDCHAR, 0, 0) != 0)
    return Quote(std::string(text.size(), '*'));
  return Quote(text);
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " ") + Quote(item);
  return out.empty() ? "nothing" : out;
}

// A step that waits: done when `ready` holds, failed with `what` after the timeout.
Outcome WaitFor(const Step& step, size_t timeout_word, const std::function<bool()>& ready,
                const std::string& what, const std::function<std::string()>& found) {
  State& s = Script();
  int timeout = kDefaultWaitMs;
  // The timeout is an optional last word; timeout_word is its index. In wait window "Open" 2000
  // the words are numbered from 0, so it is word 3.
  if (step.words.size() > timeout_word) {
    if (!IsNumber(step.words[timeout_word]))
      return Expected("a timeout in milliseconds", Quote(step.words[timeout_word]));
    timeout = std::atoi(step.words[timeout_word].c_str());
  }
  // Tested before the clock is looked at, so a condition that already holds passes even with a
  // timeout of 0.
  if (ready()) return Done();
  // The step is run afresh on each poll, so the start time is set on the first unsuccessful try
  // only. Setting it each time would keep the wait from ever timing out.
  if (!s.step_waiting) {
    s.step_waiting = true;
    s.step_started = Clock::now();
  }
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.step_started).count();
  if (waited >= timeout) return Expected(what + " within " + std::to_string(timeout) + " ms", found());
  return Wait();
}

std::string OpenWindows() {
  std::vector<std::string> captions;
  EnumWindows(
      [](HWND window, LPARAM data) {
        if (IsWindowVisible(window))
          reinterpret_cast<std::vector<std::string>*>(data)->push_back(TextOf(window));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&captions));
  return captions.empty() ? "no window" : "the windows " + Join(captions);
}

const std::map<std::string, int>& Answers() {
  static const std::map<std::string, int> answers = {
      {"ok", IDOK},       {"cancel", IDCANCEL}, {"yes", IDYES},      {"no", IDNO},
      {"abort", IDABORT}, {"retry", IDRETRY},   {"ignore", IDIGNORE}};
  return answers;
}

// Checks the state as it is now and answers done or failed, never wait. A script that needs
// something to appear first puts a wait step before the expect.
Outcome Expect(const std::vector<std::string>& w) {
  if (w.size() < 2) return Expected("what to expect", "nothing");
  const std::string& what = w[1];
  std::string why;
  if (what == "box") {
    if (w.size() < 3) return Expected("the box's text", "nothing");
    if (ShownBoxes().empty()) return Expected("a box " + Quote(w[2]), "no box");
    // Compares with the latest box in the record, which need not be the one, or even one, still
    // open.
    const ShownBox& box = ShownBoxes().back();
    if (box.text != w[2]) return Expected("a box " + Quote(w[2]), "the box " + Quote(box.text));
    if (w.size() > 3 && box.caption != w[3])
      return Expected("the caption " + Quote(w[3]), Quote(box.caption));
    return Done();
  }
  if (what == "window" || what == "active") {
    if (w.size() < 3) return Expected("a caption", "nothing");
    HWND window = what == "window" ? FindTopWindow(w[2]) : ActiveWindow();
    bool ok =
        what == "window" ? (window != 0 && IsWindowVisible(window)) : (window != 0 && TextOf(window) == w[2]);
    if (!ok)
      return Expected((what == "window" ? "the window " : "the active window ") + Quote(w[2]), OpenWindows());
    return Done();
  }
  if (what == "menu") {
    if (w.size() < 4) return Expected("a menu path and a state", "too little");
    // The path is what lies between the word menu and the final state: expect menu File Save
    // greyed gives the path File, Save and the state greyed.
    std::vector<std::string> path(w.begin() + 2, w.end() - 1);
    const std::string& state = w.back();
    UINT flags = MenuItemState(ActiveWindow(), path);
    // This must come before the flag tests: 0xFFFF has all its low bits set and would otherwise
    // read as an item both greyed and checked.
    if (flags == 0xFFFF) return Expected("the menu item " + Join(path), "no such item");
    bool greyed = flags & (MF_GRAYED | MF_DISABLED);
    bool checked = flags & MF_CHECKED;
    std::string found = std::string(greyed ? "greyed" : "enabled") + (checked ? " and checked" : "");
    // An unknown state word gives false, so it fails with the item's real state as what was found.
    bool ok = state == "enabled"     ? !greyed
              : state == "greyed"    ? greyed
              : state == "checked"   ? checked
              : state == "unchecked" ? !checked
                                     : false;
    if (!ok) return Expected(Join(path) + " " + state, found);
    return Done();
  }
  // The checks from here on are about a control, which is looked up before the kind of check is
  // known to be valid. A misspelt kind is therefore reported only if the control exists.
  if (w.size() < 3) return Expected("a control", "nothing");
  HWND control = Control(w[2], &why);
  if (control == 0) return Fail(why);
  if (what == "text") {
    if (w.size() < 4) return Expected("the text", "nothing");
    if (TextOf(control) != w[3]) return Expected("the text " + Quote(w[3]), Shown(control));
    return Done();
  }
  if (what == "checked" || what == "unchecked") {
    bool checked = IsChecked(control);
    if (checked != (what == "checked")) return Expected(what, checked ? "checked" : "unchecked");
    return Done();
  }
  if (what == "enabled" || what == "disabled") {
    bool enabled = IsWindowEnabled(control);
    if (enabled != (what == "enabled")) return Expected(what, enabled ? "enabled" : "disabled");
    return Done();
  }
  if (what == "focus") {
    if (GetFocus() != control) return Expected("the focus on " + w[2], "it elsewhere");
    return Done();
  }
  if (what == "lines" || what == "selected") {
    // The lines must match in number, order and letter case. With no words after the control, the
    // list, or its selection, must be empty.
    std::vector<std::string> wanted(w.begin() + 3, w.end());
    std::vector<std::string> found;
    std::vector<std::string> lines = ListLines(control);
    if (what == "lines") {
      found = lines;
    } else {
      // The selected indexes point into the lines read just above, so both must come from the same
      // control with no loop running in between.
      for (int i : SelectedLines(control)) found.push_back(lines[static_cast<size_t>(i)]);
    }
    if (found != wanted) return Expected(Join(wanted), Join(found));
    return Done();
  }
  return Expected(
      "box, window, active, menu, text, checked, unchecked, enabled, disabled, focus, lines or selected",
      Quote(what));
}

// Carries out one step, or one more try of a waiting one. Arguments are checked here, when the
// step runs, while StartScript checks just the quoting and the verb.
Outcome Run(const Step& step) {
  const std::vector<std::string>& w = step.words;
  const std::string& verb = w[0];
  std::string why;
  auto need = [&](size_t count, const char* what) { return w.size() >= count ? "" : std::string(what); };
  if (verb == "wait") {
    if (w.size() < 2) return Expected("window, gone or box", "nothing");
    if (w[1] == "window" || w[1] == "gone") {
      if (w.size() < 3) return Expected("a caption", "nothing");
      bool gone = w[1] == "gone";
      std::string caption = w[2];
      return WaitFor(
          step, 3,
          [=] {
            // A hidden window counts as gone, and one that exists but is not yet visible does not
            // count as shown.
            HWND window = FindTopWindow(caption);
            bool shown = window != 0 && IsWindowVisible(window);
            return gone ? !shown : shown;
          },
          (gone ? "the window " + Quote(caption) + " to close" : "the window " + Quote(caption)),
          OpenWindows);
    }
    if (w[1] == "box")
      return WaitFor(
          step, 2, [] { return user::OpenMessageBox() != 0; }, "a message box", OpenWindows);
    return Expected("window, gone or box", Quote(w[1]));
  }
  if (verb == "menu") {
    if (!need(2, "x").empty()) return Expected("a menu path", "nothing");
    if (!ChooseMenu(ActiveWindow(), std::vector<std::string>(w.begin() + 1, w.end()), &why))
      return Expected("the menu item " + Join(std::vector<std::string>(w.begin() + 1, w.end())), why);
    return Done();
  }
  if (verb == "sysmenu") {
    if (w.size() < 2) return Expected("a system menu item", "nothing");
    if (!ChooseSystemMenu(ActiveWindow(), w[1], &why))
      return Expected("the system menu item " + Quote(w[1]), why);
    return Done();
  }
  if (verb == "key") {
    if (w.size() < 2) return Expected("a key", "nothing");
    // Keys are pressed in order as their names are read, so those before an unknown name have
    // already been pressed when the step fails.
    for (size_t i = 1; i < w.size(); ++i)
      if (!PressKeyByName(w[i], &why)) return Fail("expected " + why);
    return Done();
  }
  if (verb == "hold" || verb == "release") {
    if (w.size() < 2) return Expected("a key", "nothing");
    for (size_t i = 1; i < w.size(); ++i) {
      WORD vk = 0, modifiers = 0;
      if (!ParseKeyName(w[i], &vk, &modifiers, &why)) return Fail("expected " + why);
      HoldKey(vk, verb == "hold");
    }
    return Done();
  }
  if (verb == "type") {
    // Two words type into the window with the focus, three name a control first. Text with spaces
    // needs quotes: type hello world looks for a control called hello.
    if (w.size() == 2) {
      TypeText(w[1]);
      return Done();
    }
    if (w.size() != 3) return Expected("type \"TEXT\" or type CONTROL \"TEXT\"", step.source);
    HWND control = Control(w[1], &why);
    if (control == 0) return Fail(why);
    TypeInto(control, w[2]);
    return Done();
  }
  // Must stand before the shared click branch, which would refuse rclick without a control.
  if (verb == "rclick" && w.size() == 1) {
    HWND window = ActiveWindow();
    if (window == 0) return Expected("a window to click", "none");
    RightClick(window);
    return Done();
  }
  if (verb == "click" || verb == "dblclick" || verb == "rclick" || verb == "select") {
    if (w.size() < 2) return Expected("a control", "nothing");
    HWND control = Control(w[1], &why);
    if (control == 0) return Fail(why);
    // A person could not click such a control, so the step fails instead of sending input to it.
    if (!IsWindowEnabled(control) || !IsWindowVisible(control))
      return Expected("control " + w[1] + " to be usable",
                      IsWindowEnabled(control) ? "it hidden" : "it disabled");
    if (w.size() >= 3) {
      std::vector<std::string> lines = ListLines(control);
      for (size_t i = 0; i < lines.size(); ++i) {
        // The given text need only begin the line, letter case ignored, and the first match wins:
        // with the lines Data and Database, the word data picks Data.
        if (strncasecmp(lines[i].c_str(), w[2].c_str(), w[2].size()) == 0) {
          ClickListLine(control, static_cast<int>(i), verb == "dblclick");
          return Done();
        }
      }
      return Expected("a line beginning with " + Quote(w[2]), Join(lines));
    }
    if (verb == "select") return Expected("the line to select", "nothing");
    if (verb == "click")
      Click(control);
    else if (verb == "dblclick")
      DoubleClick(control);
    else
      RightClick(control);
    return Done();
  }
  if (verb == "answer") {
    if (w.size() < 2) return Expected("a button", "nothing");
    std::string name = w[1];
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 may have.
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    auto found = Answers().find(name);
    if (found == Answers().end()) return Expected("ok, cancel, yes, no, abort, retry or ignore", Quote(w[1]));
    // With a box already open, its button is clicked. Otherwise the answer is queued for the next
    // box, so an answer step may also come before the step that brings the box up.
    HWND box = user::OpenMessageBox();
    if (box == 0) {
      AnswerNextBox(found->second);
      return Done();
    }
    // The box may lack the named button, such as yes in a box that has just OK; that fails the
    // step.
    HWND button = GetDlgItem(box, found->second);
    if (button == 0) return Expected("a " + w[1] + " button in the box", "none");
    Click(button);
    return Done();
  }
  if (verb == "expect") return Expect(w);
  if (verb == "dump") {
    std::fputs(DumpWindows().c_str(), stdout);
    std::fflush(stdout);
    return Done();
  }
  if (verb == "sleep") {
    if (w.size() < 2 || !IsNumber(w[1]))
      return Expected("milliseconds", w.size() < 2 ? "nothing" : Quote(w[1]));
    State& s = Script();
    // Shares the waiting flag and start time with WaitFor, which works because one step at a time
    // is being waited for.
    if (!s.step_waiting) {
      s.step_waiting = true;
      s.step_started = Clock::now();
    }
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.step_started).count();
    // Checked once a poll, so a sleep rounds up: with polls at about 0, 20, 40 and 60 ms, sleep 50
    // ends at about 60.
    return waited >= std::atoi(w[1].c_str()) ? Done() : Wait();
  }
  if (verb == "close") {
    HWND window = w.size() >= 2 ? FindTopWindow(w[1]) : ActiveWindow();
    if (window == 0)
      return Expected("the window " + (w.size() >= 2 ? Quote(w[1]) : "to close"), OpenWindows());
    // Posted rather than sent, so this step returns first and the window handles it in the loop.
    // If closing brings up a question, the next steps can answer it.
    PostMessage(window, WM_CLOSE, 0, 0);
    return Done();
  }
  return Expected(
      "a command (wait, menu, sysmenu, key, hold, release, type, click, dblclick, rclick, select, answer, "
      "expect, dump, sleep, close)",
      Quote(verb));
}

std::string Where(const Step& step) {
  return Script().path + ":" + std::to_string(step.line) + ": " + step.source;
}

// The idle step: its result tells the loop when to ask again, with 0 for at once. It can be
// entered again while a step is still running, so the State must be in order before Run is called.
int RunNextStep() {
  State& s = Script();
  // Each call after a failure posts the quit message again, since one modal loop may use up the
  // first and leave the program running. Once more than 5000 ms have passed, the process is ended
  // directly; _exit runs no destructors and flushes no streams, but the report has been written by
  // then.
  if (s.state == ScriptState::kFailed) {
    auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.failed_at).count();
    if (since > kGraceAfterFailureMs) _exit(2);  // the program did not end after the failure
    PostQuitMessage(2);
    return 100;
  }
  if (s.state != ScriptState::kRunning) return user::kIdleForever;
  if (s.next >= s.steps.size()) {
    // Set before quitting, so later calls take the idle branch above and the quit message is
    // posted once.
    s.state = ScriptState::kFinished;
    PostQuitMessage(0);  // a program that is still running ends with the script
    return 0;
  }
  // The step counts as taken before it runs: one that opens a modal dialog at once runs the
  // next steps inside that dialog's loop, which asks for them from here.
  const size_t taken = s.next++;
  // This reference must survive nested calls, which is so because running steps never alters the
  // vector.
  const Step& step = s.steps[taken];
  Outcome outcome = Run(step);
  switch (outcome.kind) {
    case Outcome::kDone:
      // If steps ran inside this one, `next` may have moved further and the flag may belong to one
      // of them, so it is left alone. For step 3, `next` is 4 if nothing was nested and 5 if step
      // 4 ran inside it.
      if (s.next == taken + 1) s.step_waiting = false;
      return 0;
    case Outcome::kWait:
      // Puts the step back to be tried again. step_waiting stays set, so the time already waited
      // counts.
      s.next = taken;
      return kPollMs;
    case Outcome::kFail:
      s.state = ScriptState::kFailed;
      s.failed_at = Clock::now();
      // Built as path:line: source: message, and kept for ScriptReport as well as printed.
      s.report = Where(step) + ": " + outcome.message;
      std::fprintf(stderr, "%s\n", s.report.c_str());
      std::fflush(stderr);
      PostQuitMessage(2);
      return 0;
  }
  return 0;
}

}  // namespace

// Nothing runs until the whole file has been parsed. A bad line leaves the state at kNone, though
// steps read before it remain in the State.
bool StartScript(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the script " + path;
    return false;
  }
  State& s = Script();
  // Clears any earlier script, including its failure and its waiting flag.
  s = State{};
  s.path = path;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counts blank and comment lines too, so that reported numbers match the file.
    ++number;
    Step step;
    step.line = number;
    std::string problem;
    if (!Tokenize(line, &step.words, &problem)) {
      *error = path + ":" + std::to_string(number) + ": expected " + problem + " in: " + line;
      return false;
    }
    if (step.words.empty()) continue;
    // These verbs must agree with the branches in Run: one missing here is refused at loading, and
    // one missing there fails when its step is reached. The help texts in both places list them as
    // well.
    static const char* const kVerbs[] = {"wait",   "menu",  "sysmenu",  "key",    "hold",   "release",
                                         "type",   "click", "dblclick", "rclick", "select", "answer",
                                         "expect", "dump",  "sleep",    "close"};
    bool known = false;
    for (const char* verb : kVerbs) known = known || step.words[0] == verb;
    if (!known) {
      *error =
          path + ":" + std::to_string(number) + ": " + line +
          ": expected a command (wait, menu, sysmenu, key, hold, release, type, click, dblclick, rclick, "
          "select, answer, expect, dump, sleep, close), found \"" +
          step.words[0] + "\"";
      return false;
    }
    step.source = line;
    while (!step.source.empty() && (step.source.back() == '\r' || step.source.back() == ' '))
      step.source.pop_back();
    s.steps.push_back(step);
  }
  s.state = ScriptState::kRunning;
  // Boxes answered at once would be gone before a wait box step could see them.
  SetBoxesAnswerAtOnce(false);
  SetIdleStep(RunNextStep);
  return true;
}

ScriptState CurrentScriptState() {
  State& s = Script();
  // With the last step taken, the script counts as finished even if the loop ended before
  // RunNextStep was called again. A step still waiting has been put back, so it does not pass for
  // finished.
  if (s.state == ScriptState::kRunning && s.next >= s.steps.size()) return ScriptState::kFinished;
  return s.state;
}

std::string ScriptReport() {
  State& s = Script();
  // The program ended with steps left, so the first one not completed is named. In other cases
  // this is the stored failure, or an empty text if there was none.
  if (s.state == ScriptState::kRunning && s.next < s.steps.size())
    return Where(s.steps[s.next]) + ": expected this step to run, found the program ended";
  return s.report;
}

}  // namespace platform::headless
