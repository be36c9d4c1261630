#!/usr/bin/env bash
# Installs what is missing, builds the programs it runs (the client, the Dispatcher and the
# post-office tool, not the tests), makes sure this user has a ready local post office with a
# Dispatcher running on it, and starts the client in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target talvo talvo-dispatcher talvo-postoffice
TALVO_POSTOFFICE_TOOL=${TALVO_POSTOFFICE_TOOL:-build/transport/talvo-postoffice} \
  scripts/make-local-postoffice.sh >/dev/null
# Printouts go to a PDF on drive C: (the data directory below) until WIN.INI names a printer.
win_ini=${TALVO_WININI:-${XDG_CONFIG_HOME:-$HOME/.config}/talvo/WIN.INI}
if ! grep -qi '^[[:space:]]*device[[:space:]]*=' "$win_ini" 2>/dev/null; then
  mkdir -p "$(dirname "$win_ini")"
  if grep -qi '^\[windows\]' "$win_ini" 2>/dev/null; then
    sed -i '0,/^\[[Ww][Ii][Nn][Dd][Oo][Ww][Ss]\]/s//&\ndevice=Talvo PDF,PDF,FILE:C:\\PRINTOUT.PDF/' "$win_ini"
  else
    printf '[windows]\r\ndevice=Talvo PDF,PDF,FILE:C:\\PRINTOUT.PDF\r\n' >>"$win_ini"
  fi
fi
log_dir=${XDG_DATA_HOME:-$HOME/.local/share}/talvo
mkdir -p "$log_dir"
# One Dispatcher per desktop: a second one sees the first and leaves at once.
nohup build/transport/talvo-dispatcher >>"$log_dir/dispatcher.log" 2>&1 &
exec build/app/talvo "$@"
