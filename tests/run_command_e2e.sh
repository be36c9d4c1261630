#!/usr/bin/env bash
# The README's run command on a fresh machine, as a new user: with an empty home, the start
# script (what scripts/run.sh runs once the programs are built) prepares a post office and the
# client's settings; the client starts the Dispatcher, logs the user in and shows the user's
# own, empty mailbox without a key pressed. A second run reuses what the first made.
#   run_command_e2e.sh SOURCE_DIR BUILD_DIR
set -u
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_RUNTIME_DIR TALVO_WININI TALVO_POSTOFFICE TALVO_DESKTOP
source_dir=$1
build_dir=$(cd "$2" && pwd)
. "$source_dir/tests/tmux_client.sh" run
# The Dispatcher the client started is the process whose environment holds this test's home.
dispatcher_pid() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == */talvo-dispatcher ]] || continue
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "HOME=$work/home" && echo "$pid"
  done
}
cleanup() {
  tmux_ kill-server 2>/dev/null
  for pid in $(dispatcher_pid); do kill "$pid"; done
  rm -rf "$work"
}

# The desktop of its own stands for the new user's session: nothing else on this machine joins it.
mkdir -p "$work/home" "$work/desktop" && chmod 700 "$work/desktop"
user=$(id -un | tr 'a-z' 'A-Z' | cut -c1-23)
run() {
  fresh_server
  tmux_ new-session -d -x 100 -y 25 -s app \
    "cd '$source_dir'; env HOME='$work/home' TALVO_DESKTOP='$work/desktop' TALVO_BUILD_DIR='$build_dir' TERM=screen timeout --foreground 60 scripts/start-local.sh; echo PROGRAM-ENDED; sleep 60"
  wait_for "Corvel Talvo - $user" "the user's own mailbox is not shown" || return 1
  [[ -n "$(dispatcher_pid)" ]] || fail "no Dispatcher runs"
  screen | grep -q "SORRY" && fail "a box showed"
  keys M-Space
  keys c
  wait_for "PROGRAM-ENDED" "Close did not end the program"
}

run || exit 1
win_ini=$work/home/.config/talvo/WIN.INI
before=$(cat "$win_ini" "$work/home/.local/share/talvo/C/TALVO/MAIL.INI" | md5sum)
run
after=$(cat "$win_ini" "$work/home/.local/share/talvo/C/TALVO/MAIL.INI" | md5sum)
[[ "$before" == "$after" ]] || fail "the second run changed the settings"
[[ $(dispatcher_pid | wc -l) == 1 ]] || fail "the second run left $(dispatcher_pid | wc -l) Dispatchers"

finish "the run command: all checks passed"
