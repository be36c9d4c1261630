#!/usr/bin/env bash
# The link's benchmark: MESSAGES messages (default 1,000) from ANN at PO1 to PO2:BOB through
# the aiosmtpd link (sent through PO1's Dispatcher, carried by its link runner, piped into
# talvo-postoffice receive at PO2), timed until the last is in BOB's spool; beside it, in the
# same run, the same messages delivered locally to CAROL at PO1 through the same Dispatcher.
# Each at several message sizes; prints the times and the ratio link / local.
#
#   link_bench.sh TRANSPORT_BIN_DIR DISPATCHER_CLIENT [MESSAGES] [SIZES...]
set -uo pipefail
bin=${1:?transport bin dir}
client=${2:?dispatcher client}
messages=${3:-1000}
shift 3 2>/dev/null || shift $#
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 32000)
source "$(dirname "$0")/link_e2e_lib.sh"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
printf "%-8s %8s  %12s %10s  %12s %10s  %s\n" SIZE MESSAGES "LOCAL s" "ms/msg" "LINK s" "ms/msg" "LINK/LOCAL"
for size in "${sizes[@]}"; do
  make_streams "$T/local-$size" "$messages" CAROL "$size"
  make_streams "$T/link-$size" "$messages" "PO2:BOB" "$size"
  start=$(now)
  for ((i = 0; i < messages; i++)); do
    ask 11 12 send CAROL "$T/local-$size/$i.msg"
    [[ "$reply" == "result 0"* ]] || fail "local send $i: $reply"
  done
  local_s=$(since "$start")
  before=$(spooled po2 BOB)
  start=$(now)
  for ((i = 0; i < messages; i++)); do
    ask 11 12 send PO2 "$T/link-$size/$i.msg"
    [[ "$reply" == "result 0"* ]] || fail "link send $i: $reply"
  done
  arrived() { [ "$(ls "$T/po2/spool/BOB" | grep -c '\.msg$')" -ge $((before + messages)) ]; }
  # Polled at a tenth of a second: the link's time is exact to that.
  wait_for 600 arrived || fail "the link did not carry them all"
  link_s=$(since "$start")
  awk -v size="$size" -v n="$messages" -v l="$local_s" -v k="$link_s" \
    'BEGIN { printf "%-8s %8d  %12.2f %10.2f  %12.2f %10.2f  %.1f\n", size, n, l, l * 1000 / n, k, k * 1000 / n, k / l }'
  rm -f "$T/po1/spool/CAROL"/*.msg "$T/po2/spool/BOB"/*.msg
done
