#!/usr/bin/env bash
# Runs talvo and the terminal fixture under tmux with the terminal display, works their menus,
# dialogs and controls with keys and the mouse, and reads the screen back with capture-pane.
#   talvo_tui_e2e.sh PATH_TO_TESTBED PATH_TO_TUI_FIXTURE PATH_TO_CLIENT
# The testbed is the platform's test program; the client is the mail client itself.
# Every wait gives up after five seconds, and each program runs under a 60-second timeout, so a
# fault fails the test instead of hanging it.
set -u
unset TMUX  # a separate server, also when the tests themselves run inside tmux
export LC_ALL=C.UTF-8
talvo=$1
fixture=$2
client=$3
socket="talvo-tui-$$"
first_socket=$socket
launches=0
work=$(mktemp -d)
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
guide="$(dirname "$0")/../docs/user-guide.md"
failures=0
passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }

screen() { tmux_ capture-pane -p -t app 2>/dev/null; }
# The fenced block of a Markdown file that holds the text, so that the test uses the user guide's
# own examples and the two cannot drift apart.
doc_block() {  # file, text
  awk -v want="$2" '/^```/ { if (inside) { if (index(block, want)) { printf "%s", block; exit } block = ""; inside = 0 }
                             else inside = 1; next }
                    inside { block = block $0 "\n" }' "$1"
}
show_screen() { screen | sed 's/^/  | /'; }
# Waits up to five seconds for the screen to show the text (a fixed string).
wait_for() {
  for _ in $(seq 200); do
    screen | grep -qF -- "$1" && { pass; return 0; }
    sleep 0.1
  done
  fail "${2:-the screen never showed '$1'}"
  show_screen
  return 1
}
# Waits up to five seconds for the text to be gone from the screen.
wait_gone() {
  for _ in $(seq 200); do
    screen | grep -qF -- "$1" || { pass; return 0; }
    sleep 0.1
  done
  fail "${2:-the screen still shows '$1'}"
  show_screen
  return 1
}
# Asserts that the text stays off the screen for half a second.
stays_gone() {
  sleep 0.5
  if screen | grep -qF -- "$1"; then
    fail "${2:-the screen shows '$1'}"
    show_screen
  else
    pass
  fi
}
keys() { tmux_ send-keys -t app "$@"; sleep 0.15; }
type_text() { tmux_ send-keys -t app -l "$1"; sleep 0.15; }
# The 1-based column and row of the first place the screen shows the text.
locate() {
  local row=0 line
  while IFS= read -r line; do
    row=$((row + 1))
    if [[ "$line" == *"$1"* ]]; then
      local before=${line%%"$1"*}
      echo "$((${#before} + 1)) $row"
      return 0
    fi
  done < <(screen)
  return 1
}
# A press and release of the left button on the cell at 1-based column $1, row $2.
click_at() {
  # shellcheck disable=SC2046
  tmux_ send-keys -t app -H $(printf '\033[<0;%d;%dM\033[<0;%d;%dm' "$1" "$2" "$1" "$2" | od -An -tx1)
  sleep 0.15
}
click_text() {
  local at
  at=$(locate "$1") || { fail "nothing to click: '$1' is not on the screen"; show_screen; return 1; }
  # shellcheck disable=SC2086
  click_at $at
}
launch() {  # program, TERM, arguments...; the terminal is $columns by $rows, 80 by 25 unless set
  local program=$1 term=$2
  shift 2
  tmux_ kill-server 2>/dev/null
  launches=$((launches + 1)); socket="$first_socket-$launches"  # a server still going away refuses new sessions
  rm -f "$work/rc"
  mkdir -p "$work/desktop" && chmod 700 "$work/desktop"
  tmux_ new-session -d -x "${columns:-80}" -y "${rows:-25}" -s app \
    "cd '$work'; env TALVO_DESKTOP='$work/desktop' XDG_DATA_HOME='$work/data' XDG_CONFIG_HOME='$work/config' TERM=$term timeout --foreground 60 '$program' $*; echo \$? > rc; echo PROGRAM-ENDED; sleep 60"
}
ended_with() {  # expected exit code
  for _ in $(seq 200); do [[ -s "$work/rc" ]] && break; sleep 0.1; done
  if [[ "$(cat "$work/rc" 2>/dev/null)" == "$1" ]]; then pass; else
    fail "the program ended with '$(cat "$work/rc" 2>/dev/null)', not $1"
  fi
  [[ "$(tmux_ display -p -t app '#{alternate_on}')" == 0 ]] || fail "still on the alternate screen"
}

