#!/usr/bin/env bash
# The help in the terminal, as a new user finds it: F1 opens it on the help file built beside
# the client; the user walks to Names > Mailing lists, goes back with Last, to the first menu
# with Top, and closes it with Ok; F1 again opens it again.
#   talvo_help_e2e.sh PATH_TO_CLIENT
# Every wait gives up after twenty seconds and the client runs under a timeout, so a fault fails
# the test instead of hanging it.
set -u
client=$1
. "$(dirname "$0")/tmux_client.sh" help

[[ -f "$(dirname "$client")/RAZAVA20.HLP" ]] || { echo "FAIL: no RAZAVA20.HLP beside $client"; exit 1; }
mkdir -p "$work/desktop" "$work/C" && chmod 700 "$work/desktop"
printf '[drives]\nC=%s/C\n' "$work" >"$work/WIN.INI"

tmux_ new-session -d -x 80 -y 25 -s app \
  "cd '$work/C'; env ${environment[*]} TERM=screen timeout --foreground 60 '$client'; echo \$? > '$work/rc'; echo PROGRAM-ENDED; sleep 60"
wait_for "Corvel Talvo" || exit 1

keys F1
wait_for "Possible Topics" "F1 did not open the help" || exit 1
wait_for "Options"
# The list has the focus: Down moves to a topic, Enter selects it.
keys Down Down Down
keys Enter
wait_for "Mailing lists" "Names did not list its topics" || exit 1
shows "Keyboard" && fail "the list still shows the first menu after choosing Names"
screen | grep -qE 'Address book .* Names ' || { fail "the trail does not show Names"; show_screen; }
keys Down Down Down
keys Enter
wait_for "keeps lists of names" "Mailing lists did not show its text"
screen | grep -qE 'Mailing lists .* Mailing lists ' || { fail "the trail does not show Mailing lists"; show_screen; }

# Typing into the text changes nothing.
keys Tab
tmux_ send-keys -t app -l "zzqq"
sleep 0.3
shows "zzqq" && fail "the help text took typing"

# The text was chosen in Names: Last goes back to the first menu and empties the trail.
keys M-l
wait_gone "keeps lists of names" "Last did not empty the text"
wait_for "Keyboard" "Last did not go back to the first menu"
screen | grep -qE 'Mailbox .* Names ' && { fail "Last left Names in the trail"; show_screen; }

# Alt+P takes the list again; into Names, then Top: the first menu with an empty trail.
keys M-p
keys Down Down Down Enter
wait_for "Mailing lists" "Names did not list its topics again"
keys M-t
wait_for "Keyboard" "Top did not show the first menu"
screen | grep -qE 'Mailbox .* Names ' && { fail "Top left Names in the trail"; show_screen; }
keys M-o
wait_gone "Possible Topics" "Ok did not close the help"

keys F1
wait_for "Possible Topics" "F1 did not open the help a second time"
keys Escape
wait_gone "Possible Topics"
keys M-F4
wait_for "PROGRAM-ENDED" "Alt+F4 did not end the client" || exit 1
[[ "$(cat "$work/rc")" == 0 ]] || fail "the program ended with $(cat "$work/rc")"

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "help in the terminal: all checks passed"
