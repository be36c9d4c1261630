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

# The screen checks of tmux_client.sh, for the window of one user.
screen_of() { tmux_ capture-pane -p -t "$1" 2>/dev/null; }
shows_on() { screen_of "$1" | grep -qF -- "$2"; }
wait_on() {
  for _ in $(seq 200); do shows_on "$1" "$2" && return 0; sleep 0.1; done
  fail "${3:-the screen of $1 never showed: $2}"
  screen_of "$1" | sed 's/^/  | /'
  return 1
}
gone_on() {
  for _ in $(seq 200); do shows_on "$1" "$2" || return 0; sleep 0.1; done
  fail "${3:-the screen of $1 still shows: $2}"
  screen_of "$1" | sed 's/^/  | /'
  return 1
}
keys_on() { local who=$1; shift; tmux_ send-keys -t "$who" "$@"; sleep 0.15; }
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
environment_of() {
  local home="$work/$1"
  echo "TALVO_DESKTOP=$home/desktop TALVO_WININI=$home/WIN.INI XDG_DATA_HOME=$home/data" \
       "XDG_CONFIG_HOME=$home/config TALVO_SOUND=none"
}
# Starts USER's client in the tmux session of that name (TERM=tmux-256color: it has a title),
# with the environment given besides; its pid goes to $work/USER/client.pid.
start_client() {
  local who=$1 home="$work/$1"
  shift
  tmux_ kill-session -t "$who" 2>/dev/null
  rm -f "$home/client.pid"
  tmux_ new-session -d -x 100 -y 25 -s "$who" \
    "cd '$home/C'; echo \$\$ > '$home/client.pid'; exec env $(environment_of "$who") $* TERM=tmux-256color timeout --foreground 150 '$client'"
  for _ in $(seq 200); do [[ -s "$home/client.pid" ]] && break; sleep 0.1; done
  tmux_ set-hook -g alert-bell "run-shell 'echo #{session_name} >> $work/bells.#{session_name}'"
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
# talvo-dde on USER's desktop.
dde_of() { local who=$1; shift; env $(environment_of "$who") timeout 30 "$dde_tool" "$@"; }