# --- talvo ------------------------------------------------------------------------------------
launch "$talvo" screen
wait_for "Talvo" || exit 1
wait_for "│ File" "the menu bar does not show its item File"
wait_for "No name yet."

# The terminal's last row names the keys that matter, as the user guide shows it; the main window
# ends above it.
key_line=$(doc_block "$guide" "F10 Menu")
[[ -n "$key_line" ]] || fail "the user guide shows no key line"
wait_for "$key_line" "the key line is not shown"
if [[ "$(screen | sed -n 25p)" == "$key_line"* && "$(screen | sed -n 24p)" == "└"*"┘" ]]; then
  pass
else
  fail "the key line is not the last row, below the main window"; show_screen
fi

# An idle client takes no processor time.
pid=$(pgrep -n -f -- "timeout --foreground 60 $talvo" | xargs -r pgrep -P | head -1)
if [[ -n "$pid" && -r "/proc/$pid/stat" ]]; then
  ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  before=$(ticks)
  sleep 1
  used=$(( $(ticks) - before ))
  (( used <= 2 )) && pass || fail "the idle program used $used ticks in one second"
fi

# Alt+F opens the File menu; Escape closes the popup, a second Escape the menu bar.
keys M-f
wait_for "Test dialog..." "Alt+F did not open the File menu"
wait_for "^T"
wait_for "Exit"
keys Escape
wait_gone "Test dialog..."
keys Escape
# F10 takes the menu bar; Enter opens the highlighted popup; Escape twice leaves it.
keys F10
keys Enter
wait_for "Test dialog..." "F10 and Enter did not open the File menu"
keys Escape Escape
wait_gone "Test dialog..."

# The dialog opens from the menu by its mnemonic; typing and Enter reach the default button.
keys M-f t
wait_for "Test Dialog" "the test dialog did not open" || exit 1
wait_for "< OK >" "the default button is not marked"
type_text "Zed"
wait_for "Name:    Zed"
keys Enter
wait_for "Name: Zed" "Enter did not reach the default button"
wait_gone "Test Dialog"

# Escape cancels: the name stays.
keys C-t
wait_for "Test Dialog"
type_text "X"
keys Escape
wait_gone "Test Dialog" "Escape did not cancel the dialog"
wait_for "Name: Zed"

# Home, Shift+End and Delete empty the field; OK then answers with a message box, which Enter
# dismisses, leaving the dialog open.
keys C-t
wait_for "Name:    Zed"
keys Home S-End Delete
wait_gone "Name:    Zed" "Home, Shift+End and Delete did not clear the field"
keys Enter
wait_for "(!) Please enter a name." "OK on an empty name showed no message box"
keys Enter
wait_gone "Please enter a name." "Enter did not dismiss the message box"
wait_for "Test Dialog"
keys Escape
wait_gone "Test Dialog"

# Arrows move the list's selection (which the dialog copies into the name field) and a click
# selects a line.
keys C-t
wait_for "Test Dialog"
keys Tab Down
wait_for "Name:    alpha" "Down did not select the first line"
keys Down
wait_for "Name:    Bravo" "Down did not move the selection"
keys Up
wait_for "Name:    alpha" "Up did not move the selection back"
click_text "Charlie"
wait_for "Name:    Charlie" "a click did not select the line"
keys Enter
wait_for "Name: Charlie"

# Exit from the menu ends the program and gives the terminal back.
keys M-f x
wait_for "PROGRAM-ENDED" "File > Exit did not end the program"
ended_with 0

# --- the fixture ------------------------------------------------------------------------------
launch "$fixture" screen
wait_for "Nothing yet." || exit 1
# The Help popup sits at the right end of the bar.
if screen | sed -n 2p | grep -qE "File  View +Help │$"; then pass; else
  fail "Help is not at the right end of the menu bar"; show_screen
fi

# The Help popup opens inside the window's frame, whose right edge stays whole.
keys M-h
wait_for "About" "Alt+H did not open the Help menu"
if screen | sed -n '3,23p' | grep -qv '│$'; then
  fail "the Help popup covers the window's right frame"; show_screen
else
  pass
fi
keys Escape Escape
wait_gone "About"

