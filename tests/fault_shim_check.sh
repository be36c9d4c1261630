#!/usr/bin/env bash
# The fault library fails exactly the call it is told to, and only on files under its path.
set -euo pipefail
shim=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
expect() {  # expect DESCRIPTION STATUS COMMAND...
  local description=$1 want=$2
  shift 2
  local got=0
  "$@" 2>/dev/null || got=$?
  if { [ "$want" = ok ] && [ "$got" -ne 0 ]; } || { [ "$want" = fail ] && [ "$got" -eq 0 ]; }; then
    echo "FAIL: $description (exit $got)"
    failures=$((failures + 1))
  fi
}
under() { env LD_PRELOAD="$shim" TALVO_FAULT_PATH="$dir" TALVO_FAULT="$1" sh -c "$2"; }
expect "no fault configured" ok under "" "echo one > '$dir/a'"
expect "first write fails" fail under "write:1" "echo one > '$dir/b'"
expect "second write is not the first" ok under "write:2" "echo one > '$dir/c'"
expect "writes outside the path are not counted" ok under "write:1" "echo one > /dev/null"
expect "rename fails" fail under "rename:1" "mv '$dir/a' '$dir/a2'"
expect "open fails" fail under "open:1" "cat '$dir/a' > /dev/null"
[ -f "$dir/a" ] || { echo "FAIL: the failed rename moved the file"; failures=$((failures + 1)); }
# A short write writes half and reports the count it wrote.
wrote=$(under "write:1:short" "perl -e 'open(F, \">\", \"$dir/d\") or die; print syswrite(F, \"12345678\")'")
[ "$wrote" = 4 ] && [ "$(cat "$dir/d")" = "1234" ] || { echo "FAIL: short write wrote $wrote"; failures=$((failures + 1)); }
status=0
under "write:1:kill" "printf x > '$dir/e'" || status=$?
[ "$status" -ne 0 ] || { echo "FAIL: kill did not kill"; failures=$((failures + 1)); }
echo "$((10 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
