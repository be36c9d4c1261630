#!/usr/bin/env bash
# Two post offices linked through a real Postfix: a private configuration directory, queue
# and log under a temporary directory, its own port on 127.0.0.1, and a pipe transport per
# post office into talvo-postoffice receive (the master.cf lines docs/dispatcher.md shows).
# ANN at PO1 sends to PO2:BOB, BOB replies to PO1:ANN, byte for byte but for the return
# address that routes replies back through the sending post office; a forged message is
# bounced by Postfix on receive's refusal and stores nothing. The link programs run as the
# unprivileged user the pipe transport runs as ("nobody"), which owns both post offices.
#
#   link_postfix_e2e.sh TRANSPORT_BIN_DIR
set -uo pipefail
bin=$(cd "${1:?transport bin dir}" && pwd)
python=/usr/bin/python3
postfix=/usr/sbin/postfix
skip() {
  echo "SKIP: $*"
  exit 77
}
[ -x "$postfix" ] || skip "Postfix is not installed (scripts/install-deps.sh installs it)"
[ "$(id -u)" = 0 ] || skip "a private Postfix needs root to start"
id nobody >/dev/null 2>&1 || skip "no user nobody to run the pipe transport as"
[ -d /usr/lib/postfix/sbin ] || skip "the Postfix daemons are not in /usr/lib/postfix/sbin"
tool="$bin/talvo-postoffice"
docs="$(cd "$(dirname "$0")" && pwd)/../../docs/dispatcher.md"
nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
as_nobody() { "${nobody[@]}" "$@"; }
as_nobody test -x "$tool" || skip "$tool cannot be run by nobody (a private build folder)"

source "$(dirname "$0")/link_script_helpers.sh" postfix
chmod 755 "$T"
before_cleanup() { [ -f "$T/etc/main.cf" ] && "$postfix" -c "$T/etc" abort >/dev/null 2>&1; }
more_logs() { [ -f "$T/maillog" ] && tail -30 "$T/maillog"; }
# A queued stream from $3 with route $4 and body $5, as a Dispatcher stores it, in folder $1/$2.
queue_stream() {
  as_nobody "$python" - "$@" <<'PY'
import os, struct, sys, time
po, dest, sender, route, body = sys.argv[1:6]
def record(tag, data): return tag.encode() + b"\0" + struct.pack("<I", len(data)) + data
header = bytearray(94)
header[0:7] = b"Postfix"
header[30:30 + len(dest)] = dest.encode()
header[54:54 + len(sender)] = sender.encode()
header[90:92] = struct.pack("<H", 1)
data = record("R", route.encode() + b"\0") + record("H", bytes(header)) + record("M", body.encode() + b"\0") + record("E", b"")
folder = os.path.join(po, "queue", dest)
os.makedirs(folder, mode=0o700, exist_ok=True)
name = "%016x-%016x.msg" % (time.time_ns(), int.from_bytes(os.urandom(8), "little"))
temporary = os.path.join(folder, ".tmp-" + name)
with open(temporary, "wb") as out:
    out.write(data)
    out.flush()
    os.fsync(out.fileno())
os.rename(temporary, os.path.join(folder, name))
print(os.path.join(folder, name))
PY
}
spool_files() { ls "$T/$1/spool/$2" 2>/dev/null | grep '\.msg$'; }
has_mail() { [ -n "$(spool_files "$1" "$2")" ]; }

port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
for po in po1 po2; do
  mkdir -m 700 "$T/$po" && chown nobody "$T/$po"
  as_nobody "$tool" create "$T/$po" --name "$po" >/dev/null || fail "create $po"
done
as_nobody "$tool" --dir "$T/po1" user add ann --no-password >/dev/null
as_nobody "$tool" --dir "$T/po2" user add bob --no-password >/dev/null
as_nobody "$tool" --dir "$T/po1" route set po2 po2 >/dev/null
as_nobody "$tool" --dir "$T/po2" route set po1 po1 >/dev/null
as_nobody "$tool" --dir "$T/po1" link set po2 --to talvo@po2.test --from talvo@po1.test \
  --relay "127.0.0.1:$port" --starttls none >/dev/null || fail "link set at PO1"
as_nobody "$tool" --dir "$T/po1" link key po2 >"$T/shared.key"
chmod 644 "$T/shared.key"
as_nobody "$tool" --dir "$T/po2" link set po1 --to talvo@po1.test --from talvo@po2.test \
  --relay "127.0.0.1:$port" --starttls none --key-file "$T/shared.key" >/dev/null || fail "link set at PO2"

