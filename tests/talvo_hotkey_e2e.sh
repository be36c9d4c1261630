#!/usr/bin/env bash
# The hot key with the real programs. A client without its hot-key library does not start. A
# user with no hot key records Ctrl+Alt+T in the client under tmux (Options, Set Hotkeys...,
# Choose, the keys, Finish, Ok), MAIL.INI keeps it, and after a restart the hot key pressed in
# the testbed in another tmux window, and in an X window under Xvfb (when Xvfb, xdotool and the
# X key source are there), starts a new message in the client.
#   talvo_hotkey_e2e.sh CLIENT DISPATCHER POSTOFFICE_TOOL TESTBED [X_KEY_LOGGER]
set -u
client=$1
dispatcher=$2
postoffice=$3
testbed=$4
x_logger=${5:-}
. "$(dirname "$0")/tmux_client.sh" hotkey

mkdir -p "$work/desktop" "$work/C/USER" "$work/C/MAIL" && chmod 700 "$work/desktop"
"$postoffice" create "$work/po" --name LOCAL >/dev/null || { echo "FAIL: no post office"; exit 1; }
"$postoffice" --dir "$work/po" user add ANN --no-password >/dev/null
env "${environment[@]}" timeout 150 "$dispatcher" --post-office "$work/po" --network-login NOBODY \
  >"$work/dispatcher.log" 2>&1 &
dispatcher_pid=$!
printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\USER\nTALVOUSER=ANN\n' "$work" >"$work/WIN.INI"
printf 'MAILBOXPATH=C:\\MAIL\r\nYOURS=C:\\USER\\MY.NMY\r\n' >"$work/C/USER/MAIL.INI"
printf '[YOUR]\r\nANN\r\n' >"$work/C/USER/MY.NMY"

# The client in the tmux window "app", with the environment given (DISPLAY for X).
start() {
  fresh_server
  tmux_ new-session -d -x 100 -y 25 -s app \
    "cd '$work/C'; env ${environment[*]} $* TERM=screen timeout --foreground 90 '$client' 2>'$work/client.err'; echo PROGRAM-ENDED; sleep 60"
  wait_for "Corvel Talvo - ANN" "ANN was not logged in" || { cat "$work/client.err"; exit 1; }
}
quit() {
  keys M-Space
  keys c
  wait_for "PROGRAM-ENDED" "Close did not end the program"
}
# Word N of the hot-key library's state on the desktop (the slots are words 0 to 3, the key
# count word 4, the X key source's grabbed key word 11).
area_word() { od -An -tu2 -j $((16 + 2 * $1)) -N2 "$work/desktop/area-KEYWATCH" 2>/dev/null | tr -d ' '; }
wait_word() {
  for _ in $(seq 200); do [[ "$(area_word "$1")" == "$2" ]] && return 0; sleep 0.1; done
  fail "word $1 of the hot-key state is $(area_word "$1"), not $2"
  return 1
}

# 0. Without a loadable KEYWATCH.EXE beside it the client does not start: a missing file says so
# in a box, one that is no library on standard error only; the exit status is 0 either way.
mkdir "$work/bare" && cp "$client" "$work/bare/talvo"
printf 'wait box\nexpect box "Unable to load KEYWATCH.EXE"\nanswer ok\n' >"$work/missing.txt"
(cd "$work/C" && env "${environment[@]}" timeout 30 "$work/bare/talvo" --script "$work/missing.txt" 2>"$work/missing.err")
status=$?
[[ $status == 0 ]] || fail "with no KEYWATCH.EXE the client ended with $status: $(cat "$work/missing.err")"
echo "not a library" >"$work/bare/KEYWATCH.EXE" && chmod 755 "$work/bare/KEYWATCH.EXE"
(cd "$work/C" && env "${environment[@]}" timeout 30 "$work/bare/talvo" --headless 2>"$work/broken.err")
status=$?
[[ $status == 0 ]] || fail "with a KEYWATCH.EXE that is no library the client ended with $status"
grep -q "KEYWATCH.EXE" "$work/broken.err" || fail "no reason on standard error: $(cat "$work/broken.err")"

