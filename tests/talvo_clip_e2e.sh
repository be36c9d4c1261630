#!/bin/bash
# talvo-clip on a private desktop: one run puts text, a 16 by 2 bitmap, a registered format
# and a 200,000-byte block on the clipboard; other runs read each back byte for byte, list
# them, and refuse what they cannot take with their documented exit codes.
set -u
clip="$1"
work=$(mktemp -d /tmp/talvo-clip-XXXXXX)
trap 'rm -rf "$work"' EXIT
export TALVO_DESKTOP="$work/desktop"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_exit() {  # expected, what, command...
  local expected=$1 what=$2
  shift 2
  "$@" > "$work/out" 2> "$work/err"
  local got=$?
  [ "$got" -eq "$expected" ] || fail "$what: exit $got, expected $expected ($(cat "$work/err"))"
}

printf 'Hello, clipboard\0' > "$work/text"
# Type 0, width 16, height 2, 2 bytes per line, 1 plane, 1 bit per pixel, no pointer; the bits.
printf '\000\000\020\000\002\000\002\000\001\001\000\000\000\000\245\132\017\360' > "$work/bitmap"
printf 'registered \001\002\003' > "$work/custom"
head -c 200000 /dev/urandom > "$work/big"

# 0xC123 is no registered format: nothing at all is put.
expect_exit 4 "an unregistered number" "$clip" put Text "$work/text" 0xC123 "$work/big"
expect_exit 4 "get after a refused put" "$clip" get Text
expect_exit 0 "put" "$clip" put Text "$work/text" 2 "$work/bitmap" TalvoTestFormat "$work/custom" BigBlock "$work/big"

for pair in "Text text" "Bitmap bitmap" "2 bitmap" "TALVOTESTFORMAT custom" "BigBlock big"; do
  set -- $pair
  expect_exit 0 "get $1" "$clip" get "$1"
  cmp -s "$work/out" "$work/$2" || fail "get $1 differs from what was put"
done

expect_exit 0 "list" "$clip" list
listed=$(cut -f2,3 "$work/out" | tr '\t' ' ' | tr '\n' ';')
[ "$listed" = "Text 17;Bitmap 18;TalvoTestFormat 14;BigBlock 200000;" ] || fail "list: $listed"
expect_exit 0 "list --json" "$clip" --json list
grep -q '{"format": 2, "name": "Bitmap", "size": 18}' "$work/out" || fail "json list: $(cat "$work/out")"

# Refusals leave the clipboard as it is.
printf '\000\000\020\000\002\000\002\000\001\001\000\000\000\000\245' > "$work/short-bitmap"
expect_exit 5 "a bitmap cut short" "$clip" put 2 "$work/short-bitmap"
expect_exit 5 "a missing file" "$clip" put Text "$work/missing"
expect_exit 4 "a format not on the clipboard" "$clip" get 3
expect_exit 1 "a put without its file" "$clip" put Text
expect_exit 0 "get after refusals" "$clip" get BigBlock
cmp -s "$work/out" "$work/big" || fail "the big block changed"

expect_exit 0 "clear" "$clip" clear
expect_exit 0 "list after clear" "$clip" list
[ -s "$work/out" ] && fail "list after clear: $(cat "$work/out")"
expect_exit 4 "get after clear" "$clip" get Text

[ "$failures" -eq 0 ] && echo "talvo-clip: all checks passed"
exit $((failures > 0))
