#!/usr/bin/env bash
# End to end: the real talvo-admin checks name files (a good one, one with a bad line, one
# with a bad header) and expands recipient texts against them, compressed and not, as text
# and as JSON.
#   talvo_admin_names_routes.sh TALVO_ADMIN
set -euo pipefail
admin=$1
work=$(mktemp -d /tmp/talvo-admin-names.XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_in() {  # expect_in FILE TEXT DESCRIPTION
  grep -qF -- "$2" "$1" || fail "$3: \"$2\" missing in $(basename "$1")"
}
status_of() { local status=0; "$@" >"$out" 2>"$work/stderr" || status=$?; echo "$status"; }

printf '[THEIR]\r\nBOSS;GW:boss\r\nJONES, SMITH\r\n' >"$work/Address Book.nmt"
printf '[MAILLIST]\r\n>*TEAM\r\nann\r\nBOSS\r\n>*CREW\r\n*TEAM\r\ncarl;relay:carl\r\n' >"$work/team.nmg"
printf '[YOUR]\r\nSMITH;secret\r\nJONES\r\n   \r\nLATE\r\n' >"$work/bad.nmy"
printf '[YOURS]\r\nSMITH\r\n' >"$work/header.nmy"

out="$work/book.txt"
[ "$(status_of "$admin" names check "$work/Address Book.nmt")" -eq 0 ] || fail "a good file exits with 0"
expect_in "$out" "kind: book" "good file"
expect_in "$out" "entries: 2" "good file"

out="$work/bad.json"
[ "$(status_of "$admin" names check "$work/bad.nmy" --json)" -eq 4 ] || fail "a bad line exits with 4"
out="$work/header.json"
[ "$(status_of "$admin" names check "$work/header.nmy" --kind logins --json)" -eq 4 ] || fail "a bad header exits with 4"
out="$work/unknown.txt"
[ "$(status_of "$admin" names check "$work/header.nmy")" -eq 4 ] || fail "an unknown header without --kind exits with 4"
out="$work/missing.txt"
[ "$(status_of "$admin" names check "$work/missing.nmt")" -eq 2 ] || fail "a missing file exits with 2"

printf '[MAILLIST]\r\n>*ONE\r\n*TWO\r\n>*TWO\r\n*ONE\r\n' >"$work/cycle.nmg"
out="$work/cycle.json"
[ "$(status_of "$admin" names check "$work/cycle.nmg" --json)" -eq 4 ] || fail "a mailing-list cycle exits with 4"
expect_in "$out" '"cycle_check": false' "cycle"
out="$work/team.txt"
[ "$(status_of "$admin" names check "$work/team.nmg")" -eq 0 ] || fail "lists without a cycle exit with 0"

out="$work/compressed.json"
[ "$(status_of "$admin" routes expand --to "hub:(ann, bob)" --cc "*crew, boss" --bcc "hub:ann" \
      --book "$work/Address Book.nmt" --lists "$work/team.nmg" --json)" -eq 0 ] || fail "expand exits with 0"
out="$work/single.json"
[ "$(status_of "$admin" routes expand --to "hub:(ann, bob)" --cc "*crew, boss" --bcc "hub:ann" \
      --book "$work/Address Book.nmt" --lists "$work/team.nmg" --uncompressed --json)" -eq 0 ] || fail "expand exits with 0"
out="$work/missing-list.txt"
[ "$(status_of "$admin" routes expand --to "*nope, x")" -eq 0 ] || fail "a missing list is logged, not an error"
expect_in "$out" "text: *NOPE: Not found." "missing list"
out="$work/syntax.json"
[ "$(status_of "$admin" routes expand --to "a:(b" --json)" -eq 4 ] || fail "a route syntax error exits with 4"

python3 - "$work" <<'PY' || fail "JSON checks"
import json, sys
work = sys.argv[1]
def load(name):
    with open(f"{work}/{name}") as f:
        return json.load(f)
bad = load("bad.json")
assert bad["valid"] is False and bad["error_line"] == 4, bad
assert bad["entries"] == 2 and bad["with_password"] == 1, bad
assert bad["reported"][0]["text"].startswith("Error in file on line 4 "), bad
assert "SECRET" not in json.dumps(bad).upper().replace("WITH_PASSWORD", ""), bad
header = load("header.json")
assert header["reported"][0]["code"] == -11011, header
assert header["reported"][0]["text"].startswith("Bad auto login file syntax in "), header
compressed = load("compressed.json")
assert compressed["canonical"] == {"to": "HUB:(ANN, BOB)", "cc": "*CREW, BOSS", "bcc": "HUB:ANN"}, compressed
assert compressed["route_strings"] == {"to": ["HUB:(BOB,ANN)"], "cc": ["RELAY:CARL", "GW:boss", "ANN"], "bcc": []}, compressed
single = load("single.json")
assert single["route_strings"]["to"] == ["HUB:BOB", "HUB:ANN"], single
syntax = load("syntax.json")
assert syntax["result"] == -10204 and syntax["reported"][0]["text"] == "Route syntax error.", syntax
PY

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "talvo-admin names and routes: all checks passed"
