#!/usr/bin/env bash
# A new user's name files in the terminal: the client runs under tmux beside a Dispatcher on a
# post office of its own; Names > Open lists the name files of the start directory and loads
# one, Names > Save writes it back, and the program closes without a question when nothing
# is left unsaved.
#   talvo_names_e2e.sh PATH_TO_CLIENT PATH_TO_DISPATCHER PATH_TO_POSTOFFICE_TOOL
# Each program runs under a timeout, so a fault fails the test instead of hanging it.
set -u
client=$1
dispatcher=$2
postoffice=$3
. "$(dirname "$0")/tmux_client.sh" names

# Drive C: with the user's MAIL.INI and a folder of name files written by a Linux editor.
mkdir -p "$work/desktop" "$work/C/USER" "$work/C/NAMES/SUB" && chmod 700 "$work/desktop"
printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\USER\n' "$work" >"$work/WIN.INI"
printf 'MAILBOXPATH=C:\\MAIL\r\n' >"$work/C/USER/MAIL.INI"
printf '[THEIR]\nJONES;hub:jones\nSMITH\n' >"$work/C/NAMES/FRIENDS.NMT"
printf '[YOUR]\nSMITH\n' >"$work/C/NAMES/ME.NMY"
printf 'not a name file\n' >"$work/C/NAMES/NOTE.TXT"

# SMITH, with no password, is the desktop's user: the Dispatcher names SMITH when the client
# asks who logs in.
start_post_office SMITH SMITH

tmux_ new-session -d -x 80 -y 25 -s app \
  "cd '$work/C/NAMES'; env ${environment[*]} TERM=screen timeout --foreground 90 '$client'; echo \$? > '$work/rc'; echo PROGRAM-ENDED; sleep 60"
wait_for "Corvel Talvo" || exit 1

# Names > Open is greyed until the Dispatcher has reported the first login change: open the
# menu until the item answers.
opened=no
for _ in $(seq 200); do
  keys M-n
  keys o
  if shows "Open Name File"; then opened=yes; break; fi
  keys Escape Escape
  sleep 0.1
done
[[ $opened == yes ]] || { fail "Names > Open never opened"; show_screen; exit 1; }

# The start directory's name files, its subdirectory and the parent; no other files.
wait_for "C:\\NAMES\\*.NM?" "the label does not show the start directory and the pattern"
wait_for "FRIENDS.NMT"
wait_for "ME.NMY"
wait_for "[SUB]"
wait_for "[..]"
shows "NOTE.TXT" && fail "the list shows a file that is no name file"

# A typed pattern changes the list; the name typed then is loaded.
tmux_ send-keys -t app -l "*.TXT"
keys Enter
wait_for "C:\\NAMES\\*.TXT" "the typed pattern did not change the label"
wait_for "NOTE.TXT" "the typed pattern did not change the list"
tmux_ send-keys -t app -l "friends.nmt"
keys Enter
wait_gone "Open Name File" "Open did not load the file"

# Names > Save with the address book ticked writes it back, with CR LF line ends.
keys M-n
keys s
wait_for "Address book" || exit 1
keys M-a
wait_for "[X] Address book" "Alt+A did not tick the address book"
keys Enter
wait_gone "[X] Address book"
expected=$'[THEIR]\r\nJONES;hub:jones\r\nSMITH\r\n'
for _ in $(seq 200); do [[ "$(cat "$work/C/NAMES/FRIENDS.NMT")" == "${expected%$'\n'}" ]] && break; sleep 0.1; done
[[ "$(od -c "$work/C/NAMES/FRIENDS.NMT")" == "$(printf '%s' "$expected" | od -c)" ]] ||
  fail "Save wrote $(od -c "$work/C/NAMES/FRIENDS.NMT")"

# Nothing is left unsaved: Close ends the program without a question.
keys M-Space
keys c
wait_for "PROGRAM-ENDED" "Close did not end the program" || exit 1
[[ "$(cat "$work/rc")" == 0 ]] || fail "the program ended with $(cat "$work/rc")"
shows "Names Changed" && fail "the save prompt showed for saved names"

finish "names in the terminal"
