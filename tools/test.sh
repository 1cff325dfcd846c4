#!/usr/bin/env bash
# Installs what the build needs (as root; otherwise says what to install), then builds
# the library and runs every test twice: in a normal build and with AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/install-deps.sh

jobs=$(nproc)
export LC_ALL=C

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

echo "== sanitizer build (address, undefined, leak)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DYOX_SANITIZE=ON \
      -DYOX_JAVA=OFF -DYOX_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure
