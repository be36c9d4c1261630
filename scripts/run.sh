#!/usr/bin/env bash
# Installs what is missing, builds the programs it runs (the client, the Dispatcher and the
# post-office tool, not the tests) and starts the client in this terminal (start-local.sh):
# the client starts the Dispatcher on this user's local post office and logs the user in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target talvo talvo-dispatcher talvo-postoffice
exec scripts/start-local.sh "$@"
