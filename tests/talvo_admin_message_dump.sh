#!/usr/bin/env bash
# End to end: the real talvo-admin dumps message files written by the client's stream writer,
# as text and as JSON, without and with the password (option and environment).
#   talvo_admin_message_dump.sh TALVO_ADMIN WRITE_SAMPLE_MESSAGE
set -euo pipefail
admin=$1
writer=$2
work=$(mktemp -d /tmp/talvo-admin-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_in() {  # expect_in FILE TEXT DESCRIPTION
  grep -qF -- "$2" "$1" || fail "$3: \"$2\" missing in $(basename "$1")"
}

"$writer" "$work"

# Plain message, text form.
"$admin" message dump "$work/plain.msg" >"$work/plain.txt"
expect_in "$work/plain.txt" "tag: R" "plain text"
expect_in "$work/plain.txt" "subject: Café menu" "plain text, 8-bit subject as UTF-8"
expect_in "$work/plain.txt" "text: Soup of the day." "plain text, body"
expect_in "$work/plain.txt" "name: NOTES.TXT" "plain text, attachment"
expect_in "$work/plain.txt" "name: MENU(Text)" "plain text, object"
expect_in "$work/plain.txt" "complete: true" "plain text"
expect_in "$work/plain.txt" "to_name: HUB" "plain text, record addressee from R"

# JSON of every combination; checked with a small program of assertions.
unset TALVO_ADMIN_PASSWORD
"$admin" message dump "$work/plain.msg" --json >"$work/plain.json"
"$admin" message dump "$work/secured.msg" --json >"$work/locked.json"
"$admin" message dump "$work/secured.msg" --json --password orchid >"$work/option.json"
TALVO_ADMIN_PASSWORD=Orchid "$admin" message dump "$work/secured.msg" --json >"$work/environment.json"
TALVO_ADMIN_PASSWORD=Orchid "$admin" message dump "$work/secured.msg" >"$work/environment.txt"
status=0
"$admin" message dump "$work/secured.msg" --json --password wrong >"$work/wrong.json" || status=$?
[ "$status" -eq 3 ] || fail "a wrong password exits with 3, not $status"

python3 - "$work" <<'PY' || fail "JSON checks"
import json, sys
work = sys.argv[1]
def load(name):
    with open(f"{work}/{name}.json", encoding="utf-8") as f:
        return json.load(f)
def tags(d): return "".join(r["tag"] for r in d["records"])
def record(d, tag): return next(r for r in d["records"] if r["tag"] == tag)

plain = load("plain")
assert tags(plain) == "RHDBMPOE", tags(plain)
assert plain["complete"] is True
assert record(plain, "H")["header"]["subject"] == "Caf\u00e9 menu"
assert record(plain, "H")["header"]["time_text"] == " 1:45p"
assert record(plain, "H")["header"]["date_text"] == "12-30-91"
assert "priority" in record(plain, "H")["header"]["flag_names"]
assert record(plain, "M")["text"] == "Soup of the day.\r\nSecond line."
assert record(plain, "P")["attachment"]["size"] == 18
assert record(plain, "O")["object"]["kind"] == "CLIPBOARD"
assert plain["record"]["result"] == 0 and plain["record"]["to_name"] == "HUB"
assert plain["record"]["attachments"][0]["name"] == "NOTES.TXT"

locked = load("locked")
assert tags(locked) == "RHDBAMPOE", tags(locked)
assert record(locked, "M")["deciphered"] is False and "text" not in record(locked, "M")
assert record(locked, "O")["object"]["name"] == "MENU(Text)", "object descriptors stay in clear"
assert locked["record"]["result"] == -11002 and locked["record"]["reported_errors"] == []

for name in ("option", "environment"):
    d = load(name)
    assert record(d, "A")["password_matches"] is True, name
    assert record(d, "M")["text"] == "Soup of the day.\r\nSecond line.", name
    assert record(d, "P")["attachment"]["name"] == "NOTES.TXT", name
    assert d["record"]["result"] == 0 and d["record"]["body"].startswith("Soup"), name
    assert d["record"]["cipher_mode"] == 1 and d["record"]["password_kept"] is True, name

wrong = load("wrong")
assert record(wrong, "A")["password_matches"] is False
assert wrong["record"]["result"] == -11002 and wrong["record"]["reported_errors"] == [-11002]
PY

expect_in "$work/environment.txt" "text: Soup of the day." "secured text with the password from the environment"
for output in "$work"/*.json "$work"/*.txt; do
  if grep -qi "orchid" "$output"; then fail "the password appears in $(basename "$output")"; fi
done

# Bad input: a missing file and a cut file.
status=0
"$admin" message dump "$work/missing.msg" >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "a missing file exits with 2, not $status"
head -c 150 "$work/plain.msg" >"$work/cut.msg"
"$admin" message dump "$work/cut.msg" >"$work/cut.txt"
expect_in "$work/cut.txt" "complete: false" "cut file"
expect_in "$work/cut.txt" "truncated: true" "cut file"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "talvo-admin message dump: all checks passed"
