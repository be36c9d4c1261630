# Sourced by the link's test and benchmark scripts: a temporary folder T removed at the end with
# the processes they started (pids), a failure that shows the logs of T, and a wait for a state.
#   before_cleanup   a function the script may define: run first at the end
#   more_logs        a function the script may define: run by fail after the logs
T=$(mktemp -d "/tmp/talvo-link-${1:-test}-XXXXXX")
pids=()
cleanup() {
  exec 2>/dev/null  # no job notices for the processes it ends
  declare -F before_cleanup >/dev/null && before_cleanup
  # A program started through a shell function runs as a child of the background subshell.
  for pid in "${pids[@]}"; do pkill -9 -P "$pid" 2>/dev/null; kill -9 "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  declare -F more_logs >/dev/null && more_logs
  for log in "$T"/*.log; do [ -f "$log" ] && { echo "--- $log"; tail -20 "$log"; }; done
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
# Writes streams as the post office that takes them from a link stores them: the same bytes but
# a B record $1 (the route back to the sender) before the M record. The scripts' streams have no
# B record of their own.  returned BACK SENT STORED [SENT STORED...]
returned() {
  /usr/bin/python3 - "$@" <<'PY'
import struct, sys
back = sys.argv[1].encode() + b"\0"
for sent, stored in zip(sys.argv[2::2], sys.argv[3::2]):
    data = open(sent, "rb").read()
    at = 0
    while at < len(data) and data[at:at + 1] != b"M":
        at += 6 + struct.unpack("<I", data[at + 2:at + 6])[0]
    open(stored, "wb").write(data[:at] + b"B\0" + struct.pack("<I", len(back)) + back + data[at:])
PY
}
