#!/usr/bin/env bash
# Peak memory of the client (headless) that opens a mailbox of N messages and shows its list,
# at several sizes, next to the same run on an empty mailbox.
#
#   tests/talvo_mailbox_memory.sh [--check] PATH/TO/talvo PATH/TO/write_mailbox [ENTRIES...]
#
# With --check it fails when a peak passes 20 MB.
set -euo pipefail
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
client=$1
write_mailbox=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 8000 32767)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
limit_kb=20480

mkdir -p "$work/desktop" "$work/C/USER" && chmod 700 "$work/desktop"
printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\USER\n' "$work" >"$work/WIN.INI"
printf 'MAILBOXPATH=C:\\MAIL\r\nPROTECTED=NO\r\n' >"$work/C/USER/MAIL.INI"
cat >"$work/open.txt" <<'SCRIPT'
wait window "Corvel Talvo"
key ctrl+o
wait window "Open Mailbox"
type 2610 BIG
key enter
wait window "Corvel Talvo - BIG" 60000
key alt+f4
SCRIPT

# Peak resident memory in kB of one run on a mailbox of `count` entries.
peak() {
  rm -rf "$work/C/MAIL" && mkdir -p "$work/C/MAIL"
  "$write_mailbox" "$work/C" BIG --index-only "$1"
  (cd "$work/C" && env TALVO_DESKTOP="$work/desktop" TALVO_WININI="$work/WIN.INI" XDG_DATA_HOME="$work/data" \
    XDG_CONFIG_HOME="$work/config" /usr/bin/time -f %M -o "$work/peak" "$client" --script "$work/open.txt" >/dev/null)
  cat "$work/peak"
}

base=$(peak 0)
printf '%8s %10s %10s\n' entries peak_kB growth_kB
printf '%8s %10s %10s\n' 0 "$base" 0
failed=0
for count in "${sizes[@]}"; do
  kb=$(peak "$count")
  printf '%8s %10s %10s\n' "$count" "$kb" $((kb - base))
  if ((check && kb > limit_kb)); then
    echo "FAIL: $count entries peak at $kb kB, over $limit_kb kB"
    failed=1
  fi
done
exit $failed
