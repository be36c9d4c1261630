#!/usr/bin/env bash
# Mail between two post offices through SMTP, seen from the real clients. ANN at PO1 and BOB at
# PO2 each run the client in a terminal of their own (tmux) on a desktop of their own, each
# post office with its Dispatcher, mailbox folder and link runner; the post offices are linked
# through two aiosmtpd servers that pipe into talvo-postoffice receive. ANN's client sends to
# PO2:BOB (through talvo-dde); BOB's client shows the alert, its mailbox holds the stream ANN's
# client wrote, byte for byte but for its return address (the B record, now PO1:ANN), and View
# shows the text; BOB presses Reply there, the recipients field holds PO1:ANN, and the reply
# reaches ANN's client the same way.
#   talvo_link_e2e.sh CLIENT DISPATCHER POSTOFFICE_TOOL TALVO_DDE TALVO_LINK SMTP_SERVER
# Each program runs under a timeout and every wait gives up after twenty seconds.
set -u
client=$(realpath "$1")
dispatcher=$(realpath "$2")
postoffice=$(realpath "$3")
dde_tool=$(realpath "$4")
link_runner=$(realpath "$5")
smtp_server=$(realpath "$6")
python=/usr/bin/python3
if ! "$python" -c 'import aiosmtpd' 2>/dev/null; then
  echo "SKIP: python3-aiosmtpd is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
