#!/usr/bin/env bash
# The cost of SENDSTR per message with delivery: N runs of `talvo-dde send`, a process each,
# against the baseline of one `talvo-dde execute` whose string holds N SENDSTR commands, and
# N messages written and sent with the client's own Send (Create!, envelope, editor,
# recipients) by a headless client, side by side in one run at several sizes. ANN's client
# runs in a terminal (tmux) beside its own Dispatcher, the headless one on a desktop of its
# own beside another; both send to BOB, whose mail waits in the spool (tests/two_clients.sh).
#   dde_sendstr_bench.sh CLIENT DISPATCHER POSTOFFICE_TOOL TALVO_DDE [SIZES...]
# Prints, per size, the three times, the ratios of the processes and of Send to the one
# string, and the messages that arrived.
set -u
client=$(realpath "$1")
dispatcher=$(realpath "$2")
postoffice=$(realpath "$3")
dde_tool=$(realpath "$4")
shift 4
sizes=("$@")
((${#sizes[@]})) || sizes=(50 200 500)
. "$(dirname "$0")/../tests/two_clients.sh" sendstr-bench
waiting() { ls "$work/po/spool/BOB/" 2>/dev/null | grep -c '\.msg$'; }

"$postoffice" --dir "$work/po" user add CAROL --no-password >/dev/null
desktop ANN ""
desktop CAROL ""
start_client ANN
wait_on ANN "Corvel Talvo - ANN" "ANN's client did not log in" || exit 1
printf 'The build passed.\n' >"$work/notes.txt"
now() { date +%s.%N; }
# A headless script that writes and sends N messages as a user does.
send_script() {
  echo 'wait window "Corvel Talvo - CAROL" 20000'
  for i in $(seq "$1"); do
    cat <<STEPS
key alt+c
wait window "Outgoing Mail Envelope"
type "Send $i"
key enter
wait window "Edit Mail Message"
type "The build passed."
key alt+d
wait window "Recipients"
type 1300 "BOB"
answer yes
key enter
wait gone "Edit Mail Message" 20000
STEPS
  done
  echo 'key alt+f4'
}
printf '%6s %14s %14s %14s %8s %8s %9s\n' size "processes (s)" "one string (s)" "Send (s)" ratio "Send/one" arrived
for n in "${sizes[@]}"; do
  before=$(waiting)
  start=$(now)
  for i in $(seq "$n"); do
    dde_of ANN --timeout 30 send --to BOB --subject "Process $i" --message-file "$work/notes.txt" || exit 1
  done
  each=$(echo "$(now) - $start" | bc)
  start=$(now)
  for i in $(seq "$n"); do printf '[SENDSTR("TO:BOB#SUBJECT:String %d#MESSAGE:The build passed.")]' "$i"; done |
    dde_of ANN --timeout 120 execute - || exit 1
  one=$(echo "$(now) - $start" | bc)
  send_script "$n" >"$work/send.txt"
  start=$(now)
  (cd "$work/CAROL/C" && env $(environment_of CAROL) timeout 600 "$client" --script "$work/send.txt") || exit 1
  sent=$(echo "$(now) - $start" | bc)
  printf '%6d %14.3f %14.3f %14.3f %8.2f %8.2f %9d\n' "$n" "$each" "$one" "$sent" "$(echo "$each / $one" | bc -l)" \
    "$(echo "$sent / $one" | bc -l)" $(($(waiting) - before))
done
