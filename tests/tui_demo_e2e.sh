#!/usr/bin/env bash
# Runs the terminal demo under tmux, types at it, clicks it, resizes it, and reads the screen
# back; then checks that the terminal is given back whole after Escape, exit(), an uncaught
# exception and SIGTERM.
#   tui_demo_e2e.sh PATH_TO_TUI_DEMO
set -u
unset TMUX  # a separate server, also when the tests themselves run inside tmux
demo=$1
socket="tui-e2e-$$"
first_socket=$socket
launches=0
work=$(mktemp -d)
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

screen() { tmux_ capture-pane -p -t demo 2>/dev/null; }
# Waits up to twenty seconds for the screen to show the text (a fixed string): a busy machine
# may take long.
wait_for() {
  for _ in $(seq 200); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the screen never showed '$1'"
  screen | sed 's/^/  | /'
  return 1
}
status_is() {
  for _ in $(seq 200); do
    [[ "$(screen | tail -1 | sed 's/ *$//')" == "$1" ]] && return 0
    sleep 0.1
  done
  fail "the status line is '$(screen | tail -1 | sed 's/ *$//')', not '$1'"
  return 1
}
flag() { tmux_ display -p -t demo "#{$1}"; }
launch() {  # extra demo arguments...
  tmux_ kill-server 2>/dev/null
  launches=$((launches + 1)); socket="$first_socket-$launches"  # a server still going away refuses new sessions
  rm -f "$work/rc" "$work/stty.txt" "$work/out.txt"
  local run="env LANG=C.UTF-8 TERM=screen '$demo' --watchdog 30 --result out.txt $*"
  tmux_ new-session -d -x 80 -y 25 -s demo \
    "cd '$work'; $run; echo \$? > rc; stty -a > stty.txt; echo DEMO-ENDED; sleep 60"
}
start() {
  launch
  wait_for "Talvo terminal demo" || exit 1
}
# The terminal after the demo ended: its modes, the main screen, the mouse off, the cursor on.
check_restored() {
  for _ in $(seq 200); do [[ -s "$work/stty.txt" ]] && break; sleep 0.1; done
  wait_for "DEMO-ENDED"
  for mode in isig icanon ixon icrnl echo iexten; do
    grep -qE "(^| )$mode( |$)" "$work/stty.txt" || fail "$1: terminal mode $mode not restored"
  done
  [[ "$(flag alternate_on)" == 0 ]] || fail "$1: still on the alternate screen"
  [[ "$(flag mouse_sgr_flag)$(flag mouse_button_flag)$(flag mouse_any_flag)" == 000 ]] ||
    fail "$1: mouse reporting still on"
  [[ "$(flag cursor_flag)" == 1 ]] || fail "$1: cursor still hidden"
}

start
wait_for "┌"
wait_for "Café crème – menu"
wait_for "€ 100 for the “quotes”"
[[ "$(flag alternate_on)" == 1 ]] || fail "the demo does not use the alternate screen"
[[ "$(flag mouse_sgr_flag)" == 1 ]] || fail "SGR mouse reporting is not on"

# Waiting for input takes no processor time.
pid=$(pgrep -n -f -- "$demo --watchdog 30")
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep 1
(( $(ticks) - before <= 1 )) || fail "the idle demo used $(( $(ticks) - before )) ticks in one second"

# Arrows and Space mark line 2.
tmux_ send-keys -t demo Down Down Space
wait_for "[x] € 100"
status_is "key vk=32 char=32"
tmux_ send-keys -t demo F10
status_is "key vk=121 char=0"
tmux_ send-keys -t demo Enter
status_is "key vk=13 char=13"

# Control characters reach the program as characters: no signal, no flow control, no
# line-discipline edit takes them.
for key in C-s C-q C-o C-v C-z C-c; do
  letter=${key#C-}
  tmux_ send-keys -t demo "$key"
  code=$(( $(printf '%d' "'${letter^^}") - 64 ))
  status_is "key vk=$(( code + 64 )) char=$code ctrl (Ctrl+${letter^^})"
done
tmux_ send-keys -t demo 'C-\'
status_is "key vk=220 char=28 ctrl"

# The edit line: typed text, UTF-8 becoming Windows-1252 and back, Backspace.
tmux_ send-keys -t demo Tab
tmux_ send-keys -t demo -l "Hallo wörld"
tmux_ send-keys -t demo BSpace BSpace
wait_for "Text: Hallo wör "
tmux_ send-keys -t demo -l "€"
wait_for "Text: Hallo wör€"
tmux_ send-keys -t demo M-x
status_is "key vk=88 char=120 alt"

# The mouse: a click on the line "Re: printer queue" (cell 14,7) takes the focus back to the
# list and selects it; Space marks it; a double click on the next line marks that one.
click() {  # press and release of the left button at 1-based column $1, row $2
  local seq
  seq=$(printf '\033[<0;%d;%dM\033[<0;%d;%dm' "$1" "$2" "$1" "$2" | od -An -tx1)
  # shellcheck disable=SC2086
  tmux_ send-keys -t demo -H $seq
}
click 15 8
status_is "mouse release left at 14,7"
tmux_ send-keys -t demo Space
wait_for "[x] Re: printer queue"
click 15 9
click 15 9
wait_for "[x] Fwd: phone list"
tmux_ send-keys -t demo -H $(printf '\033[<65;15;8M' | od -An -tx1)
status_is "mouse wheel-down none at 14,7"

# Scrolling: End brings the last line into the list.
tmux_ send-keys -t demo End
wait_for "[ ] Last line"

# A resize reaches the program with the new size.
tmux_ resize-window -t demo -x 100 -y 30
status_is "resized to 100x30"
tmux_ resize-window -t demo -x 80 -y 25
status_is "resized to 80x25"

# Escape alone quits (after the Escape timeout).
tmux_ send-keys -t demo Escape
check_restored "after Escape"
[[ "$(cat "$work/rc")" == 0 ]] || fail "the demo ended with $(cat "$work/rc")"
grep -qx "marked: 2 4 5" "$work/out.txt" || fail "marked lines: $(head -1 "$work/out.txt")"
grep -qx "edit: Hallo wör€" "$work/out.txt" || fail "edited text: $(sed -n 2p "$work/out.txt")"

# A fatal signal gives the terminal back as well.
start
pid=$(pgrep -n -f -- "$demo --watchdog 30")
if [[ -n "$pid" ]]; then
  kill -TERM "$pid"
  check_restored "after SIGTERM"
  [[ "$(cat "$work/rc")" == 143 ]] || fail "after SIGTERM the demo ended with $(cat "$work/rc")"
else
  fail "cannot find the demo's process"
fi

# So do exit() and an uncaught exception, while the session is open.
launch --fail exit
check_restored "after exit()"
[[ "$(cat "$work/rc")" == 4 ]] || fail "after exit() the demo ended with $(cat "$work/rc")"
launch --fail throw
check_restored "after an uncaught exception"
[[ "$(cat "$work/rc")" == 134 ]] || fail "after an exception the demo ended with $(cat "$work/rc")"

if (( failures > 0 )); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
