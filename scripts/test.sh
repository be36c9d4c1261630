#!/usr/bin/env bash
# Installs what is missing, builds Talvo and runs every test: the plain build with every test,
# the end-to-end and fuzz tests included; the same with AddressSanitizer and
# UndefinedBehaviorSanitizer; a Release build (warnings are errors in every build type); and
# the fuzz targets built with clang and libFuzzer, each run for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=2
scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs")
scripts/build.sh build-asan -DTALVO_SANITIZE=ON -DTALVO_BENCHMARKS=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVO_SANITIZE=ON \
  -DTALVO_FUZZ_COVERAGE=ON -DTALVO_BENCHMARKS=OFF -DTALVO_FUZZ_SECONDS=15 >/dev/null
cmake --build build-fuzz -j "$jobs" --target talvo_fuzzers
(cd build-fuzz && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -L fuzz)
