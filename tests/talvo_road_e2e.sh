#!/usr/bin/env bash
# The whole road of two new users, ANN and BOB, of one post office: each runs the client in a
# terminal of their own (tmux) on a desktop of their own, beside that desktop's Dispatcher,
# with the settings and empty name files the start script makes. Both turn the pop-up on.
# ANN writes to BOB with Create!; BOB gets the alert, views the message and replies from the
# viewer; ANN gets the reply, reads it and forwards it to BOB; BOB searches for it and deletes
# it. ANN then keeps names: an address-book entry ROBERT routed to BOB, picked as a recipient,
# and a mailing list *TEAM with BOB; both messages reach BOB, once each. ANN saves the names
# on leaving. After every viewer the keyboard still reaches the main window.
#   talvo_road_e2e.sh CLIENT DISPATCHER POSTOFFICE_TOOL ADMIN_TOOL
# Each program runs under a timeout and every wait gives up after twenty seconds.
set -u
client=$(realpath "$1")
dispatcher=$(realpath "$2")
postoffice=$(realpath "$3")
admin=$(realpath "$4")
. "$(dirname "$0")/tmux_client.sh" road
dispatcher_pids=()
cleanup_all() {
  tmux_ kill-server 2>/dev/null
  for pid in "${dispatcher_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup_all EXIT

"$postoffice" create "$work/po" --name LOCAL >/dev/null || { echo "FAIL: no post office"; exit 1; }
for user in ann bob; do "$postoffice" --dir "$work/po" user add $user --no-password >/dev/null; done

# A user's desktop as scripts/make-local-client.sh prepares it: drive C: with the data folder
# C:\TALVO (MAIL.INI and three empty name files) and the mailbox folder C:\MAIL; then the
# desktop's Dispatcher, whose network login names the user.
desktop() {
  local who=$1 home="$work/$1"
  mkdir -p "$home/desktop" "$home/C/TALVO" "$home/C/MAIL" && chmod 700 "$home/desktop"
  printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\TALVO\n' "$home" >"$home/WIN.INI"
  printf 'MAILBOXPATH=C:\\MAIL\r\nYOURS=C:\\TALVO\\LOGINS.NMY\r\nTHEIRS=C:\\TALVO\\BOOK.NMT\r\nGROUP=C:\\TALVO\\LISTS.NMG\r\n' \
    >"$home/C/TALVO/MAIL.INI"
  printf '[YOUR]\r\n' >"$home/C/TALVO/LOGINS.NMY"
  printf '[THEIR]\r\n' >"$home/C/TALVO/BOOK.NMT"
  printf '[MAILLIST]\r\n' >"$home/C/TALVO/LISTS.NMG"
  env TALVO_DESKTOP="$home/desktop" timeout 200 "$dispatcher" --post-office "$work/po" --network-login "$who" \
    --poll-interval 200 >"$home/dispatcher.log" 2>&1 &
  dispatcher_pids+=($!)
}
start_client() {
  local who=$1 home="$work/$1"
  tmux_ new-session -d -x 100 -y 30 -s "$who" \
    "cd '$home/C'; env TALVO_DESKTOP='$home/desktop' TALVO_WININI='$home/WIN.INI' XDG_DATA_HOME='$home/data' XDG_CONFIG_HOME='$home/config' TALVO_SOUND=none TERM=screen timeout --foreground 180 '$client'; echo PROGRAM-ENDED; sleep 60"
}
# The keyboard reaches the main window: Alt+M opens the Mailbox menu; Escape closes it and
# Escape again leaves the menu bar.
keyboard_works() {
  keys_on "$1" M-m
  wait_on "$1" "Open mailbox..." "$2" || return 1
  keys_on "$1" Escape
  gone_on "$1" "Open mailbox..." || return 1
  keys_on "$1" Escape
}
# Writes a message from ANN's main window: subject, text, Deliver, then the recipients step
# given as keys, Send and Yes.
compose_on_ann() {
  local subject=$1 text=$2
  shift 2
  keys_on ANN M-c
  wait_on ANN "Outgoing Mail Envelope" "Create! did not open the envelope" || return 1
  type_on ANN "$subject"
  keys_on ANN Enter
  wait_on ANN "Edit Mail Message" "Edit did not open the editor" || return 1
  type_on ANN "$text"
  wait_on ANN "$text" || return 1
  keys_on ANN M-d
  wait_on ANN "User name(s):" "Deliver did not open the recipients" || return 1
  "$@" || return 1
  keys_on ANN Enter
  wait_on ANN "Do you wish to exit message creation?" "Send did not report a sent message" || return 1
  keys_on ANN Enter
  gone_on ANN "Edit Mail Message" "Yes did not end the composition"
}
recipients_typed() { type_on ANN "$1"; }
recipient_picked() {
  keys_on ANN Tab
  keys_on ANN Down
  keys_on ANN Space
  wait_on ANN "User name(s): $1" "picking $1 in the list did not fill the names"
}
listed_on() { screen_of "$1" | grep -cE -- "$2"; }

desktop ANN
desktop BOB
start_client ANN
start_client BOB
wait_on ANN "Corvel Talvo - ANN" "ANN's client did not log in" || exit 1
wait_on BOB "Corvel Talvo - BOB" "BOB's client did not log in" || exit 1

# Both want the alert as well as the tune: Options, Incoming Popup.
for who in ANN BOB; do
  keys_on $who M-o
  wait_on $who "Incoming Popup" || exit 1
  keys_on $who p
  gone_on $who "Incoming Popup"
  for _ in $(seq 200); do grep -q "^INCOMING_ACTION=BEEP,POPUP" "$work/$who/C/TALVO/MAIL.INI" && break; sleep 0.1; done
  grep -q "^INCOMING_ACTION=BEEP,POPUP" "$work/$who/C/TALVO/MAIL.INI" || fail "$who's pop-up was not saved"
done

# 1. ANN writes to BOB.
compose_on_ann "Lunch on Friday" "Shall we meet at noon?" recipients_typed bob || exit 1

# 2. BOB gets the alert, views the message and replies from the viewer.
wait_on BOB "Incoming Mail" "BOB got no alert" || exit 1
wait_on BOB "Subject:  Lunch on Friday"
keys_on BOB Enter
wait_on BOB "View Mailbox Message" "View in the alert did not open the message" || exit 1
wait_on BOB "Shall we meet at noon?"
keys_on BOB M-r
wait_on BOB "Outgoing Mail Envelope" "Reply did not open the envelope" || exit 1
wait_on BOB "Re: Lunch on Friday" "the reply's subject is not Re: and the subject"
keys_on BOB Enter
wait_on BOB "Reply to Mail" "Edit did not open the reply editor" || exit 1
shows_on BOB "Shall we meet at noon?" || fail "the reply editor does not quote the message"
type_on BOB "Noon suits me."
keys_on BOB M-d
wait_on BOB "User name(s): ANN" "the reply is not addressed to its sender" || exit 1
keys_on BOB Enter
wait_on BOB "Do you wish to exit message creation?" "the reply was not sent" || exit 1
keys_on BOB Enter
gone_on BOB "Reply to Mail" || exit 1
keyboard_works BOB "after the reply from the alert's viewer the keys reach no window" || exit 1
(($(listed_on BOB '1----    ANN +Lunch on Friday') == 1)) || fail "BOB's message is not listed once as read"

# 3. ANN gets the reply, reads it and forwards it to BOB.
wait_on ANN "Incoming Mail" "ANN got no alert for the reply" || exit 1
wait_on ANN "Subject:  Re: Lunch on Friday"
keys_on ANN Enter
wait_on ANN "View Mailbox Message" || exit 1
wait_on ANN "Replied by    :BOB" "the reply carries no trail"
wait_on ANN "Noon suits me."
keys_on ANN M-f
wait_on ANN "User name(s):" "Forward did not open the recipients" || exit 1
type_on ANN bob
keys_on ANN Enter
wait_on ANN "Do you wish to exit message creation?" "the forward was not sent" || exit 1
keys_on ANN Enter
gone_on ANN "View Mailbox Message" "Yes after the forward did not close the viewer" || exit 1
keyboard_works ANN "after the forward from the alert's viewer the keys reach no window" || exit 1

# 4. BOB reads the forward from its alert, then searches for it and deletes it.
wait_on BOB "Incoming Mail" "BOB got no alert for the forward" || exit 1
keys_on BOB Enter
wait_on BOB "Forwarded by  :ANN" "the forward carries no forward line" || exit 1
shows_on BOB "(UNCHANGED)" || fail "the forward line is not marked (UNCHANGED)"
keys_on BOB M-o
gone_on BOB "View Mailbox Message" || exit 1
keyboard_works BOB "after Ok in the alert's viewer the keys reach no window" || exit 1
keys_on BOB C-s
wait_on BOB "Search Messages" "Ctrl+S did not open the search" || exit 1
keys_on BOB Tab
type_on BOB "re: lunch"
keys_on BOB Enter
gone_on BOB "Search Messages" || exit 1
for _ in $(seq 200); do (($(listed_on BOB 'ANN +Lunch on Friday') == 0)) && break; sleep 0.1; done
(($(listed_on BOB 'ANN +Lunch on Friday') == 0)) || fail "the search still lists the first message"
(($(listed_on BOB 'ANN +Re: Lunch on Friday') == 1)) || fail "the search does not list the forward once"
keys_on BOB C-d
wait_on BOB "Are you sure you want to delete ?" "Ctrl+D did not ask" || exit 1
keys_on BOB Enter
gone_on BOB "Re: Lunch on Friday" "the forward is still listed after the delete" || exit 1

# 5. ANN's names: ROBERT in the address book, routed to BOB; the list *TEAM with BOB.
keys_on ANN C-a
wait_on ANN "Address Book" "Ctrl+A did not open the address book" || exit 1
type_on ANN robert
keys_on ANN Enter
wait_on ANN "ROBERT" || exit 1
keys_on ANN Tab
keys_on ANN Down
wait_on ANN "Name:  ROBERT" "picking ROBERT did not fill the name field" || exit 1
keys_on ANN M-r
wait_on ANN "Enter Route:" "Route did not ask for the route" || exit 1
type_on ANN bob
keys_on ANN Enter
gone_on ANN "Enter Route:" || exit 1
keys_on ANN M-o
gone_on ANN "Address Book" || exit 1
keys_on ANN M-n
wait_on ANN "Mailing lists..." || exit 1
keys_on ANN l
wait_on ANN "Mailing Lists" "the menu did not open the mailing lists" || exit 1
type_on ANN team
keys_on ANN Enter
wait_on ANN "View list" "a new list did not open Pick a name" || exit 1
type_on ANN bob
keys_on ANN Enter
wait_on ANN "│BOB " "BOB did not join the list" || exit 1
keys_on ANN M-o
gone_on ANN "View list" || exit 1
keys_on ANN M-o
gone_on ANN "Mailing Lists" || exit 1

# 6. To ROBERT, picked in the recipients' list, and to *TEAM: BOB gets both, once each.
compose_on_ann "Via the book" "Sent to ROBERT." recipient_picked ROBERT || exit 1
compose_on_ann "To the team" "Sent to the team." recipients_typed "*team" || exit 1
wait_on BOB "Subject:  Via the book" "BOB got no alert for ROBERT's message" || exit 1
wait_on BOB "Additional Messages Received: 1" "the team's message did not count in the alert" || exit 1
keys_on BOB Escape
gone_on BOB "Incoming Mail" || exit 1
wait_on BOB "To the team"
(($(listed_on BOB 'ANN +Via the book') == 1)) || fail "ROBERT's message is not listed once"
(($(listed_on BOB 'ANN +To the team') == 1)) || fail "the team's message is not listed once"

# 7. Leaving: ANN saves the changed names; BOB's exit compacts the mailbox.
keys_on ANN M-F4
wait_on ANN "Names Changed" "leaving did not ask about the changed names" || exit 1
keys_on ANN M-a
keys_on ANN M-m
wait_on ANN "[X] Mailing lists" || exit 1
keys_on ANN Enter
wait_on ANN "PROGRAM-ENDED" "Save did not end ANN's client" || exit 1
keys_on BOB M-F4
wait_on BOB "PROGRAM-ENDED" "Alt+F4 did not end BOB's client" || exit 1
grep -q "^ROBERT;BOB" "$work/ANN/C/TALVO/BOOK.NMT" || fail "the address book was not saved: $(cat "$work/ANN/C/TALVO/BOOK.NMT")"
[[ $(tr -d '\r' <"$work/ANN/C/TALVO/LISTS.NMG" | sed -n '2,3p' | tr '\n' ' ') == ">*TEAM BOB " ]] ||
  fail "the mailing list was not saved: $(cat "$work/ANN/C/TALVO/LISTS.NMG")"

# Every message is stored once where it belongs, and nothing waits in a spool.
subjects_of() {
  "$admin" mailbox list "$work/$1/C/MAIL" "$1" | sed -n 's/^ *subject: //p' | tr '\n' '|'
}
[[ $(subjects_of BOB) == "To the team|Via the book|Lunch on Friday|" ]] || fail "BOB's mailbox holds: $(subjects_of BOB)"
[[ $(subjects_of ANN) == "Re: Lunch on Friday|" ]] || fail "ANN's mailbox holds: $(subjects_of ANN)"
waiting=$("$postoffice" --dir "$work/po" spool list | tail -n +2)
[[ -z $waiting ]] || fail "mail still waits in a spool: $waiting"

finish "the road of two users"