# Check marks, separators and greyed items; a greyed item cannot be chosen.
keys M-f
wait_for "√ Checked item" "the checked item shows no check mark"
wait_for "├"
if screen | grep -qF "(Greyed item)"; then fail "a colour terminal brackets the greyed item"; else pass; fi
keys g
stays_gone "Command 203" "the greyed item was chosen"
wait_for "Greyed item" "choosing the greyed item closed the menu"
# Right moves to the next popup.
keys Right
wait_for "Busy for a second" "Right did not open the View menu"
wait_gone "Checked item"
keys Escape Escape
wait_gone "Busy for a second"
keys M-f c
wait_for "Command 202" "the checked item did not send its command"
# The mouse: a click on the bar opens a popup, a click on an item chooses it.
click_text "View"
wait_for "Busy for a second" "a click on the menu bar did not open the popup"
keys Escape Escape
wait_gone "Busy for a second"
click_text "File"
wait_for "Checked item"
click_text "Pick..."
wait_gone "Checked item"

# A list of many selections: Space toggles the line with the focus, a click toggles a line.
wait_for "Pick ─" "a click on a popup item did not choose it" || exit 1
wait_for "↑" "the list shows no scroll bar"
type_text "abc"
# The caret of the focused edit is the terminal's cursor, right after the text.
wait_for "Text:    abc"
read -r col row < <(locate "Text:    abc")
cursor="$(tmux_ display -p -t app '#{cursor_flag} #{cursor_x} #{cursor_y}')"
[[ "$cursor" == "1 $((col - 1 + 12)) $((row - 1))" ]] && pass ||
  fail "the cursor is at '$cursor', not after the edit's text (column $((col - 1 + 12)), row $((row - 1)))"
keys Tab Down Down Space Down Space
keys Space
click_text "Line 01"
# A group box frames radio buttons, and clicks reach them through it.
wait_for "┌ Mode ─" "the group box has no frame"
click_text "Slow"
wait_for "(*) Slow" "a click on a radio button in a group box did not check it"
keys Enter
wait_for "OK text=abc lines=Line 01,Line 03 slow" "Space and clicks did not toggle the lines"

# Page Down scrolls the list; the scroll bar's arrow scrolls it by a line.
keys M-f p
wait_for "Line 01"
# A long text scrolls the field sideways; Home brings its start back.
type_text "abcdefghijklmnopqrstuvwxyz0123456789"
wait_for "6789" "the field did not scroll to the end of its text"
wait_gone "Text:    abcd" "the field did not scroll"
keys Home
wait_for "Text:    abcd" "Home did not scroll the field back"
keys Tab PageDown PageDown
wait_for "Line 13" "Page Down did not scroll the list"
wait_gone "Line 07"
click_text "↑"
wait_for "Line 07" "a click on the scroll bar's arrow did not scroll"

# The system menu of the dialog, with the item the dialog appended.
keys M-Space
wait_for "Details..." "Alt+Space did not open the system menu"
wait_for "Alt+F4"
keys d
wait_for "Details asked for" "the appended system-menu item did not reach the dialog"

# The owner of a modal dialog takes no input.
click_text "View"
stays_gone "Busy for a second" "the disabled owner opened its menu"
keys Escape
wait_for "Cancelled"

# A modeless dialog overlaps the main window, which still takes input.
keys M-f m
wait_for "A modeless dialog" "the modeless dialog did not open"
click_text "Cancelled"
keys M-v
wait_for "Busy for a second" "the main window took no input beside the modeless dialog"
keys Escape Escape
click_text "Close"
wait_for "Side closed"
wait_gone "A modeless dialog"

# The hourglass shows as a busy mark while the wait cursor is set.
keys M-v b
wait_for "─ Wait" "no busy mark while the wait cursor was set"
wait_for "Done being busy"
wait_gone "─ Wait"

# A resize: the main window follows and everything is drawn again.
tmux_ resize-window -t app -x 100 -y 30
resized() {
  [[ "$(screen | sed -n 29p)" == "└"*"┘" && "$(screen | sed -n 30p)" == " F10 Menu"* ]] &&
    (( $(screen | sed -n 1p | wc -m) >= 101 ))
}
for _ in $(seq 200); do resized && break; sleep 0.1; done
if resized; then pass; else
  fail "the main window did not fill the resized terminal"; show_screen
fi
wait_for "Done being busy"
tmux_ resize-window -t app -x 80 -y 25

keys M-f x
wait_for "PROGRAM-ENDED"
ended_with 0

# Monochrome: a terminal without colours shows the same screens.
launch "$fixture" vt100
wait_for "Nothing yet." "the program does not start on a terminal without colours"
keys M-f
wait_for "Checked item"
# vt100 has neither colours nor dim: the greyed item is bracketed instead of grey.
wait_for "  (Greyed item)" "on vt100 the greyed item does not look greyed"
wait_for "   Pick..." "on vt100 an enabled item is bracketed"
keys Escape Escape M-f x
wait_for "PROGRAM-ENDED"
ended_with 0

