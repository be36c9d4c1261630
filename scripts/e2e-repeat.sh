#!/usr/bin/env bash
# Runs every end-to-end test of a build tree 20 times in a row pinned to one core, as a small
# and busy CI machine would run them; stops at the first failure.
#   scripts/e2e-repeat.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
runs=${2:-20}
exec taskset -c 0 ctest --test-dir "$dir" -L e2e --output-on-failure --repeat "until-fail:$runs"
