#!/usr/bin/env bash
# SENDSTR through real processes: ANN's client in a terminal (see two_clients.sh), logged in as
# ANN and CAROL, takes execute strings from talvo-dde and delivers through its Dispatcher; what
# it sent waits in BOB's spool, where the post-office tool lists it in order with its sender.
#   talvo_dde_sendstr_e2e.sh CLIENT DISPATCHER POSTOFFICE_TOOL TALVO_DDE ADMIN_TOOL
set -u
client=$(realpath "$1")
dispatcher=$(realpath "$2")
postoffice=$(realpath "$3")
dde_tool=$(realpath "$4")
admin=$(realpath "$5")
. "$(dirname "$0")/two_clients.sh" dde-sendstr
"$postoffice" --dir "$work/po" user add CAROL --no-password >/dev/null

# BOB's waiting mail as "SENDER SUBJECT" lines, oldest first.
spooled() { "$postoffice" --dir "$work/po" spool list BOB --json | grep -o '"from":"[^"]*","to":"[^"]*","subject":"[^"]*"' |
              sed 's/"from":"\([^"]*\)","to":"[^"]*","subject":"\([^"]*\)"/\1 \2/'; }
# expect WHAT EXIT -- ARGS: runs talvo-dde and checks its exit.
expect() {
  local what=$1 want=$2 out rc
  shift 3
  out=$(dde_of ANN --json --timeout 20 "$@")
  rc=$?
  [[ $rc == "$want" ]] || fail "$what: exit $rc, not $want ($out)"
}

desktop ANN ""
printf '[YOUR]\r\nANN\r\nCAROL\r\n' >"$work/ANN/C/USER/MY.NMY"
start_client ANN
wait_on ANN "Corvel Talvo - ANN" "ANN's client did not log in" || exit 1

# Two SENDSTR in one string: two messages, in order, from the first login (no FROM).
expect "two SENDSTR" 0 -- execute '[SENDSTR("TO:BOB#SUBJECT:One#MESSAGE:1")][SENDSTR("TO:bob#SUBJECT:Two")]'
[[ $(spooled) == $'ANN One\nANN Two' ]] || fail "two SENDSTR left: $(spooled)"

# FROM names the sender among the logins; one not logged in sends nothing.
expect "FROM:CAROL" 0 -- execute '[SENDSTR("FROM:CAROL#TO:BOB#SUBJECT:Carol")]'
# The box shows before the answer, which waits for it.
dde_of ANN --json --timeout 20 execute '[SENDSTR("FROM:NOBODY#TO:BOB#SUBJECT:Forged")]' >"$work/forged.out" &
forged=$!
wait_on ANN "User in FROM field is not Logged in." && keys_on ANN Enter
gone_on ANN "User in FROM field is not Logged in."
wait "$forged"
rc=$?
[[ $rc == 7 ]] || fail "FROM:NOBODY: exit $rc, not 7 ($(cat "$work/forged.out"))"

# A trailing blank: the SENDSTR is delivered, then the string is refused and the box shows.
expect "SENDSTR and a blank" 3 -- execute '[SENDSTR("TO:BOB#SUBJECT:Blank")] '
wait_on ANN "Illegal DDE Execute Syntax" && keys_on ANN Enter
gone_on ANN "Illegal DDE Execute Syntax"
[[ $(spooled) == $'ANN One\nANN Two\nCAROL Carol\nANN Blank' ]] || fail "after FROM and the blank: $(spooled)"

# A missing attachment asks; a second conversation meanwhile waits for the answer, and both
# messages go whole, each answer naming its own block.
dde_of ANN --json --timeout 30 execute '[SENDSTR("TO:BOB#SUBJECT:Missing#ATTACHMENTS:C:\NOFILE.TXT")]' \
  >"$work/missing.out" &
missing=$!
wait_on ANN "Can't find attachment, continue ?" || exit 1
tasks=$(compgen -G "$work/ANN/desktop/task-*" | wc -l)
dde_of ANN --json --timeout 30 execute '[SENDSTR("TO:BOB#SUBJECT:Meanwhile")]' >"$work/meanwhile.out" &
meanwhile=$!
# The second tool has joined the desktop (one more task socket) before the question is
# answered, so its conversation meets the open box.
joined() { (($(compgen -G "$work/ANN/desktop/task-*" | wc -l) > tasks)); }
for _ in $(seq 200); do joined && break; sleep 0.1; done
joined || fail "the second talvo-dde never joined the desktop"
keys_on ANN y
wait "$missing"
rc=$?
[[ $rc == 0 ]] || fail "the SENDSTR that asked: exit $rc ($(cat "$work/missing.out"))"
wait "$meanwhile"
rc=$?
[[ $rc == 0 ]] || fail "the SENDSTR during the question: exit $rc ($(cat "$work/meanwhile.out"))"
[[ $(spooled | tail -2) == $'ANN Missing\nANN Meanwhile' ]] || fail "after the question: $(spooled)"

# ENCRYPT keeps the password's case, and the key is made of it in upper case: the message
# opens with the password typed in either case, and with no other.
expect "ENCRYPT" 0 -- execute '[SENDSTR("TO:BOB#SUBJECT:Sealed#MESSAGE:For your eyes#ENCRYPT:secret")]'
sealed=$("$postoffice" --dir "$work/po" spool list BOB --json |
         grep -o '"id":"[^"]*","size":[0-9]*,"from":"ANN","to":"BOB","subject":"Sealed"' | cut -d'"' -f4)
[[ -n "$sealed" ]] || fail "the ENCRYPT message is not waiting for BOB"
for password in secret SECRET; do
  "$admin" message dump "$work/po/spool/BOB/$sealed" --password "$password" | grep -q "body: For your eyes" ||
    fail "the ENCRYPT message does not open with $password"
done
"$admin" message dump "$work/po/spool/BOB/$sealed" --password secrets | grep -q "For your eyes" &&
  fail "the ENCRYPT message opens with another password"

finish "SENDSTR through real processes"
