#!/usr/bin/env bash
# Installs what is missing, builds Talvo, makes sure this user has a ready local post office
# with a Dispatcher running on it, and starts the client in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
scripts/make-local-postoffice.sh >/dev/null
log_dir=${XDG_DATA_HOME:-$HOME/.local/share}/talvo
mkdir -p "$log_dir"
# One Dispatcher per desktop: a second one sees the first and leaves at once.
nohup build/transport/talvo-dispatcher >>"$log_dir/dispatcher.log" 2>&1 &
exec build/app/talvo "$@"
