#!/usr/bin/env bash
# The mailbox list in the terminal: the client runs under tmux beside a Dispatcher on a post
# office of its own. Mailbox > Open offers the mailboxes the store wrote, opens BOB's newest
# first under the column header, Space selects several lines, Enter with two of them asks for
# one, Close mailbox empties the window, and a narrower terminal clips the lines.
#   talvo_mailbox_e2e.sh PATH_TO_CLIENT PATH_TO_DISPATCHER PATH_TO_POSTOFFICE_TOOL PATH_TO_WRITE_MAILBOX
# Every wait gives up after five seconds and each program runs under a timeout.
set -u
unset TMUX
export LC_ALL=C.UTF-8
client=$1
dispatcher=$2
postoffice=$3
write_mailbox=$4
socket="talvo-mailbox-$$"
work=$(mktemp -d)
dispatcher_pid=
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null
  [[ -n "$dispatcher_pid" ]] && kill "$dispatcher_pid" 2>/dev/null && wait "$dispatcher_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

screen() { tmux_ capture-pane -p -t app 2>/dev/null; }
show_screen() { screen | sed 's/^/  | /'; }
shows() { screen | grep -qF -- "$1"; }
wait_for() {
  for _ in $(seq 50); do shows "$1" && return 0; sleep 0.1; done
  fail "${2:-the screen never showed '$1'}"
  show_screen
  return 1
}
wait_gone() {
  for _ in $(seq 50); do shows "$1" || return 0; sleep 0.1; done
  fail "${2:-the screen still shows '$1'}"
  show_screen
  return 1
}
keys() { tmux_ send-keys -t app "$@"; sleep 0.15; }
# The column at which the text starts on the first row that holds it; -1 when none does.
column_of() { screen | awk -v t="$1" '{ i = index($0, t); if (i) { print i - 1; exit } } END { if (!i) print -1 }'; }

mkdir -p "$work/desktop" "$work/C/USER" "$work/C/MAIL" && chmod 700 "$work/desktop"
printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\USER\n' "$work" >"$work/WIN.INI"
printf 'MAILBOXPATH=C:\\MAIL\r\nPROTECTED=NO\r\n' >"$work/C/USER/MAIL.INI"
# Oldest first: ANN's message is the oldest, DAVE's (priority, with CC and BCC) the newest.
"$write_mailbox" "$work/C" BOB "ANN/Lunch on Friday/1/0" "CAROLINE WITH A LONG NAME/Budget/17/1" \
  "DAVE/Party/225/1" || { echo "FAIL: no mailbox"; exit 1; }
"$write_mailbox" "$work/C" ALICE || { echo "FAIL: no mailbox"; exit 1; }
mkdir -p "$work/C/MAIL/NOTHING0"
environment=(TALVO_DESKTOP="$work/desktop" TALVO_WININI="$work/WIN.INI" XDG_DATA_HOME="$work/data"
             XDG_CONFIG_HOME="$work/config")

# SMITH, with no password, is the desktop's user: the Dispatcher names SMITH when the client
# asks who logs in.
"$postoffice" create "$work/po" --name LOCAL >/dev/null || { echo "FAIL: no post office"; exit 1; }
"$postoffice" --dir "$work/po" user add SMITH --no-password >/dev/null || { echo "FAIL: no user"; exit 1; }
env "${environment[@]}" timeout 120 "$dispatcher" --post-office "$work/po" --network-login SMITH \
  >"$work/dispatcher.log" 2>&1 &
dispatcher_pid=$!

tmux_ new-session -d -x 100 -y 25 -s app \
  "cd '$work/C'; env ${environment[*]} TERM=screen timeout --foreground 90 '$client'; echo \$? > '$work/rc'; echo PROGRAM-ENDED; sleep 60"
# Logged in, the client shows the user's own mailbox, which is empty.
wait_for "Corvel Talvo - SMITH" "the client did not log SMITH in" || exit 1

keys C-o
wait_for "Open Mailbox" || exit 1
wait_for "ALICE"
wait_for "BOB"
tmux_ send-keys -t app -l "bob"
keys Enter
wait_gone "Open Mailbox" "Open did not end the dialog" || exit 1
wait_for "Corvel Talvo - BOB" "the caption does not name the mailbox"
wait_for "Party"

# Newest first, each mark in its column, the header over the columns.
dave=$(screen | grep -n "Party" | head -1 | cut -d: -f1)
ann=$(screen | grep -n "Lunch on Friday" | head -1 | cut -d: -f1)
((dave < ann)) || fail "the newest message is not at the top"
screen | grep -qE '^[^A-Za-z]*!-B-N +DAVE' || fail "DAVE's marks are not !-B-N"
screen | grep -qE '2S--N +CAROLINE WITH A LONBudget' || fail "CAROLINE's line is not 2S--N with 19 characters of her name"
for pair in "From:DAVE" "Subject:Party" "Date:12-24-26" "Time: 9:30a"; do
  label=${pair%%:*}
  value=${pair#*:}
  [[ $(column_of "$label") == $(column_of "$value") ]] ||
    fail "the header's $label is at $(column_of "$label"), the column at $(column_of "$value")"
done

# Space adds the next line to the selection; Enter with two selected asks for one.
keys Down
keys Space
keys Enter
wait_for "Option operates on only one item." || exit 1
keys Enter
wait_gone "Option operates on only one item."

# A narrower terminal clips the lines and keeps the header in line with them.
tmux_ resize-window -t app -x 80 -y 25
sleep 0.3
wait_for "Party"
[[ $(column_of "Subject") == $(column_of "Party") ]] || fail "at 80 columns the header and the lines part"
screen | grep -q "^ *[0-9]\+ *$" && fail "a line wrapped its entry index onto the next row"
tmux_ resize-window -t app -x 60 -y 25
sleep 0.3
wait_for "Party"
screen | grep -q "12-24-26" && fail "60 columns still show the date column"

# Close mailbox (Ctrl+C) empties the window and the caption.
keys C-c
wait_gone "Party" "Close mailbox left the lines" || exit 1
wait_for "Corvel Talvo"
shows "Corvel Talvo - " && fail "the caption still names a mailbox"

keys M-Space
keys c
wait_for "PROGRAM-ENDED" "Close did not end the program" || exit 1

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "mailbox list in the terminal: all checks passed"