# SIGTERM closes the main window as the user would; the terminal is given back.
launch "$talvo" screen
wait_for "No name yet."
pid=$(pgrep -n -f -- "timeout --foreground 60 $talvo" | xargs -r pgrep -P | head -1)
if [[ -n "$pid" ]]; then
  kill -TERM "$pid"
  wait_for "PROGRAM-ENDED" "SIGTERM did not end the program"
  ended_with 0
else
  fail "the program's process was not found"
fi

# A click on "Alt+F4 Quit" in the key line quits as the key does.
launch "$talvo" screen
wait_for "No name yet."
click_text "Quit"
wait_for "PROGRAM-ENDED" "a click on Quit in the key line did not end the program"
ended_with 0

# WIN.INI [terminal] KeyLine=0, as the user guide gives it, turns the key line off; the main
# window takes the whole terminal.
mkdir -p "$work/config/talvo"
doc_block "$guide" "KeyLine=0" >"$work/config/talvo/WIN.INI"
grep -q "KeyLine=0" "$work/config/talvo/WIN.INI" || fail "the user guide shows no KeyLine=0"
launch "$talvo" screen
wait_for "No name yet."
if [[ "$(screen | sed -n 25p)" == "└"*"┘" ]] && ! screen | grep -qF "F10 Menu"; then pass; else
  fail "KeyLine=0 did not turn the key line off"; show_screen
fi
keys M-f x
wait_for "PROGRAM-ENDED"
ended_with 0
rm "$work/config/talvo/WIN.INI"

# A dialog opened in a small terminal, squeezed to its left edge, is centred again once the
# terminal grows.
columns=40 rows=12 launch "$talvo" screen
wait_for "No name yet."
keys C-t
wait_for "Test Dialog" || exit 1
tmux_ resize-window -t app -x 100 -y 30
centred() { local at; at=$(locate "Test Dialog") && (( ${at%% *} >= 40 )); }
for _ in $(seq 200); do centred && break; sleep 0.1; done
if centred; then pass; else
  fail "the dialog was not placed again after the terminal grew"; show_screen
fi
keys Escape
wait_gone "Test Dialog"
keys M-f x
wait_for "PROGRAM-ENDED"
ended_with 0

# --- the mail client ---------------------------------------------------------------------------
# The About box opens from the Help menu at the right end of the bar; F1 opens the help.
launch "$client" screen
wait_for "Corvel Talvo" || exit 1
wait_for "Help" "the client's menu bar does not show Help"
keys M-h
wait_for "About..." "Alt+H did not open the Help menu"
keys a
wait_for "About Corvel Talvo" "the About box did not open"
wait_for "for Microsoft Windows"
keys Enter
wait_gone "About Corvel Talvo" "Enter did not close the About box"
keys F1
wait_for "Possible Topics" "F1 did not open the help"
keys Escape
wait_gone "Possible Topics" "Escape did not close the help"
# Alt+F4, which the key line names, quits the client.
wait_for "Alt+F4 Quit"
keys M-F4
wait_for "PROGRAM-ENDED" "Alt+F4 did not end the client"
ended_with 0

# On vt100 the client's greyed Create! is bracketed.
launch "$client" vt100
wait_for "│(Create!) Mailbox" "on vt100 the greyed Create! does not look greyed"
keys M-F4
wait_for "PROGRAM-ENDED"
ended_with 0

# In a terminal as from a pipe, --help and --version answer and end; an unknown option is named.
launch "$client" screen --help
wait_for "Usage: talvo [--headless] [--script FILE]" "--help in a terminal showed no usage"
wait_for "PROGRAM-ENDED" "--help in a terminal did not end the program"
ended_with 0
launch "$client" screen --version
wait_for "talvo 2.0"
wait_for "PROGRAM-ENDED"
ended_with 0
launch "$client" screen --frob
wait_for "talvo: unknown option '--frob'"
wait_for "PROGRAM-ENDED"
ended_with 2

# A terminal that cannot place the cursor is refused with a message, like an unknown one.
for term in dumb no-such-terminal; do
  launch "$client" "$term"
  wait_for "PROGRAM-ENDED" "TERM=$term did not end the program"
  wait_for "(check TERM" "TERM=$term gave no message that names TERM"
  ended_with 1
done

echo "$passes passed, $failures failed"
(( failures == 0 ))
