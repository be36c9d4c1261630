#!/usr/bin/env bash
# The cost of SENDSTR per message with delivery: N runs of `talvo-dde send`, a process each,
# against the baseline of one `talvo-dde execute` whose string holds N SENDSTR commands, side
# by side in one run at several sizes. ANN's client runs in a terminal (tmux) beside its own
# Dispatcher and sends to BOB, whose mail waits in the spool (tests/two_clients.sh).
#   dde_sendstr_bench.sh CLIENT DISPATCHER POSTOFFICE_TOOL TALVO_DDE [SIZES...]
# Prints, per size, both times, their ratio and the messages that arrived.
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

desktop ANN ""
start_client ANN
wait_on ANN "Corvel Talvo - ANN" "ANN's client did not log in" || exit 1
printf 'The build passed.\n' >"$work/notes.txt"
now() { date +%s.%N; }
printf '%6s %14s %14s %8s %9s\n' size "processes (s)" "one string (s)" ratio arrived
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
  printf '%6d %14.3f %14.3f %8.2f %9d\n' "$n" "$each" "$one" "$(echo "$each / $one" | bc -l)" \
    $(($(waiting) - before))
done
