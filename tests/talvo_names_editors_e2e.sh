#!/usr/bin/env bash
# The names editors in the terminal, as a new user NEWUSER beside a Dispatcher on a post office
# of the test's own (users NEWUSER, SMITH, ERIN with a password, WRONG with another; a link
# to the post office OFFICE2):
#   1. Logins: ERIN with her password is logged in at Ok; WRONG with a wrong stored password
#      is refused and leaves the list; SMITH added and deleted again is logged in, then out.
#   2. Address book: anna gets the route OFFICE2:ANNA (a route with an open quote is refused
#      and its dialog stays); a name added, renamed and deleted.
#   3. Mailing lists: team, with ANNA and SMITH picked; *TEAM itself is refused.
#   4. Names > Save; a restart brings everything back and logs ERIN in with the stored
#      password; a message To *TEAM reaches SMITH's spool and the OFFICE2 queue.
#   5. A change left unsaved: closing asks in "Names Changed", whose Save writes it.
#   talvo_names_editors_e2e.sh CLIENT DISPATCHER POSTOFFICE_TOOL TALVO_DDE
# Each program runs under a timeout, so a fault fails the test instead of hanging it.
set -u
client=$1
dispatcher=$2
postoffice=$3
dde_tool=$4
. "$(dirname "$0")/tmux_client.sh" editors

mkdir -p "$work/desktop" "$work/C/USER" "$work/C/MAIL" && chmod 700 "$work/desktop"
printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\USER\n' "$work" >"$work/WIN.INI"
printf 'MAILBOXPATH=C:\\MAIL\r\n' >"$work/C/USER/MAIL.INI"
po() { "$postoffice" --dir "$work/po" "$@"; }
"$postoffice" create "$work/po" --name LOCAL >/dev/null || { echo "FAIL: no post office"; exit 1; }
for user in NEWUSER SMITH; do po user add $user --no-password >/dev/null; done
echo ERINPW | po user add ERIN --password-stdin >/dev/null
echo RIGHT | po user add WRONG --password-stdin >/dev/null
po route set OFFICE2 OFFICE2 >/dev/null || { echo "FAIL: no route"; exit 1; }
env "${environment[@]}" timeout 170 "$dispatcher" --post-office "$work/po" --network-login NEWUSER \
  >"$work/dispatcher.log" 2>&1 &
dispatcher_pid=$!

