#!/usr/bin/env bash
# Logging in with the real Dispatcher: the client runs under tmux beside a Dispatcher on a post
# office of its own, several times over.
#   1. TALVOUSER in WIN.INI names ANN: no name prompt; of the logins ANN, BOB (a wrong stored
#      password) and CAROL, BOB is refused with its box and ANN's mailbox is shown.
#   2. DAVE has a password and the logins list none: the password prompt shows once, a wrong
#      answer refuses DAVE and, nobody being left, the program ends.
#   3. ERIN types her password, changes it (a wrong current password keeps the dialog; the new
#      one typed as abc and ABC is taken as ABC), and the next run logs in with the new one.
#   talvo_session_e2e.sh PATH_TO_CLIENT PATH_TO_DISPATCHER PATH_TO_POSTOFFICE_TOOL
# Each program runs under a timeout, so a fault fails the test instead of hanging it.
set -u
client=$1
dispatcher=$2
postoffice=$3
. "$(dirname "$0")/tmux_client.sh" session

mkdir -p "$work/desktop" "$work/C/USER" "$work/C/MAIL" && chmod 700 "$work/desktop"
"$postoffice" create "$work/po" --name LOCAL >/dev/null || { echo "FAIL: no post office"; exit 1; }
for user in ANN CAROL; do "$postoffice" --dir "$work/po" user add $user --no-password >/dev/null; done
for user in BOB DAVE ERIN; do echo secret | "$postoffice" --dir "$work/po" user add $user --password-stdin >/dev/null; done
env "${environment[@]}" timeout 120 "$dispatcher" --post-office "$work/po" --network-login NOBODY \
  >"$work/dispatcher.log" 2>&1 &
dispatcher_pid=$!

# One run of the client as USER (TALVOUSER of WIN.INI) with the logins file given.
start() {
  printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\USER\nTALVOUSER=%s\n' "$work" "$1" >"$work/WIN.INI"
  printf 'MAILBOXPATH=C:\\MAIL\r\nYOURS=C:\\USER\\MY.NMY\r\n' >"$work/C/USER/MAIL.INI"
  printf '[YOUR]\r\n%s' "$2" >"$work/C/USER/MY.NMY"
  tmux_ kill-server 2>/dev/null
  rm -f "$work/rc"
  tmux_ new-session -d -x 100 -y 25 -s app \
    "cd '$work/C'; env ${environment[*]} TERM=screen timeout --foreground 60 '$client'; echo \$? > '$work/rc'; echo PROGRAM-ENDED; sleep 60"
}
# Closes the client; with `asks`, the refusals left unsaved changes and the save prompt shows
# (Quit leaves the logins file as it was); without, no prompt may show.
quit() {
  keys M-Space
  keys c
  if [[ ${1:-} == asks ]]; then
    wait_for "Names Changed" "the removed login left no unsaved change" && keys M-q
  fi
  wait_for "PROGRAM-ENDED" "Close did not end the program"
}

# 1. Three logins, the second refused.
start ann $'ANN\r\nBOB;WRONG\r\nCAROL\r\n'
wait_for "Incorrect username or password." "BOB's refusal was not shown" && keys Enter
wait_for "Corvel Talvo - ANN" "ANN's mailbox is not shown"
shows "Enter User Login Name:" && fail "the name was asked for although WIN.INI names it"
shows "Enter password for" && fail "a password was asked for"
shows "PROGRAM-ENDED" && fail "the program ended with two users logged in"
quit asks

# 2. A wanted password, answered wrong: nobody is left and the program ends.
start DAVE ""
wait_for "Enter password for DAVE" || exit 1
type_text "guess"
keys Enter
wait_for "Incorrect username or password." && keys Enter
wait_for "PROGRAM-ENDED" "the program went on with nobody logged in"

# 3. A password change, and the next run logs in with the new password.
start ERIN ""
wait_for "Enter password for ERIN" || exit 1
type_text "secret"
keys Enter
wait_for "Corvel Talvo - ERIN" || exit 1
keys M-o
keys Up  # the last item; its P is also Incoming Popup's
keys Enter
wait_for "Change Password" || exit 1
type_text "ERIN"
keys Tab
type_text "wrong"
keys Enter
wait_for "Incorrect username or password." && keys Enter
wait_for "Change Password" "a wrong current password closed the dialog"
keys BSpace BSpace BSpace BSpace BSpace
type_text "secret"
keys Enter
wait_for "New Password" || exit 1
type_text "abc"
keys Tab
type_text "ABC"
keys Enter
wait_gone "New Password" "the new password was not taken"
wait_gone "Change Password"
quit
start ERIN ""
wait_for "Enter password for ERIN" || exit 1
type_text "ABC"
keys Enter
wait_for "Corvel Talvo - ERIN" "the new password did not log ERIN in"
quit

finish "logging in with the Dispatcher"
