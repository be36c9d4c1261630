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
