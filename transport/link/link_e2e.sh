#!/usr/bin/env bash
# Two post offices on one machine, each with its own Dispatcher, desktop, clients and link
# runner, linked through real SMTP servers (aiosmtpd) that pipe into talvo-postoffice receive:
# a message from ANN at PO1 to PO2:BOB and the reply back, byte for byte but for the return
# address that routes replies back through the sending post office; the SMTP server down
# and back (the message stays queued and arrives once); and the link runner killed at random
# points while it carries 200 messages (none lost, none doubled at BOB). Between them, a message
# PO2 refuses for good comes back to ANN as a non-delivery message.
#
#   link_e2e.sh TRANSPORT_BIN_DIR DISPATCHER_CLIENT FAULT_SHIM [MESSAGES]
set -uo pipefail
bin=${1:?transport bin dir}
client=${2:?dispatcher client}
shim=${3:?fault shim}
messages=${4:-200}
source "$(dirname "$0")/link_e2e_lib.sh"

# The sender's client (fds $1 $2) sends stream $5 to $3 for $4; the recipient's client (fds $6
# $7) is told of it, fetches it and finds it byte for byte but for its return address $8.
carried() {
  ask "$1" "$2" send "$3" "$5"
  [[ "$reply" == "result 0"* ]] || fail "send to $3: $reply"
  ask "$6" "$7" wait mail 20000
  [[ "$reply" == "note mail $4"* ]] || fail "$4 got no alert: $reply"
  ask "$6" "$7" fetch "$4" "$5.got"
  returned "$8" "$5" "$5.stored"
  cmp -s "$5.stored" "$5.got" || fail "the message $4 got is not the one sent with the return address $8"
}

# 1. ANN to PO2:BOB, and BOB's reply to PO1:ANN, byte for byte but for the return address.
make_stream "$T/m1.msg" ANN "PO2:BOB" "Over the link" "Hello Bob, from the other post office."
carried 11 12 PO2 BOB "$T/m1.msg" 13 14 PO1:ANN
make_stream "$T/r1.msg" BOB "PO1:ANN" "Re: Over the link" "Got it, Ann."
carried 13 14 PO1 ANN "$T/r1.msg" 11 12 PO2:BOB
echo "ok: PO1 -> PO2 -> PO1 byte for byte, routed back"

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
returned PO1:ANN "$T/m2.msg" "$T/m2.stored"
cmp -s "$T/m2.stored" "$T/got2.msg" || fail "the queued message differs"
wait_for 10 queue_empty po1 PO2 || fail "still queued"
[ "$(spooled po2 BOB)" = 0 ] || fail "delivered twice after the server came back"
echo "ok: the server down, then back: sent once"

# 3. PO2 refuses for good (it has lost its link to PO1): ANN gets the message back from
# POSTMASTER, naming the route and the server's answer; nothing reaches BOB.
"$tool" --dir "$T/po2" link remove po1 >/dev/null || fail "link remove at PO2"
make_stream "$T/m3.msg" ANN "PO2:BOB" "Refused" "This one comes back."
ask 11 12 send PO2 "$T/m3.msg"
ask 11 12 wait mail 20000
[[ "$reply" == "note mail ANN"* ]] || fail "ANN got nothing back: $reply"
ask 11 12 fetch ANN "$T/back.msg"
grep -q "Undeliverable: Refused" "$T/back.msg" || fail "the returned message is not named"
grep -q "to PO2:BOB could not be delivered" "$T/back.msg" || fail "the returned message does not name the route"
grep -q "554" "$T/back.msg" || fail "the returned message does not give the server's answer"
[ "$(spooled po2 BOB)" = 0 ] || fail "a refused message reached BOB"
"$tool" --dir "$T/po2" link set po1 --to talvo@po1.test --relay "127.0.0.1:$port_one" --starttls none \
  --key-file "$T/shared.key" >/dev/null || fail "link set again at PO2"
echo "ok: a refusal comes back to the sender"

# 4. The runner of PO1 killed at random points while it carries $messages messages.
kill -9 "$runner_po1"
wait "$runner_po1" 2>/dev/null
make_streams "$T/many" "$messages" "PO2:BOB" 200
mkdir -p "$T/stored"
pairs=()
for ((i = 0; i < messages; i++)); do pairs+=("$T/many/$i.msg" "$T/stored/$i.msg"); done
returned PO1:ANN "${pairs[@]}"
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
wait_for 60 queue_empty po1 PO2 || fail "the queue did not empty"
wait_for 60 spooled_at_least po2 BOB "$messages" || fail "BOB has $(spooled po2 BOB) of $messages"
sleep 0.5  # let a late double show up, if there were one to come
lost=0
doubled=0
declare -A have
for f in "$T/po2/spool/BOB"/*.msg; do
  sum=$(sha1sum <"$f" | cut -c1-40)
  have[$sum]=$((${have[$sum]:-0} + 1))
done
for ((i = 0; i < messages; i++)); do
  sum=$(sha1sum <"$T/stored/$i.msg" | cut -c1-40)
  n=${have[$sum]:-0}
  [ "$n" = 0 ] && lost=$((lost + 1))
  [ "$n" -gt 1 ] && doubled=$((doubled + n - 1))
done
drops=$(grep -c "taken already" "$T/two.log")
echo "messages $messages, runner kills $kills, sent again and dropped at PO2 $drops, lost $lost, doubled $doubled"
[ $lost = 0 ] && [ $doubled = 0 ] || fail "lost $lost, doubled $doubled"
echo "ok: random kills of the link runner lose and double nothing"