mkdir -p "$T/etc" "$T/queue" "$T/data"
chown postfix "$T/data"
cat >"$T/etc/main.cf" <<CF
compatibility_level = 3.6
queue_directory = $T/queue
data_directory = $T/data
command_directory = /usr/sbin
daemon_directory = /usr/lib/postfix/sbin
meta_directory = /etc/postfix
shlib_directory = /usr/lib/postfix
mail_owner = postfix
setgid_group = postdrop
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = mta.test
mydomain = test
mydestination =
mynetworks = 127.0.0.0/8
alias_maps =
alias_database =
relay_domains = po1.test, po2.test
transport_maps = inline:{ po1.test=talvo-po1: , po2.test=talvo-po2: }
smtpd_relay_restrictions = permit_mynetworks, reject_unauth_destination
maillog_file = $T/maillog
maillog_file_prefixes = $T
disable_dns_lookups = yes
smtp_host_lookup = native
CF
cat >"$T/etc/master.cf" <<CF
127.0.0.1:$port inet n - n - - smtpd
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
proxymap  unix  -       -       n       -       -       proxymap
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
smtp      unix  -       -       n       -       -       smtp
CF
# The pipe transport of each post office: the lines docs/dispatcher.md gives, with our names.
snippet=$(sed -n '/^<!-- postfix master.cf -->$/,/^<!-- end -->$/p' "$docs" | grep -v '^<!--' | sed 's/^    //')
[ -n "$snippet" ] || fail "docs/dispatcher.md has no Postfix master.cf lines"
for po in po1 po2; do
  echo "$snippet" | sed -e "s|talvo-po2|talvo-$po|; s|user=talvo|user=nobody|" \
    -e "s|/usr/local/bin/talvo-postoffice|$tool|; s|/srv/mail/po2|$T/$po|" >>"$T/etc/master.cf"
done
"$postfix" -c "$T/etc" start >"$T/postfix-start.log" 2>&1 || fail "Postfix did not start"
listening() { "$python" -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; }
wait_for 20 listening || fail "Postfix does not listen on 127.0.0.1:$port"
as_nobody "$tool" --dir "$T/po1" link test po2 | grep -q works || fail "link test through Postfix"

for po in po1 po2; do
  # Started as a plain command, so that $! is the runner itself and the cleanup stops it.
  "${nobody[@]}" "$bin/talvo-link" --post-office "$T/$po" --poll-interval 100 --retry-min 500 >>"$T/link-$po.log" 2>&1 &
  pids+=($!)
done

sent=$(queue_stream "$T/po1" PO2 ANN "PO2:BOB" "Hello Bob, through Postfix.")
cp "$sent" "$T/sent.msg"
wait_for 60 has_mail po2 BOB || fail "nothing reached BOB"
returned PO1:ANN "$T/sent.msg" "$T/sent.stored"
cmp -s "$T/sent.stored" "$T/po2/spool/BOB/$(spool_files po2 BOB)" || fail "BOB's message differs"
reply=$(queue_stream "$T/po2" PO1 BOB "PO1:ANN" "Hello Ann, back through Postfix.")
cp "$reply" "$T/reply.msg"
wait_for 60 has_mail po1 ANN || fail "the reply did not reach ANN"
returned PO2:BOB "$T/reply.msg" "$T/reply.stored"
cmp -s "$T/reply.stored" "$T/po1/spool/ANN/$(spool_files po1 ANN)" || fail "ANN's reply differs"
echo "ok: PO1 -> Postfix -> PO2 and back, byte for byte but for the return address"

# A forged message: receive refuses it for good, Postfix bounces it, nothing is stored.
"$python" - "$T/forged.eml" <<'PY'
import base64, sys
stream = b"R\0\x08\0\0\0PO2:BOB\0" + b"E\0\0\0\0\0"
text = ("From: <talvo@po1.test>\r\nTo: <talvo@po2.test>\r\nSubject: forged\r\nMessage-ID: <forged.1@talvo>\r\n"
        "X-Talvo-Sender: PO1\r\nX-Talvo-Route: PO2:BOB\r\nX-Talvo-Tag: " + "0" * 64 + "\r\n"
        "Content-Type: application/x-talvo-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        base64.b64encode(stream).decode() + "\r\n")
open(sys.argv[1], "w").write(text)
PY
curl -s "smtp://127.0.0.1:$port" --mail-from talvo@po1.test --mail-rcpt talvo@po2.test -T "$T/forged.eml" ||
  fail "Postfix did not take the forged message"
bounced() { grep -q "relay=talvo-po2.*status=bounced.*tag does not match" "$T/maillog"; }
wait_for 30 bounced || fail "the forged message was not bounced"
[ "$(spool_files po2 BOB | wc -l)" = 1 ] || fail "the forged message was stored"
echo "ok: a forged message is bounced by Postfix and stores nothing"
