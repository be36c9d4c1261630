#!/usr/bin/env bash
# Installs what is missing, builds Talvo twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test, the end-to-end and fuzz tests included.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=2
scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs")
scripts/build.sh build-asan -DTALVO_SANITIZE=ON -DTALVO_BENCHMARKS=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
