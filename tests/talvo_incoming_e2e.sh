#!/usr/bin/env bash
# Mail between two real clients. ANN and BOB, new users of one post office, each run the
# client in a terminal of their own (tmux) on a desktop of their own, each desktop with its
# Dispatcher; their mailboxes share one folder. On ANN's desktop `talvo-dde send` makes ANN's
# client send to BOB; BOB's client stores the message (making BOB's mailbox), rings the bell,
# titles the terminal and shows the alert; View opens the message; the list shows its line and
# the message file is the stream ANN sent, byte for byte.
#   talvo_incoming_e2e.sh CLIENT DISPATCHER POSTOFFICE_TOOL TALVO_DDE
# Each program runs under a timeout and every wait gives up after twenty seconds.
set -u
client=$(realpath "$1")
dispatcher=$(realpath "$2")
postoffice=$(realpath "$3")
dde_tool=$(realpath "$4")
. "$(dirname "$0")/two_clients.sh" incoming

desktop ANN ""
desktop BOB $'INCOMING_ACTION=BEEP,POPUP\r\n'
start_client ANN
wait_on ANN "Corvel Talvo - ANN" "ANN's client did not log in" || exit 1

# 1. ANN sends while BOB's client is not running: the stream waits in BOB's spool.
printf 'The build passed.\nSee the log.\n' >"$work/ANN/C/notes.txt"
printf 'build 42: ok\n' >"$work/ANN/C/build.log"
out=$(dde_of ANN --json send --to BOB --subject "Build 42" --attach "$work/ANN/C/build.log" \
      --message-file "$work/ANN/C/notes.txt")
rc=$?
[[ $rc == 0 ]] || fail "talvo-dde send: exit $rc ($out)"
sent=$(ls "$work/po/spool/BOB/"*.msg 2>/dev/null | head -1)
[[ -n "$sent" ]] || { fail "nothing waits in BOB's spool"; finish incoming; }
cp "$sent" "$work/sent.msg"

# 2. BOB's client starts: at the login its Dispatcher announces the mail; the client makes
# BOB's mailbox, stores the message as its entry 0 (AAAAAAAB), lists it, rings the bell once,
# titles the terminal and shows the alert.
start_client BOB
wait_on BOB "Incoming Mail" "BOB's client showed no alert" || exit 1
for text in "To:       BOB" "From:     ANN" "Subject:  Build 42" "2--AN    ANN                Build 42"; do
  shows_on BOB "$text" || fail "BOB's screen lacks '$text'"
done
cmp -s "$work/sent.msg" "$work/M/MAIL/BOB0/AAAAAAAB" || fail "BOB's message file is not the stream ANN sent"
[[ $(title_of BOB) == "Talvo: 1 new message" ]] || fail "title '$(title_of BOB)' while the alert shows"
# The login change rings too.
for _ in $(seq 200); do (($(bells_of BOB) >= 2)) && break; sleep 0.1; done
(($(bells_of BOB) == 2)) || fail "the bell rang $(bells_of BOB) times for a login and one message"
for _ in $(seq 200); do [[ -z $(ls "$work/po/spool/BOB/") ]] && break; sleep 0.1; done
[[ -z $(ls "$work/po/spool/BOB/") ]] || fail "the message still waits in BOB's spool"

# 3. View (the default button) opens the message with its enclosure; Ok ends the viewer, the
# line is read, the alert is gone and the title is the window's again.
keys_on BOB Enter
wait_on BOB "View Mailbox Message" || exit 1
wait_on BOB "The build passed."
wait_on BOB "encl: BUILD.LOG"
keys_on BOB Enter
gone_on BOB "View Mailbox Message"
wait_on BOB "2--A-    ANN                Build 42"
shows_on BOB "Incoming Mail" && fail "the alert stayed after View"
[[ $(title_of BOB) == "Corvel Talvo - BOB" ]] || fail "title '$(title_of BOB)' after the alert"

# 4. With both clients running: a second message during an open alert counts 1; after Ok, a
# new alert's second message counts 2.
send_to_bob() {
  local subject=$1
  shift
  out=$(dde_of ANN --json send --to BOB --subject "$subject" "$@" --message-file "$work/ANN/C/notes.txt")
  rc=$?
  [[ $rc == 0 ]] || fail "send '$subject': exit $rc ($out)"
}
send_to_bob "Second"
wait_on BOB "Subject:  Second" || exit 1
send_to_bob "Third"
wait_on BOB "Additional Messages Received: 1" || exit 1
shows_on BOB "Subject:  Second" || fail "the alert does not keep its first message"
wait_on BOB "Third"
[[ $(title_of BOB) == "Talvo: 2 new messages" ]] || fail "title '$(title_of BOB)' with two messages"
keys_on BOB Escape
gone_on BOB "Incoming Mail" || exit 1
send_to_bob "Fourth"
wait_on BOB "Subject:  Fourth" || exit 1
send_to_bob "Fifth"
wait_on BOB "Additional Messages Received: 2" || exit 1
keys_on BOB Escape
gone_on BOB "Incoming Mail" || exit 1

# 5. Beep and pop-up off (Options menu): a plain message is listed with no alert and no bell; a
# priority one still rings and shows the alert.
bells=$(bells_of BOB)
keys_on BOB M-o
keys_on BOB b
keys_on BOB M-o
keys_on BOB p
grep -q "^INCOMING_ACTION=" "$work/BOB/C/USER/MAIL.INI" &&
  [[ $(grep "^INCOMING_ACTION=" "$work/BOB/C/USER/MAIL.INI" | tr -d '\r') == "INCOMING_ACTION=" ]] ||
  fail "the options did not save an empty INCOMING_ACTION ($(grep INCOMING "$work/BOB/C/USER/MAIL.INI"))"
send_to_bob "Quiet"
wait_on BOB "Quiet" || exit 1
shows_on BOB "Incoming Mail" && fail "an alert showed with pop-up off"
(($(bells_of BOB) == bells)) || fail "the bell rang with beep off"
send_to_bob "Urgent" --class '!'
wait_on BOB "Subject:  Urgent" "a priority message showed no alert with pop-up off" || exit 1
for _ in $(seq 200); do (($(bells_of BOB) > bells)) && break; sleep 0.1; done
(($(bells_of BOB) == bells + 1)) || fail "a priority message rang $(($(bells_of BOB) - bells)) times with beep off"
keys_on BOB Escape
gone_on BOB "Incoming Mail"

# 6. Seven messages, each stored once, in order, and the spool is empty.
count=$(ls "$work/M/MAIL/BOB0" | grep -c '^[A-Z]\{8\}$')
((count == 7)) || fail "BOB's mailbox holds $count message files, not 7"
[[ -z $(ls "$work/po/spool/BOB/") ]] || fail "mail still waits in BOB's spool"

# 7. The DDE scenario's ends on ANN's side: a string with a trailing blank is refused with its
# box, and once ANN's client has closed nobody answers.
out=$(dde_of ANN --json --timeout 10 execute "[NOP] ")
rc=$?
[[ $rc == 3 ]] || fail "[NOP] with a blank: exit $rc ($out)"
wait_on ANN "Illegal DDE Execute Syntax" && keys_on ANN Enter
gone_on ANN "Illegal DDE Execute Syntax"
keys_on ANN M-F4
wait_ended "$work/ANN/client.pid" "Alt+F4 did not end ANN's client"
out=$(dde_of ANN --json --timeout 5 execute "[NOP]")
rc=$?
[[ $rc == 2 ]] || fail "ANN's client closed: exit $rc, not 2 ($out)"

finish "incoming mail end to end"