. "$(dirname "$0")/tmux_client.sh" link
pids=()
cleanup_all() {
  tmux_ kill-server 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup_all EXIT

# The first message file that shows up in folder $1 (within twenty seconds).
first_file_in() {
  for _ in $(seq 200); do
    local found=$(ls "$1"/*.msg 2>/dev/null | head -1)
    [[ -n "$found" ]] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}

# Stream $2 is stream $1 but for its B record, which must hold $3; the difference, if any.
same_but_return() {
  /usr/bin/python3 - "$@" <<'PY'
import struct, sys
def records(path):
    data, at, out = open(path, "rb").read(), 0, []
    while at + 6 <= len(data):
        end = at + 6 + struct.unpack("<I", data[at + 2:at + 6])[0]
        out.append(data[at:end])
        at = end
    return out
sent, stored, back = records(sys.argv[1]), records(sys.argv[2]), sys.argv[3].encode() + b"\0"
if not any(r[:1] == b"B" for r in sent):
    print("the stream sent has no B record")
    sys.exit(1)
want = [r if r[:1] != b"B" else b"B\0" + struct.pack("<I", len(back)) + back for r in sent]
if want != stored:
    print("sent %s, stored %s" % ([r[:1] for r in sent], [r[:1] + r[6:40] for r in stored]))
    sys.exit(1)
PY
}

# Two post offices, each with its site: users, the route and link to the other, its SMTP server.
for po in PO1 PO2; do
  "$postoffice" create "$work/$po" --name $po >/dev/null || { echo "FAIL: no post office $po"; exit 1; }
  mkdir -p "$work/site-$po/M/MAIL"
done
"$postoffice" --dir "$work/PO1" user add ANN --no-password >/dev/null
"$postoffice" --dir "$work/PO2" user add BOB --no-password >/dev/null
"$postoffice" --dir "$work/PO1" route set PO2 PO2 >/dev/null
"$postoffice" --dir "$work/PO2" route set PO1 PO1 >/dev/null
for po in PO1 PO2; do
  env timeout 170 "$python" "$smtp_server" 0 "$work/$po.port" "$postoffice" receive --post-office "$work/$po" \
    >"$work/smtp-$po.log" 2>&1 &
  pids+=($!)
done
for _ in $(seq 200); do [[ -s "$work/PO1.port" && -s "$work/PO2.port" ]] && break; sleep 0.1; done
"$postoffice" --dir "$work/PO1" link set PO2 --to talvo@po2.test --relay "127.0.0.1:$(cat "$work/PO2.port")" \
  --starttls none >/dev/null || fail "link set at PO1"
"$postoffice" --dir "$work/PO1" link key PO2 >"$work/shared.key"
"$postoffice" --dir "$work/PO2" link set PO1 --to talvo@po1.test --relay "127.0.0.1:$(cat "$work/PO1.port")" \
  --starttls none --key-file "$work/shared.key" >/dev/null || fail "link set at PO2"
start_runner() {
  env timeout 170 "$link_runner" --post-office "$work/$1" --poll-interval 100 >"$work/link-$1.log" 2>&1 &
  pids+=($!)
}

# A user's desktop at a post office: WIN.INI, MAIL.INI, logins file and the Dispatcher.
desktop() {
  local who=$1 po=$2 home="$work/$1"
  mkdir -p "$home/desktop" "$home/C/USER" && chmod 700 "$home/desktop"
  printf '[drives]\nC=%s/C\nM=%s/M\n[Corvel Talvo]\nTALVODATA=C:\\USER\nTALVOUSER=%s\n' "$home" "$work/site-$po" "$who" \
    >"$home/WIN.INI"
  printf 'MAILBOXPATH=M:\\MAIL\r\nYOURS=C:\\USER\\MY.NMY\r\nINCOMING_ACTION=BEEP,POPUP\r\n' >"$home/C/USER/MAIL.INI"
  printf '[YOUR]\r\n%s\r\n' "$who" >"$home/C/USER/MY.NMY"
  env TALVO_DESKTOP="$home/desktop" timeout 170 "$dispatcher" --post-office "$work/$po" --network-login "$who" \
    --poll-interval 200 >"$home/dispatcher.log" 2>&1 &
  pids+=($!)
}
desktop ANN PO1
desktop BOB PO2
start_client ANN
start_client BOB
wait_on ANN "Corvel Talvo - ANN" "ANN's client did not log in" || exit 1
wait_on BOB "Corvel Talvo - BOB" "BOB's client did not log in" || exit 1

# 1. ANN to PO2:BOB. The stream waits in PO1's queue for PO2 until the runner starts; then
# BOB's client shows the alert and its mailbox holds that stream, byte for byte.
printf 'Lunch at noon?\nThe other site.\n' >"$work/ANN/C/note.txt"
out=$(dde_of ANN --json send --to "PO2:BOB" --subject "Across the link" --message-file "$work/ANN/C/note.txt")
rc=$?
[[ $rc == 0 ]] || fail "talvo-dde send: exit $rc ($out)"
queued=$(first_file_in "$work/PO1/queue/PO2") || { fail "nothing waits in PO1's queue for PO2"; finish link; }
cp "$queued" "$work/sent.msg"
"$postoffice" --dir "$work/PO1" queue list | grep -q "PO2 .*to be sent" || fail "queue list: $("$postoffice" --dir "$work/PO1" queue list)"
start_runner PO1
start_runner PO2
wait_on BOB "Incoming Mail" "BOB's client showed no alert for the message from PO1" || exit 1
for text in "From:     ANN" "Subject:  Across the link"; do
  shows_on BOB "$text" || fail "BOB's screen lacks '$text'"
done
diff=$(same_but_return "$work/sent.msg" "$work/site-PO2/M/MAIL/BOB0/AAAAAAAB" PO1:ANN) ||
  fail "BOB's message file is not the stream ANN's client sent with the return address PO1:ANN: $diff"
keys_on BOB Enter
wait_on BOB "View Mailbox Message" || exit 1
wait_on BOB "Lunch at noon?"

# 2. BOB replies from the viewer: the recipients field holds the way back, PO1:ANN, and the
# reply travels back the same way.
keys_on BOB M-r
wait_on BOB "Outgoing Mail Envelope" "Reply did not open BOB's envelope" || exit 1
wait_on BOB "Re: Across the link"
keys_on BOB Enter
wait_on BOB "Reply to Mail" || exit 1
type_on BOB "Yes, see you there."
keys_on BOB M-d
wait_on BOB "User name(s): PO1:ANN" "the reply's recipients are not PO1:ANN" || exit 1
keys_on BOB Enter
wait_on BOB "Message sent successfully" "BOB's reply was not sent" || exit 1
keys_on BOB Enter
gone_on BOB "Reply to Mail" || exit 1
wait_on ANN "Incoming Mail" "ANN's client showed no alert for the reply" || exit 1
shows_on ANN "Subject:  Re: Across the link" || fail "ANN's alert does not name the reply"
keys_on ANN Enter
wait_on ANN "View Mailbox Message" || exit 1
wait_on ANN "Yes, see you there."
for po in PO1 PO2; do
  [[ -z $(ls "$work/$po/queue/"*/ 2>/dev/null | grep '\.msg$') ]] || fail "mail still queued at $po"
done
finish "mail between post offices end to end"
