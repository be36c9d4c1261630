#!/usr/bin/env bash
# Two post offices on one machine, each with its own Dispatcher, desktop, clients and link
# runner, linked through real SMTP servers (aiosmtpd) that pipe into talvo-postoffice receive:
# a message from ANN at PO1 to PO2:BOB and the reply back, byte for byte; the SMTP server down
# and back (the message stays queued and arrives once); and the link runner killed at random
# points while it carries 200 messages (none lost, none doubled at BOB).
#
#   link_e2e.sh TRANSPORT_BIN_DIR DISPATCHER_CLIENT FAULT_SHIM [MESSAGES]
set -uo pipefail
bin=${1:?transport bin dir}
client=${2:?dispatcher client}
shim=${3:?fault shim}
messages=${4:-200}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
if ! "$python" -c 'import aiosmtpd' 2>/dev/null; then
  echo "SKIP: python3-aiosmtpd is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
tool="$bin/talvo-postoffice"
T=$(mktemp -d /tmp/talvo-link-e2e-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$T"/*.log; do echo "--- $log"; tail -20 "$log"; done
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$(($1 * 10))
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# A message stream from $2 with route $3, subject $4 and a body of $5 into file $1.
make_stream() {
  "$python" - "$@" <<'PY'
import struct, sys
path, sender, route, subject, body = sys.argv[1:6]
def record(tag, data): return tag.encode() + b"\0" + struct.pack("<I", len(data)) + data
header = bytearray(94)
header[0:len(subject)] = subject.encode("cp1252")
to = route.split(":")[0].encode()
header[30:30 + len(to)] = to
header[54:54 + len(sender)] = sender.encode()
header[90:92] = struct.pack("<H", 1)
data = record("R", route.encode() + b"\0") + record("H", bytes(header)) + \
    record("M", body.encode("cp1252") + b"\0") + record("E", b"")
open(path, "wb").write(data)
PY
}

start_server() {  # name port post-office
  rm -f "$T/$1.port"
  "$python" "$here/smtp_pipe_server.py" "$2" "$T/$1.port" "$tool" receive --post-office "$3" >>"$T/$1.log" 2>&1 &
  eval "server_$1=$!"
  pids+=($!)
  wait_for 10 test -s "$T/$1.port" || fail "the SMTP server $1 did not start"
}
start_runner() {  # post-office [environment...]
  local po=$1
  shift
  env "$@" "$bin/talvo-link" --post-office "$T/$po" --poll-interval 50 --retry-min 200 --retry-max 1000 \
    >>"$T/link-$po.log" 2>&1 &
  eval "runner_$po=$!"
  pids+=($!)
}
# A client on the desktop of a post office: commands go to fd $2, answers come from fd $3.
start_client() {  # name desktop in-fd out-fd
  mkfifo "$T/$1.in" "$T/$1.out"
  TALVO_DESKTOP="$T/$2" "$client" <"$T/$1.in" >"$T/$1.out" 2>>"$T/$1.err" &
  pids+=($!)
  eval "exec $3>\"$T/$1.in\""
  eval "exec $4<\"$T/$1.out\""
  local line
  read -r -t 10 -u "$4" line || fail "client $1 did not start"
}
ask() {  # in-fd out-fd command...: the answer in $reply
  local in=$1 out=$2
  shift 2
  echo "$*" >&"$in"
  read -r -t 30 -u "$out" reply || fail "no answer to $*"
}
spooled() { "$tool" --dir "$T/$1" --json spool list "$2" | grep -o '"id"' | wc -l; }
queued() { ls "$T/$1/queue/$2" 2>/dev/null | grep -c '\.msg$'; }

for po in po1 po2; do
  "$tool" create "$T/$po" --name "$po" >/dev/null || fail "create $po"
  mkdir -p "$T/desk-$po" && chmod 700 "$T/desk-$po"
done
"$tool" --dir "$T/po1" user add ann --no-password >/dev/null
"$tool" --dir "$T/po2" user add bob --no-password >/dev/null
"$tool" --dir "$T/po1" route set po2 po2 >/dev/null
"$tool" --dir "$T/po2" route set po1 po1 >/dev/null
start_server one 0 "$T/po1"
start_server two 0 "$T/po2"
port_one=$(cat "$T/one.port")
port_two=$(cat "$T/two.port")
"$tool" --dir "$T/po1" link set po2 --to talvo@po2.test --relay "127.0.0.1:$port_two" --starttls none >/dev/null ||
  fail "link set at PO1"
"$tool" --dir "$T/po1" link key po2 >"$T/shared.key"
"$tool" --dir "$T/po2" link set po1 --to talvo@po1.test --relay "127.0.0.1:$port_one" --starttls none \
  --key-file "$T/shared.key" >/dev/null || fail "link set at PO2"
"$tool" --dir "$T/po1" link test po2 | grep -q works || fail "link test"
[ "$(stat -c %a "$T/po1/links/PO2.key")" = 600 ] || fail "the key is not 0600"
for po in po1 po2; do
  TALVO_DESKTOP="$T/desk-$po" "$bin/talvo-dispatcher" --post-office "$T/$po" --poll-interval 100 >>"$T/dispatcher-$po.log" 2>&1 &
  pids+=($!)
done
start_runner po1
start_runner po2
start_client ann desk-po1 11 12
start_client bob desk-po2 13 14
for c in "11 12 ANN" "13 14 BOB"; do
  set -- $c
  ask "$1" "$2" wait ready 10000
  ask "$1" "$2" login "$3"
  [[ "$reply" == "result 0"* ]] || fail "login $3: $reply"
  ask "$1" "$2" wait logged-in 10000
done

# 1. ANN to PO2:BOB, and BOB's reply to PO1:ANN, byte for byte.
make_stream "$T/m1.msg" ANN "PO2:BOB" "Over the link" "Hello Bob, from the other post office."
ask 11 12 send PO2 "$T/m1.msg"
[[ "$reply" == "result 0"* ]] || fail "send to PO2: $reply"
ask 13 14 wait mail 20000
[[ "$reply" == "note mail BOB"* ]] || fail "BOB got no alert: $reply"
ask 13 14 fetch BOB "$T/got1.msg"
cmp -s "$T/m1.msg" "$T/got1.msg" || fail "BOB's message differs from what ANN sent"
make_stream "$T/r1.msg" BOB "PO1:ANN" "Re: Over the link" "Got it, Ann."
ask 13 14 send PO1 "$T/r1.msg"
[[ "$reply" == "result 0"* ]] || fail "reply to PO1: $reply"
ask 11 12 wait mail 20000
[[ "$reply" == "note mail ANN"* ]] || fail "ANN got no alert: $reply"
ask 11 12 fetch ANN "$T/gotr1.msg"
cmp -s "$T/r1.msg" "$T/gotr1.msg" || fail "ANN's reply differs"
echo "ok: PO1 -> PO2 -> PO1 byte for byte"

# 2. The SMTP server of PO2 down: the message waits, says why, and arrives once when it is back.
kill -9 "$server_two"
wait "$server_two" 2>/dev/null
make_stream "$T/m2.msg" ANN "PO2:BOB" "While it was down" "Queued."
ask 11 12 send PO2 "$T/m2.msg"
says_retry() { "$tool" --dir "$T/po1" queue list | grep -q "retry at"; }
wait_for 20 says_retry || fail "the queue does not say why it waits"
"$tool" --dir "$T/po1" queue list | grep -q "PO2 .*retry at" || fail "queue list"
[ "$(spooled po2 BOB)" = 0 ] || fail "delivered while the server was down"
start_server two "$port_two" "$T/po2"
ask 13 14 wait mail 20000
[[ "$reply" == "note mail BOB"* ]] || fail "no alert after the server came back: $reply"
ask 13 14 fetch BOB "$T/got2.msg"
cmp -s "$T/m2.msg" "$T/got2.msg" || fail "the queued message differs"
wait_for 10 test "$(queued po1 PO2)" = 0 || fail "still queued"
[ "$(spooled po2 BOB)" = 0 ] || fail "delivered twice after the server came back"
echo "ok: the server down, then back: sent once"

# 3. The runner of PO1 killed at random points while it carries $messages messages.
kill -9 "$runner_po1"
wait "$runner_po1" 2>/dev/null
mkdir -p "$T/many"
for ((i = 0; i < messages; i++)); do
  make_stream "$T/many/$i.msg" ANN "PO2:BOB" "Number $i" "Message number $i of the kill test."
done
for ((i = 0; i < messages; i++)); do
  ask 11 12 send PO2 "$T/many/$i.msg"
  [[ "$reply" == "result 0"* ]] || fail "send $i: $reply"
done
RANDOM=${TALVO_KILL_TEST_SEED:-$$}
echo "seed $RANDOM"
kills=0
rounds=0
while [ "$(queued po1 PO2)" -gt 0 ] && [ $rounds -lt 400 ]; do
  rounds=$((rounds + 1))
  if ((RANDOM % 2)); then
    ops=(open write rename fsync)
    start_runner po1 LD_PRELOAD="$shim" TALVO_FAULT="${ops[RANDOM % 4]}:$((RANDOM % 40 + 1)):kill" \
      TALVO_FAULT_PATH="$T/po1" ASAN_OPTIONS=verify_asan_link_order=0
    before=$(queued po1 PO2)
    # It dies at its chosen call, or is stopped once it has carried some.
    wait_for 30 bash -c "! kill -0 $runner_po1 2>/dev/null || [ \$(ls '$T/po1/queue/PO2' | grep -c msg) -le $((before > 3 ? before - 3 : 0)) ]"
  else
    before=$(spooled po2 BOB)
    start_runner po1
    target=$((before + RANDOM % 5 + 1))
    wait_for 30 bash -c "[ \$('$tool' --dir '$T/po2' --json spool list BOB | grep -o '\"id\"' | wc -l) -ge $target ] || [ \$(ls '$T/po1/queue/PO2' | grep -c msg) = 0 ]"
  fi
  kill -9 "$runner_po1" 2>/dev/null && kills=$((kills + 1))
  wait "$runner_po1" 2>/dev/null
done
start_runner po1
wait_for 60 test "$(queued po1 PO2)" = 0 || fail "the queue did not empty"
wait_for 60 test "$(spooled po2 BOB)" -ge "$messages" || fail "BOB has $(spooled po2 BOB) of $messages"
sleep 0.5  # let a late double show up, if there were one to come
lost=0
doubled=0
declare -A have
for f in "$T/po2/spool/BOB"/*.msg; do
  sum=$(sha1sum <"$f" | cut -c1-40)
  have[$sum]=$((${have[$sum]:-0} + 1))
done
for ((i = 0; i < messages; i++)); do
  sum=$(sha1sum <"$T/many/$i.msg" | cut -c1-40)
  n=${have[$sum]:-0}
  [ "$n" = 0 ] && lost=$((lost + 1))
  [ "$n" -gt 1 ] && doubled=$((doubled + n - 1))
done
drops=$(grep -c "taken already" "$T/two.log")
echo "messages $messages, runner kills $kills, sent again and dropped at PO2 $drops, lost $lost, doubled $doubled"
[ $lost = 0 ] && [ $doubled = 0 ] || fail "lost $lost, doubled $doubled"
echo "ok: random kills of the link runner lose and double nothing"