# 1. Recording and storing the hot key.
start
keys M-o
keys h
wait_for "None defined." "the dialog did not say there is no hot key" || exit 1
keys Enter      # Choose
keys C-M-t
keys Enter      # Finish
wait_for "Ctrl-Alt-T" "the recorded hot key is not shown"
keys Enter      # Ok
wait_gone "Set Hotkeys"
grep -q $'^TRANSMIT=Ctrl-Alt-T\r$' "$work/C/USER/MAIL.INI" ||
  fail "MAIL.INI has no TRANSMIT=Ctrl-Alt-T: $(tr '\r\n' '  ' <"$work/C/USER/MAIL.INI")"
quit

# 2. After a restart the hot key comes from MAIL.INI.
display=
if [[ -n "$x_logger" ]] && command -v Xvfb >/dev/null && command -v xdotool >/dev/null &&
   [[ -x "$(dirname "$client")/talvo-keywatch" ]]; then
  Xvfb -displayfd 1 -nolisten tcp -noreset >"$work/xvfb.number" 2>/dev/null &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null; cleanup' EXIT
  for _ in $(seq 200); do [[ -s "$work/xvfb.number" ]] && break; sleep 0.1; done
  display=":$(head -1 "$work/xvfb.number")"
fi
if [[ -n "$display" ]]; then start DISPLAY="$display"; else start; fi
for word in "0 17" "1 18" "2 84" "3 0" "4 2"; do wait_word $word; done

# The testbed in another tmux window, another task of the desktop: Ctrl+Alt+T there would open
# its test dialog; the hot key takes the T away from it instead.
tmux_ new-window -d -n other "env TALVO_DESKTOP='$work/desktop' TERM=screen timeout 60 '$testbed'"
other_shows() { tmux_ capture-pane -p -t other 2>/dev/null | grep -qF -- "$1"; }
for _ in $(seq 200); do other_shows "No name yet." && break; sleep 0.1; done
other_shows "No name yet." || fail "the testbed did not start"
tmux_ send-keys -t other C-M-t
tmux_ send-keys -t other M-f    # the File menu shows once the keys before it are handled
for _ in $(seq 200); do other_shows "Exit" && break; sleep 0.1; done
other_shows "Exit" || fail "the testbed's File menu did not open"
other_shows "Test Dialog" && fail "Ctrl+Alt+T reached the testbed: the hot key did not take it"
tmux_ send-keys -t other Escape
# The hot key gave the client Create!: a new message starts with its envelope. Cancel gives it
# up, so the next press starts another.
wait_for "Outgoing Mail Envelope" "the hot key in the testbed did not start a message" && keys Escape
wait_gone "Outgoing Mail Envelope"

# An X window logs the keys it gets; the client's X key source takes Ctrl+Alt+T from it.
if [[ -n "$display" ]]; then
  DISPLAY="$display" "$x_logger" >"$work/x.keys" &
  logger_pid=$!
  for _ in $(seq 200); do grep -q ready "$work/x.keys" && break; sleep 0.1; done
  # The X key source holds the final key grabbed once it has read the hot key.
  for _ in $(seq 200); do [[ "$(area_word 11)" =~ ^[1-9][0-9]*$ ]] && break; sleep 0.1; done
  grabbed=$(area_word 11)
  if [[ "$grabbed" == 0 || "$grabbed" == 65535 ]]; then
    fail "the X key source holds no grab of the hot key ($grabbed)"
  else
    DISPLAY="$display" xdotool keydown ctrl keydown alt key t keyup alt keyup ctrl key x
    for _ in $(seq 200); do grep -qx x "$work/x.keys" && break; sleep 0.1; done
    [[ "$(tr '\n' ' ' <"$work/x.keys")" == "ready Control_L Alt_L x " ]] ||
      fail "the X window got $(tr '\n' ' ' <"$work/x.keys")instead of Control_L Alt_L x"
    wait_for "Outgoing Mail Envelope" "the hot key in the X window did not start a message" && keys Escape
    wait_gone "Outgoing Mail Envelope"
  fi
  kill "$logger_pid" 2>/dev/null
fi
quit

finish "the hot key recorded, stored and pressed elsewhere"
