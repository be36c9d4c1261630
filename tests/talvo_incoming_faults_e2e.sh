#!/usr/bin/env bash
# Incoming mail with faults, between two real clients in terminals of their own (see
# two_clients.sh): the alert's automatic close, mail for a mailbox other than the one shown,
# and no mail lost or stored twice when BOB's client is killed in the middle of the copy or
# after storing but before the close, or when BOB's Dispatcher dies before answering the close.
#   talvo_incoming_faults_e2e.sh CLIENT DISPATCHER POSTOFFICE_TOOL TALVO_DDE FAULT_SHIM TALVO_ADMIN
set -u
client=$(realpath "$1")
dispatcher=$(realpath "$2")
postoffice=$(realpath "$3")
dde_tool=$(realpath "$4")
shim=$(realpath "$5")
admin=$(realpath "$6")
. "$(dirname "$0")/two_clients.sh" incoming-faults
export ASAN_OPTIONS=verify_asan_link_order=0

send() {
  local from=$1 to=$2 subject=$3 out rc
  out=$(dde_of "$from" --json send --to "$to" --subject "$subject" --message-file "$work/notes.txt")
  rc=$?
  [[ $rc == 0 ]] || fail "$from sends '$subject' to $to: exit $rc ($out)"
}
# How many of BOB's stored messages have the subject.
stored() { "$admin" mailbox list "$work/M/MAIL" BOB --subject "$1" | grep -c -- "$1"; }
waiting() { ls "$work/po/spool/BOB/" | grep -c '\.msg$'; }
wait_spool_empty() {
  for _ in $(seq 200); do (($(waiting) == 0)) && return 0; sleep 0.1; done
  fail "$1: mail still waits in BOB's spool"
  return 1
}
# Closes BOB's alert when one shows (Escape is Ok), then BOB's client.
logged_in() { "$postoffice" --dir "$work/po" user list --json | grep -qE "\"name\":\"$1\"[^}]*\"logged_in_at\":\[\"" ; }
quit_bob() {
  if shows_on BOB "Incoming Mail"; then
    keys_on BOB Escape
    gone_on BOB "Incoming Mail"
  fi
  keys_on BOB M-F4
  wait_ended "$work/BOB/client.pid" "Alt+F4 did not end BOB's client" || screen_of BOB | sed 's/^/  | /'
}
printf 'Hello.\n' >"$work/notes.txt"

desktop ANN ""
desktop BOB $'INCOMING_ACTION=POPUP\r\nPOPUP_DELAY=5\r\nPROTECTED=NO\r\n'
start_client ANN
start_client BOB
wait_on ANN "Corvel Talvo - ANN" || exit 1
wait_on BOB "Corvel Talvo - BOB" || exit 1

# 1. POPUP_DELAY 5: the alert closes itself after about five seconds.
send ANN BOB "Timed"
wait_on BOB "Subject:  Timed" || exit 1
opened=$(date +%s)
gone_on BOB "Incoming Mail" "the alert did not close itself"
elapsed=$(($(date +%s) - opened))
((elapsed >= 4 && elapsed <= 8)) || fail "the alert closed after $elapsed seconds, not about 5"

# 2. BOB shows ANN's mailbox: mail for BOB is stored and announced with no line in that list,
# and View opens it from BOB's mailbox.
send BOB ANN "For Ann"
for _ in $(seq 200); do [[ -f "$work/M/MAIL/ANN0/MAILBOX.IDX" ]] && break; sleep 0.1; done
keys_on BOB C-o
wait_on BOB "Open Mailbox" || exit 1
wait_on BOB "ANN"
tmux_ send-keys -t BOB -l "ann"
keys_on BOB Enter
wait_on BOB "Corvel Talvo - ANN" "BOB could not open ANN's mailbox" || exit 1
wait_on BOB "For Ann"
send ANN BOB "Elsewhere"
wait_on BOB "Subject:  Elsewhere" || exit 1
(($(screen_of BOB | grep -c "Elsewhere") == 1)) || fail "the message got a line in ANN's list"
keys_on BOB Enter
wait_on BOB "View Mailbox Message" "View did not open the message of the other mailbox" || exit 1
wait_on BOB "Subject: Elsewhere"
keys_on BOB Enter
gone_on BOB "View Mailbox Message"
(($(stored Elsewhere) == 1)) || fail "'Elsewhere' is stored $(stored Elsewhere) times"
quit_bob

# 3. BOB's client killed at the third write of the copy: the message waits on; the next run
# stores it once.
send ANN BOB "Broken"
start_client BOB LD_PRELOAD="$shim" TALVO_FAULT=pwrite:3:kill TALVO_FAULT_PATH="$work/M/MAIL/BOB0/AAAAAAA"
wait_ended "$work/BOB/client.pid" "the fault did not end BOB's client" || { screen_of BOB; exit 1; }
(($(waiting) == 1)) || fail "the broken transfer left $(waiting) messages waiting, not 1"
(($(stored Broken) == 0)) || fail "the broken transfer was stored"
start_client BOB
wait_on BOB "Subject:  Broken" "the message was not handed out again" || exit 1
wait_spool_empty "after the broken transfer"
(($(stored Broken) == 1)) || fail "'Broken' is stored $(stored Broken) times"
quit_bob

# 4. BOB's client killed once the message is on the disk, before it closes the channel: the
# Dispatcher hands the message out again, and it is not stored a second time.
send ANN BOB "Unclosed"
start_client BOB LD_PRELOAD="$shim" TALVO_FAULT=fsync:1:kill TALVO_FAULT_PATH="$work/M/MAIL/BOB0/MAILBOX.IDX"
wait_ended "$work/BOB/client.pid" "the fault did not end BOB's client" || { screen_of BOB; exit 1; }
(($(waiting) == 1)) || fail "the unclosed transfer left $(waiting) messages waiting, not 1"
start_client BOB
wait_on BOB "Corvel Talvo - BOB" || exit 1
wait_spool_empty "after the unclosed transfer"
(($(stored Unclosed) == 1)) || fail "'Unclosed' is stored $(stored Unclosed) times"

# 5. BOB's Dispatcher dies while it handles the close, before it answers: the client keeps the
# message; the Dispatcher started again hands it out again, and it is not stored twice.
kill "${dispatcher_of[BOB]}" && wait "${dispatcher_of[BOB]}" 2>/dev/null
logged_in BOB && fail "BOB is still logged in after the Dispatcher ended"
start_dispatcher BOB LD_PRELOAD="$shim" TALVO_FAULT=write:1:kill TALVO_FAULT_PATH="$work/po/spool/.BOB.sends"
killed=${dispatcher_of[BOB]}
# The post office records BOB's login at the new Dispatcher.
for _ in $(seq 200); do logged_in BOB && break; sleep 0.1; done
logged_in BOB || fail "BOB's client did not log in at the new Dispatcher"
send ANN BOB "Lost answer"
for _ in $(seq 200); do alive "$killed" || break; sleep 0.1; done
alive "$killed" && fail "the fault did not end BOB's Dispatcher"
wait_on BOB "Subject:  Lost answer" "the message read before the close was not kept" || exit 1
(($(waiting) == 1)) || fail "the Dispatcher that died left $(waiting) messages waiting, not 1"
start_dispatcher BOB
wait_spool_empty "after the lost answer"
(($(stored "Lost answer") == 1)) || fail "'Lost answer' is stored $(stored "Lost answer") times"

finish "incoming mail with faults"
