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
log_dir=${XDG_DATA_HOME:-$HOME/.local/share}/talvo
mkdir -p "$log_dir"
# One Dispatcher per desktop: a second one sees the first and leaves at once.
nohup build/transport/talvo-dispatcher >>"$log_dir/dispatcher.log" 2>&1 &
exec build/app/talvo "$@"
