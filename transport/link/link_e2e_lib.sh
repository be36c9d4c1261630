# Shared by the link's end-to-end test and benchmark: two post offices PO1 (user ANN, also
# CAROL) and PO2 (user BOB) in a temporary directory, each with its own Dispatcher, desktop,
# client and link runner, linked through aiosmtpd servers that pipe into talvo-postoffice
# receive. Source it with bin, client and python set; it leaves ANN's client on fds 11/12 and
# BOB's on 13/14, both logged in.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
python=/usr/bin/python3
if ! "$python" -c 'import aiosmtpd' 2>/dev/null; then
  echo "SKIP: python3-aiosmtpd is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
tool="$bin/talvo-postoffice"
source "$here/link_script_helpers.sh" e2e

# A message stream from $2 with route $3, subject $4 and a body of $5 into file $1.
make_stream() {
  "$python" - "$@" <<'PY'
import struct, sys
path, sender, route, subject, body = sys.argv[1:6]
def record(tag, data): return tag.encode() + b"\0" + struct.pack("<I", len(data)) + data
header = bytearray(94)
header[0:len(subject)] = subject.encode("cp1252")
to = route.split(":")[0].encode()
header[30:30 + len(to)] = to
header[54:54 + len(sender)] = sender.encode()
header[90:92] = struct.pack("<H", 1)
data = record("R", route.encode() + b"\0") + record("H", bytes(header)) + \
    record("M", body.encode("cp1252") + b"\0") + record("E", b"")
open(path, "wb").write(data)
PY
}

# $2 streams from ANN with route $3 and bodies of $4 bytes, each different, into folder $1 as N.msg.
make_streams() {
  mkdir -p "$1"
  "$python" - "$@" <<'PY'
import struct, sys
folder, count, route, size = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
def record(tag, data): return tag.encode() + b"\0" + struct.pack("<I", len(data)) + data
for i in range(count):
    header = bytearray(94)
    subject = b"Number %d" % i
    header[0:len(subject)] = subject
    header[30:33] = route.split(":")[0].encode()[:23]
    header[54:57] = b"ANN"
    header[90:92] = struct.pack("<H", 1)
    body = (b"%d " % i * (size // 2 + 1))[:size]
    data = record("R", route.encode() + b"\0") + record("H", bytes(header)) + record("M", body + b"\0") + record("E", b"")
    open("%s/%d.msg" % (folder, i), "wb").write(data)
PY
}

start_server() {  # name port post-office
  rm -f "$T/$1.port"
  "$python" "$here/smtp_pipe_server.py" "$2" "$T/$1.port" "$tool" receive --post-office "$3" >>"$T/$1.log" 2>&1 &
  eval "server_$1=$!"
  pids+=($!)
  wait_for 10 test -s "$T/$1.port" || fail "the SMTP server $1 did not start"
}
start_runner() {  # post-office [environment...]
  local po=$1
  shift
  env "$@" "$bin/talvo-link" --post-office "$T/$po" --poll-interval 50 --retry-min 200 --retry-max 1000 \
    >>"$T/link-$po.log" 2>&1 &
  eval "runner_$po=$!"
  pids+=($!)
}
# A client on the desktop of a post office: commands go to fd $2, answers come from fd $3.
start_client() {  # name desktop in-fd out-fd
  mkfifo "$T/$1.in" "$T/$1.out"
  TALVO_DESKTOP="$T/$2" "$client" <"$T/$1.in" >"$T/$1.out" 2>>"$T/$1.err" &
  pids+=($!)
  eval "exec $3>\"$T/$1.in\""
  eval "exec $4<\"$T/$1.out\""
  local line
  read -r -t 10 -u "$4" line || fail "client $1 did not start"
}
ask() {  # in-fd out-fd command...: the answer in $reply
  local in=$1 out=$2
  shift 2
  echo "$*" >&"$in"
  read -r -t 30 -u "$out" reply || fail "no answer to $*"
}
spooled() { "$tool" --dir "$T/$1" --json spool list "$2" | grep -o '"id"' | wc -l; }
queued() { ls "$T/$1/queue/$2" 2>/dev/null | grep -c '\.msg$'; }
queue_empty() { [ "$(queued "$1" "$2")" = 0 ]; }
spooled_at_least() { [ "$(spooled "$1" "$2")" -ge "$3" ]; }

for po in po1 po2; do
  "$tool" create "$T/$po" --name "$po" >/dev/null || fail "create $po"
  mkdir -p "$T/desk-$po" && chmod 700 "$T/desk-$po"
done
"$tool" --dir "$T/po1" user add ann --no-password >/dev/null
"$tool" --dir "$T/po1" user add carol --no-password >/dev/null
"$tool" --dir "$T/po2" user add bob --no-password >/dev/null
"$tool" --dir "$T/po1" route set po2 po2 >/dev/null
"$tool" --dir "$T/po2" route set po1 po1 >/dev/null
start_server one 0 "$T/po1"
start_server two 0 "$T/po2"
port_one=$(cat "$T/one.port")
port_two=$(cat "$T/two.port")
"$tool" --dir "$T/po1" link set po2 --to talvo@po2.test --relay "127.0.0.1:$port_two" --starttls none >/dev/null ||
  fail "link set at PO1"
"$tool" --dir "$T/po1" link key po2 >"$T/shared.key"
"$tool" --dir "$T/po2" link set po1 --to talvo@po1.test --relay "127.0.0.1:$port_one" --starttls none \
  --key-file "$T/shared.key" >/dev/null || fail "link set at PO2"
"$tool" --dir "$T/po1" link test po2 | grep -q works || fail "link test"
# TLS required where the server offers none: refused before any mail is given.
"$tool" --dir "$T/po1" link set po2 --starttls required >/dev/null
tested=$("$tool" --dir "$T/po1" link test po2 2>&1)
[[ "$tested" == *"The link to PO2 fails: "*"STARTTLS not supported"* ]] || fail "STARTTLS required was not enforced: $tested"
"$tool" --dir "$T/po1" link set po2 --starttls none >/dev/null
[ "$(stat -c %a "$T/po1/links/PO2.key")" = 600 ] || fail "the key is not 0600"
for po in po1 po2; do
  TALVO_DESKTOP="$T/desk-$po" "$bin/talvo-dispatcher" --post-office "$T/$po" --poll-interval 100 >>"$T/dispatcher-$po.log" 2>&1 &
  pids+=($!)
done
start_runner po1
start_runner po2
start_client ann desk-po1 11 12
start_client bob desk-po2 13 14
for c in "11 12 ANN" "13 14 BOB"; do
  set -- $c
  ask "$1" "$2" wait ready 10000
  ask "$1" "$2" login "$3"
  [[ "$reply" == "result 0"* ]] || fail "login $3: $reply"
  ask "$1" "$2" wait logged-in 10000
done

