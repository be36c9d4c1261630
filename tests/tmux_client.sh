# Sourced by the end-to-end tests that drive the client in tmux beside a Dispatcher of their
# own: a tmux server on a socket of the test's own, a work folder, the Dispatcher's pid, and
# the checks on the screen. Every wait gives up after twenty seconds, for a busy machine.
#   . tests/tmux_client.sh NAME      (NAME makes the socket's name)
unset TMUX
export LC_ALL=C.UTF-8
socket="talvo-$1-$$"
work=$(mktemp -d)
dispatcher_pid=
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
# Ends the tmux server and names a new one for the next start: a session started on a server
# that is still going away fails with "server exited unexpectedly".
first_socket=$socket
starts=0
fresh_server() {
  tmux_ kill-server 2>/dev/null
  starts=$((starts + 1))
  socket="$first_socket-$starts"
}
cleanup() {
  tmux_ kill-server 2>/dev/null
  [[ -n "$dispatcher_pid" ]] && kill "$dispatcher_pid" 2>/dev/null && wait "$dispatcher_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

screen() { tmux_ capture-pane -p -t app 2>/dev/null; }
show_screen() { screen | sed 's/^/  | /'; }
shows() { screen | grep -qF -- "$1"; }
wait_for() {
  for _ in $(seq 200); do shows "$1" && return 0; sleep 0.1; done
  fail "${2:-the screen never showed '$1'}"
  show_screen
  return 1
}
wait_gone() {
  for _ in $(seq 200); do shows "$1" || return 0; sleep 0.1; done
  fail "${2:-the screen still shows '$1'}"
  show_screen
  return 1
}
keys() { tmux_ send-keys -t app "$@"; sleep 0.15; }
type_text() { tmux_ send-keys -t app -l "$1"; sleep 0.15; }
# The column at which the text starts on the first row that holds it; -1 when none does.
column_of() { screen | awk -v t="$1" '{ i = index($0, t); if (i) { print i - 1; exit } } END { if (!i) print -1 }'; }

# The client's environment: its desktop, WIN.INI and data folders below $work.
environment=(TALVO_DESKTOP="$work/desktop" TALVO_WININI="$work/WIN.INI" XDG_DATA_HOME="$work/data"
             XDG_CONFIG_HOME="$work/config")
# The client's drive C: ($work/C) with its user folder and mailboxes, the WIN.INI that maps it,
# and a MAIL.INI that keeps the mailboxes in C:\MAIL and offers every one of them.
make_client_drive() {
  mkdir -p "$work/desktop" "$work/C/USER" "$work/C/MAIL" && chmod 700 "$work/desktop"
  printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\USER\n' "$work" >"$work/WIN.INI"
  printf 'MAILBOXPATH=C:\\MAIL\r\nPROTECTED=NO\r\n' >"$work/C/USER/MAIL.INI"
}
# Makes the post office $work/po with the USERs (no password) and starts its Dispatcher
# ($dispatcher, on the client's desktop) whose network login is LOGIN.
#   start_post_office LOGIN USER...
start_post_office() {
  local login=$1 user
  shift
  "$postoffice" create "$work/po" --name LOCAL >/dev/null || { echo "FAIL: no post office"; exit 1; }
  for user in "$@"; do
    "$postoffice" --dir "$work/po" user add "$user" --no-password >/dev/null || { echo "FAIL: no user $user"; exit 1; }
  done
  env "${environment[@]}" timeout 120 "$dispatcher" --post-office "$work/po" --network-login "$login" \
    >"$work/dispatcher.log" 2>&1 &
  dispatcher_pid=$!
}
# The end of a test: its verdict and exit status.
finish() {
  if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1: all checks passed"
}

# The same checks on the window of one of several clients, each in a tmux session named after
# its user.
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
type_on() { tmux_ send-keys -t "$1" -l "$2"; sleep 0.15; }

# Each user's client on a desktop of its own, $work/USER (desktop/, WIN.INI, C/), which the test
# prepares; $client names the program, $dde_tool talvo-dde.
environment_of() {
  local home="$work/$1"
  echo "TALVO_DESKTOP=$home/desktop TALVO_WININI=$home/WIN.INI XDG_DATA_HOME=$home/data" \
       "XDG_CONFIG_HOME=$home/config TALVO_SOUND=none"
}
# Starts USER's client in the tmux session of that name (TERM=tmux-256color: it has a title),
# with the environment given besides; its pid goes to $work/USER/client.pid, and each bell it
# rings is a line of $work/bells.USER.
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
# talvo-dde on USER's desktop.
dde_of() { local who=$1; shift; env $(environment_of "$who") timeout 30 "$dde_tool" "$@"; }
