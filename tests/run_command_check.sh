#!/usr/bin/env bash
# Checks that the run command (scripts/run.sh) builds only the programs it runs: it names its
# targets, and building them from nothing compiles no test, benchmark or fuzz target.
#   run_command_check.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
build_dir=$2
line=$(grep -E '^\s*cmake --build ' "$source_dir/scripts/run.sh")
if [[ -z "$line" || "$line" != *"--target "* ]]; then
  echo "FAIL: scripts/run.sh builds no named targets: '${line:-no cmake --build line}'"
  exit 1
fi
targets=${line##*--target }
commands=$(ninja -C "$build_dir" -t commands $targets) || { echo "FAIL: ninja knows no targets '$targets'"; exit 1; }
extra=$(grep -oE '[A-Za-z0-9_./-]*(_test|_bench|_fuzz)\.cpp|gtest|benchmark' <<<"$commands" | sort -u)
if [[ -n "$extra" ]]; then
  echo "FAIL: building '$targets' also builds:"
  echo "$extra"
  exit 1
fi
for program in $targets; do
  grep -q -- "-o [^ ]*$program\b" <<<"$commands" || { echo "FAIL: nothing links $program"; exit 1; }
done
echo "scripts/run.sh builds $targets and nothing for the tests"
