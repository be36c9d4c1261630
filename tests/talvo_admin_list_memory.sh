#!/usr/bin/env bash
# Peak memory of `talvo-admin mailbox list` against the size of the index it lists, at several
# sizes, in text and JSON form. The baseline is the same run on an empty mailbox, so the
# figure that matters is the growth over it: the listing streams, and its growth stays well
# under twice the index's size however many entries there are.
#
#   tests/talvo_admin_list_memory.sh PATH/TO/talvo-admin [ENTRIES...]
#
# With --check (first argument) it fails when a growth passes twice the index size.
set -euo pipefail
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
admin=$1
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 8192 32767)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# A mailbox of MEMTEST with N live entries; list reads only the index, so no message files.
make_mailbox() {
  python3 - "$dir/mail/$1/MEMTEST0" "$2" <<'EOF'
import os, struct, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder, exist_ok=True)
def name(n):
    letters = []
    for _ in range(8):
        letters.append(chr(ord('A') + n % 26))
        n //= 26
    return ''.join(reversed(letters)).encode()
def text(value, width):
    return value.encode('cp1252')[:width - 1].ljust(width, b'\0')
header = text('MEMTEST', 24) + name(count) + b'\0' + bytes(65) + b'\x01\x00' + struct.pack('<I', count)
with open(os.path.join(folder, 'MAILBOX.IDX'), 'wb') as out:
    out.write(header)
    for n in range(count):
        record = struct.pack('<H', 1) + text('SENDER%d' % (n % 97), 24) + text('Subject number %d' % n, 30)
        record += struct.pack('<IIHHHH', 0x0C1E0000, 0x5B0C1E00, 1, 1, 0, 0)
        out.write(struct.pack('<H', 0) + name(n + 1) + b'\0' + bytes(5) + record + bytes(16))
EOF
}

peak_kb() {  # peak_kb FOLDER OWNER [--json]: the peak resident size of one listing, in KiB
  /usr/bin/time -f %M -o "$dir/rss" "$admin" mailbox list "$@" > /dev/null
  cat "$dir/rss"
}

if [ ! -x /usr/bin/time ]; then
  echo "skipped: /usr/bin/time (Debian package time) is not installed"
  exit 77
fi
make_mailbox empty 0
base_text=$(peak_kb "$dir/mail/empty" MEMTEST)
base_json=$(peak_kb "$dir/mail/empty" MEMTEST --json)
printf '%8s %10s %12s %12s %12s %12s\n' entries index_kb text_peak_kb json_peak_kb text_growth json_growth
printf '%8s %10s %12s %12s %12s %12s\n' 0 0 "$base_text" "$base_json" - -
failed=0
for n in "${sizes[@]}"; do
  make_mailbox "m$n" "$n"
  index_kb=$(( (104 * (n + 1) + 1023) / 1024 ))
  text=$(peak_kb "$dir/mail/m$n" MEMTEST)
  json=$(peak_kb "$dir/mail/m$n" MEMTEST --json)
  text_ratio=$(awk -v g=$((text - base_text)) -v i="$index_kb" 'BEGIN { printf "%.2fx", g / i }')
  json_ratio=$(awk -v g=$((json - base_json)) -v i="$index_kb" 'BEGIN { printf "%.2fx", g / i }')
  printf '%8s %10s %12s %12s %12s %12s\n' "$n" "$index_kb" "$text" "$json" "$text_ratio" "$json_ratio"
  # Below a megabyte of index the allocator's own noise is of the index's size: checked from
  # there up only.
  [ "$index_kb" -ge 800 ] || continue
  for growth in $((text - base_text)) $((json - base_json)); do
    [ "$growth" -le $((2 * index_kb)) ] || failed=1
  done
done
echo "(growth: peak over the empty mailbox's peak, as a multiple of the index size)"
if [ "$check" = 1 ] && [ "$failed" = 1 ]; then
  echo "FAIL: a listing grew by more than twice its index"
  exit 1
fi
