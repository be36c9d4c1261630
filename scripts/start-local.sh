#!/usr/bin/env bash
# Starts the built client for the user who runs it, preparing first (once) a local post office
# with the user as a mail user and the client's settings; the client then starts the Dispatcher
# (WIN_DISPATCHER), logs the user in and shows the user's mailbox.
#   scripts/start-local.sh [TALVO_OPTIONS...]     the programs are in ${TALVO_BUILD_DIR:-build}
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TALVO_BUILD_DIR:-build}
TALVO_POSTOFFICE_TOOL=${TALVO_POSTOFFICE_TOOL:-$build/transport/talvo-postoffice} \
  scripts/make-local-postoffice.sh >/dev/null
scripts/make-local-client.sh "$build/transport/talvo-dispatcher" >/dev/null
exec "$build/app/talvo" "$@"
