# Sourced by the end-to-end tests of mail between users: each user runs the client in a tmux
# session named after the user, on a desktop of their own with its own Dispatcher; all share
# one post office ($work/po) and one mailbox folder (M:\MAIL, $work/M/MAIL). The variables
# client, dispatcher, postoffice and dde_tool name the programs.
#   . tests/two_clients.sh NAME      (NAME makes the tmux socket's name)
# Every wait gives up after twenty seconds.
. "$(dirname "${BASH_SOURCE[0]}")/tmux_client.sh" "$1"
declare -A dispatcher_of=()  # each user's Dispatcher
cleanup_all() {
  tmux_ kill-server 2>/dev/null
  for pid in "${dispatcher_of[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup_all EXIT

title_of() { tmux_ display -p -t "$1" '#{pane_title}'; }
bells_of() { [[ -f "$work/bells.$1" ]] && wc -l <"$work/bells.$1" || echo 0; }

"$postoffice" create "$work/po" --name LOCAL >/dev/null || { echo "FAIL: no post office"; exit 1; }
for user in ANN BOB; do "$postoffice" --dir "$work/po" user add $user --no-password >/dev/null; done
mkdir -p "$work/M/MAIL"

# A user's desktop: its folder, WIN.INI, MAIL.INI (with the extra lines given), logins file and
# Dispatcher. C: is the user's own, M: the shared mailboxes.
desktop() {
  local who=$1 extra=$2 home="$work/$1"
  mkdir -p "$home/desktop" "$home/C/USER" && chmod 700 "$home/desktop"
  printf '[drives]\nC=%s/C\nM=%s/M\n[Corvel Talvo]\nTALVODATA=C:\\USER\nTALVOUSER=%s\n' "$home" "$work" "$who" \
    >"$home/WIN.INI"
  printf 'MAILBOXPATH=M:\\MAIL\r\nYOURS=C:\\USER\\MY.NMY\r\n%s' "$extra" >"$home/C/USER/MAIL.INI"
  printf '[YOUR]\r\n%s\r\n' "$who" >"$home/C/USER/MY.NMY"
  start_dispatcher "$who"
}
# Starts USER's Dispatcher, with the environment given (a fault to inject) besides.
start_dispatcher() {
  local who=$1 home="$work/$1"
  shift
  env TALVO_DESKTOP="$home/desktop" "$@" timeout 170 "$dispatcher" --post-office "$work/po" \
    --network-login "$who" --poll-interval 200 >>"$home/dispatcher.log" 2>&1 &
  dispatcher_of[$who]=$!
}
# Whether the process runs (a zombie its parent has not yet reaped has ended).
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
}
# Waits until the process of the pid file has ended.
wait_ended() {
  for _ in $(seq 200); do alive "$(cat "$1")" || return 0; sleep 0.1; done
  fail "${2:-the process of $1 did not end}"
  ps -o pid,stat,args -p "$(cat "$1")" | sed 's/^/  | /'
  tmux_ ls | sed 's/^/  | /'
  return 1
}