# Who is logged in at the Dispatcher, one name a line.
logged_in() { cat "$work"/po/sessions/*.users 2>/dev/null; }
wait_logged_in() {  # NAME yes|no
  for _ in $(seq 200); do
    if logged_in | grep -qx "$1"; then [[ $2 == yes ]] && return 0; else [[ $2 == no ]] && return 0; fi
    sleep 0.1
  done
  fail "$1 logged in should be $2; the Dispatcher has: $(logged_in | tr '\n' ' ')"
}

start() {  # the login whose mailbox shows first
  fresh_server
  rm -f "$work/rc"
  tmux_ new-session -d -x 100 -y 30 -s app \
    "cd '$work/C'; env ${environment[*]} TERM=screen timeout --foreground 80 '$client'; echo \$? > '$work/rc'; echo PROGRAM-ENDED; sleep 60"
  wait_for "Corvel Talvo - $1" || exit 1
}
# Opens an editor with its accelerator (KEY, or the Names menu's ITEM for Mailing lists, whose
# Ctrl+M is Enter in a terminal) once the first login change has enabled the Names menu.
open_editor() {  # KEY|menu:ITEM CAPTION
  for _ in $(seq 200); do
    if [[ $1 == menu:* ]]; then
      keys M-n
      keys "${1#menu:}"
    else
      keys "$1"
    fi
    shows "$2" && return 0
    keys Escape
    sleep 0.1
  done
  fail "$2 never opened"
  show_screen
  exit 1
}
# Types NAME into the editor's name field (Alt+N) and presses the button with the mnemonic.
on_name() {  # NAME KEY
  keys M-n
  type_text "$1"
  keys "$2"
}

start NEWUSER

# 1. Logins.
open_editor C-g "Auto Login Names"
on_name erin Enter
wait_for "ERIN" || exit 1
on_name ERIN M-p
wait_for "Logon Password" || exit 1
type_text "erinpw"
keys Enter
wait_gone "Logon Password"
on_name wrong Enter
on_name WRONG M-p
wait_for "Logon Password" || exit 1
type_text "bad"
keys Enter
wait_gone "Logon Password"
shows "erinpw" && fail "a password shows on the screen"
keys M-o
wait_for "Incorrect username or password." "WRONG's refusal was not shown" && keys Enter
wait_gone "Auto Login Names" "Ok did not close the logins editor"
wait_logged_in ERIN yes
wait_logged_in WRONG no
open_editor C-g "Auto Login Names"
shows "WRONG" && fail "the refused login is still in the list"
on_name smith Enter
keys M-o
wait_gone "Auto Login Names"
wait_logged_in SMITH yes
open_editor C-g "Auto Login Names"
on_name smith M-d
wait_logged_in SMITH no
keys Escape  # does nothing: only Ok closes an editor
shows "Auto Login Names" || fail "Escape closed the logins editor"
keys M-o
wait_gone "Auto Login Names"
wait_logged_in ERIN yes

# 2. Address book.
open_editor C-a "Address Book"
on_name anna Enter
wait_for "ANNA" || exit 1
on_name ANNA M-r
wait_for "Enter Route:" || exit 1
type_text 'OFFICE2:ANNA"X'
keys Enter
wait_for "Unmatched quote in route." && keys Enter
wait_gone "Unmatched quote in route."
shows "Enter Route:" || fail "a bad route closed the route dialog"
keys BSpace BSpace
keys Enter
wait_gone "Enter Route:" "the route was not taken"
on_name temp Enter
on_name TEMP M-e
wait_for "New name:" || exit 1
keys End BSpace BSpace BSpace BSpace
type_text "bob"
keys Enter
wait_gone "New name:"
wait_for "BOB" "the renamed entry is not shown"
shows "TEMP" && fail "the old name is still shown"
on_name bob M-d
wait_gone "BOB" "Delete left the entry on the screen"
keys M-o
wait_gone "Address Book"

# 3. Mailing lists.
open_editor menu:l "Mailing Lists"
on_name team Enter
wait_for "Pick a name" "a new list did not open its members" || exit 1
wait_for "*TEAM"
for member in anna smith; do
  type_text "$member"
  keys Enter
done
type_text "*team"
keys Enter
wait_for "Adding name would create cycle." "*TEAM in itself was not refused" && keys Enter
wait_gone "Adding name would create cycle."
keys Escape
wait_gone "Pick a name" "Escape did not end the members' dialog"
keys M-o
wait_gone "Mailing Lists"

# 4. Save, restart, everything back, and a message to the list.
keys M-n
keys s
wait_for "Mailing lists" || exit 1
keys M-l
keys M-a
keys M-m
keys Enter
wait_gone "[X] Address book"
for file in default.nmy default.nmt default.nmg; do
  [[ -f "$work/C/USER/$file" ]] || fail "Save wrote no $file"
done
grep -q "ERINPW" "$work/C/USER/default.nmy" && fail "the logins file holds the password in the clear"
keys M-Space
keys c
wait_for "PROGRAM-ENDED" "Close did not end the program"
wait_logged_in ERIN no

start ERIN  # the first of the logins, in name order
wait_logged_in ERIN yes
open_editor C-a "Address Book"
wait_for "ANNA" "the address book did not come back"
on_name ANNA M-r
wait_for "OFFICE2:ANNA" "the route did not come back"
keys Escape
wait_gone "Enter Route:"
keys M-o
wait_gone "Address Book"
open_editor menu:l "Mailing Lists"
on_name '*TEAM' M-e
wait_for "Pick a name" || exit 1
wait_for "SMITH" "the list's members did not come back"
keys M-o
wait_gone "Pick a name"
keys M-o
wait_gone "Mailing Lists"

printf 'For the team.\n' >"$work/note.txt"
env "${environment[@]}" timeout 30 "$dde_tool" send --to '*TEAM' --subject "Team news" \
  --message-file "$work/note.txt" >"$work/send.out" 2>&1 || fail "the message to *TEAM: $(cat "$work/send.out")"
for _ in $(seq 200); do po spool list SMITH | grep -q "Team news" && break; sleep 0.1; done
po spool list SMITH | grep -q "Team news" || fail "SMITH's spool lacks the message: $(po spool list SMITH)"
po --json queue list >"$work/queue.json"
grep -q '"destination":"OFFICE2".*"subject":"Team news"' "$work/queue.json" &&
  grep -rqa "ANNA" "$work/po/queue" || fail "the OFFICE2 queue lacks ANNA's copy: $(cat "$work/queue.json")"

# 5. An unsaved change asks when the program closes; Save writes it and the program ends.
open_editor C-a "Address Book"
on_name carl Enter
keys M-o
wait_gone "Address Book"
keys M-Space
keys c
wait_for "Names Changed" "the unsaved change was not asked about" || exit 1
keys M-a
keys Enter
wait_for "PROGRAM-ENDED" "Save in Names Changed did not end the program"
grep -q "^CARL" "$work/C/USER/default.nmt" || fail "Names Changed did not save the address book"

finish "the names editors with the Dispatcher"
