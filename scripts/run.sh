#!/usr/bin/env bash
# Installs what is missing, builds Talvo and starts the client in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec build/app/talvo "$@"
