#!/usr/bin/env bash
# talvo-dde against a real client in the terminal (under tmux) on a private desktop: the
# conversation's answers and exit codes, the boxes on the client's screen, an execute that
# waits while a box shows, and a client killed in the middle of a conversation.
#   talvo_dde_e2e.sh PATH_TO_CLIENT PATH_TO_TALVO_DDE
# Every wait gives up after twenty seconds and every conversation carries a timeout, so a
# fault fails the test instead of hanging it.
set -u
client=$(realpath "$1")
dde_tool=$(realpath "$2")
. "$(dirname "$0")/tmux_client.sh" dde

mkdir -p "$work/desktop" "$work/C/USER" && chmod 700 "$work/desktop"
printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\USER\n' "$work" >"$work/WIN.INI"
printf 'MAILBOXPATH=C:\\MAIL\r\n' >"$work/C/USER/MAIL.INI"
dde() { env "${environment[@]}" timeout 30 "$dde_tool" "$@"; }

# expect WHAT EXIT OUTPUT_PATTERN -- ARGS: runs talvo-dde --json and checks both.
expect() {
  local what=$1 want=$2 pattern=$3
  shift 4
  local out rc
  out=$(dde --json "$@")
  rc=$?
  [[ $rc == "$want" ]] || fail "$what: exit $rc, not $want ($out)"
  [[ $out == *"$pattern"* ]] || fail "$what: '$out' lacks '$pattern'"
}

# Before any client: nobody answers.
expect "no client yet" 2 '"server": null' -- --timeout 5 execute "[NOP]"

tmux_ new-session -d -x 80 -y 25 -s app \
  "cd '$work/C'; echo \$\$ > '$work/client.pid'; exec env ${environment[*]} TERM=screen '$client'"
wait_for "Corvel Talvo" || exit 1
client_pid=$(cat "$work/client.pid")

expect "[NOP]" 0 '"status": 32768, "exit": 0' -- --timeout 10 execute "[NOP]"
expect "empty string" 0 '"status": 32768' -- --timeout 10 execute ""
expect "lower-case service" 2 '"server": null' -- --timeout 5 --service cortalvo execute "[NOP]"
expect "empty topic" 2 '"server": null' -- --timeout 5 --topic "" execute "[NOP]"
expect "poke is unanswered" 4 '"exit": 4' -- --timeout 1 poke ITEM "$work/WIN.INI"
expect "request is unanswered" 4 '"exit": 4' -- --timeout 1 request ITEM
expect "a # in a value" 1 '"exit": 1' -- send --to x --subject "a#b" --message-file /dev/null
printf 'one\ntwo\n' >"$work/notes.txt"
expect "an attachment off the drives" 1 'no mapped drive' -- send --to x --attach /etc/hostname --message-file "$work/notes.txt"

# A megabyte of commands from the standard input is taken whole.
head -c 1048575 /dev/zero | tr '\0' 'x' | sed 's/x\{5\}/[NOP]/g' >"$work/long.txt"
out=$(dde --json --timeout 20 execute - <"$work/long.txt")
rc=$?
[[ $rc == 0 && $out == *'"status": 32768'* ]] || fail "a megabyte of [NOP]: exit $rc ($out)"

# A trailing blank: the commands run, the string is refused, and the box follows the answer.
expect "[NOP] with a blank" 3 '"status": 0, "exit": 3' -- --timeout 10 execute "[NOP] "
wait_for "Illegal DDE Execute Syntax" && tmux_ send-keys -t app Enter
wait_gone "Illegal DDE Execute Syntax"

# An unknown name is shown with the name, the answer waits for the box, and the string is
# still accepted.
dde --json --timeout 20 execute '[ SENDSTR("TO:x")]' >"$work/name.out" &
name_cli=$!
wait_for "Illegal name syntax" && tmux_ send-keys -t app Enter
wait "$name_cli"
rc=$?
[[ $rc == 0 ]] || fail "[ SENDSTR(...)]: exit $rc ($(cat "$work/name.out"))"

# Nobody is logged in: SENDSTR shows -12001 and sends nothing (exit 7). A second client's
# execute arriving while that box shows waits for it and gets its own answer.
dde --json --timeout 20 send --to jones --subject "Build 42" --message-file "$work/notes.txt" >"$work/send.out" &
send_cli=$!
wait_for "No one is logged in, cannot send a message."
dde --json --timeout 20 execute "[NOP]" >"$work/nop.out" &
nop_cli=$!
sleep 0.5  # the second execute reaches the client while the box shows (no state to wait on)
tmux_ send-keys -t app Enter
wait "$send_cli"
rc=$?
[[ $rc == 7 ]] || fail "send with nobody logged in: exit $rc ($(cat "$work/send.out"))"
grep -qF '"status": 32769' "$work/send.out" || fail "send: status $(cat "$work/send.out")"
wait "$nop_cli"
rc=$?
[[ $rc == 0 ]] || fail "[NOP] during the box: exit $rc ($(cat "$work/nop.out"))"
wait_gone "No one is logged in"

# The client killed while a conversation waits for its answer: the tool ends at once.
dde --json --timeout 30 execute '[SENDSTR("TO:x")]' >"$work/killed.out" &
killed_cli=$!
wait_for "No one is logged in, cannot send a message."
kill -KILL "$client_pid"
started=$(date +%s)
wait "$killed_cli"
rc=$?
[[ $rc == 6 ]] || fail "client killed: exit $rc, not 6 ($(cat "$work/killed.out"))"
(($(date +%s) - started <= 3)) || fail "client killed: the tool took more than 3 seconds to end"
expect "client gone" 2 '"server": null' -- --timeout 5 execute "[NOP]"

# A desktop directory that is not private is refused: exit 5.
mkdir -m 755 "$work/open-desktop"
out=$(env TALVO_DESKTOP="$work/open-desktop" timeout 30 "$dde_tool" --json execute "[NOP]")
rc=$?
[[ $rc == 5 ]] || fail "open desktop: exit $rc, not 5 ($out)"

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "talvo-dde end to end: all passed"
