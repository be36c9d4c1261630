#!/usr/bin/env bash
# The cost of a conversation per message: N runs of `talvo-dde execute "[NOP]"`, a process
# each, against the baseline of one run whose execute string holds N commands, side by side
# in one run at several sizes, against a client in the terminal on a private desktop.
#   dde_conversation_bench.sh PATH_TO_CLIENT PATH_TO_TALVO_DDE [SIZES...]
# Prints, per size, both times and their ratio. Once delivery sends SENDSTR's messages the
# same comparison holds for "[SENDSTR(...)]" strings.
set -u
unset TMUX
client=$(realpath "$1")
dde_tool=$(realpath "$2")
shift 2
sizes=("$@")
((${#sizes[@]})) || sizes=(50 200 500)
socket="talvo-dde-bench-$$"
work=$(mktemp -d)
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/desktop" "$work/C/USER" && chmod 700 "$work/desktop"
printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\USER\n' "$work" >"$work/WIN.INI"
environment=(TALVO_DESKTOP="$work/desktop" TALVO_WININI="$work/WIN.INI" XDG_DATA_HOME="$work/data"
             XDG_CONFIG_HOME="$work/config")
tmux_ new-session -d -x 80 -y 25 -s app "cd '$work/C'; exec env ${environment[*]} TERM=screen '$client'"
for _ in $(seq 100); do env "${environment[@]}" "$dde_tool" --timeout 5 execute "[NOP]" 2>/dev/null && break; sleep 0.1; done
now() { date +%s.%N; }
printf '%6s %14s %14s %8s\n' size "processes (s)" "one string (s)" ratio
for n in "${sizes[@]}"; do
  start=$(now)
  for _ in $(seq "$n"); do env "${environment[@]}" "$dde_tool" --timeout 30 execute "[NOP]" || exit 1; done
  each=$(echo "$(now) - $start" | bc)
  start=$(now)
  printf '[NOP]%.0s' $(seq "$n") | env "${environment[@]}" "$dde_tool" --timeout 30 execute - || exit 1
  one=$(echo "$(now) - $start" | bc)
  printf '%6d %14.3f %14.3f %8.1f\n' "$n" "$each" "$one" "$(echo "$each / $one" | bc -l)"
done
