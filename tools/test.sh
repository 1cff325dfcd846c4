#!/usr/bin/env bash
# Installs what the build needs (as root; otherwise says what to install), then builds
# the library and runs its tests in four stages, one after another; the first stage that
# fails ends the run with a failure.
#   normal  RelWithDebInfo build (build/): every test, the Java ones included; the
#           benchmarks are built but not run
#   asan    AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer (build-asan/):
#           every test but those of the JNI binding; the model compiler is built, so the
#           compile, corpus and tool tests run checked too; the Python module's tests run
#           with the runtimes preloaded into the interpreter, without the leak check
#   tsan    ThreadSanitizer (build-tsan/): the threaded tests (Threads...)
#   fuzz    clang with libFuzzer and the sanitizers (build-fuzz/): the fuzz tests
# Usage: tools/test.sh [STAGE...]   (no stage: all four, in this order)
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages=(normal asan tsan fuzz)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
for s in "${stages[@]}"; do
  case " ${all_stages[*]} " in
    *" $s "*) ;;
    *) echo "unknown stage '$s' (stages: ${all_stages[*]})" >&2; exit 2 ;;
  esac
done

# Only the fuzz stage needs clang.
extra_packages=()
case " ${stages[*]} " in *" fuzz "*) extra_packages=(clang libclang-rt-14-dev) ;; esac
source tools/install-deps.sh

jobs=$(nproc)
export LC_ALL=C

stage_normal() {
  echo "== normal build"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYOX_WERROR=ON >/dev/null
  cmake --build build -j "$jobs"
  ctest --test-dir build -j "$jobs" --output-on-failure
}

stage_asan() {
  echo "== sanitizer build (address, undefined, leak)"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DYOX_SANITIZE=ON -DYOX_WERROR=ON \
        -DYOX_COMPILER=ON -DYOX_JAVA_BINDING=OFF -DYOX_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure
}

stage_tsan() {
  echo "== thread sanitizer build (threaded tests)"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYOX_TSAN=ON -DYOX_WERROR=ON \
        -DYOX_JAVA=OFF -DYOX_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan -j "$jobs" --output-on-failure -R Threads \
          --no-tests=error
}

stage_fuzz() {
  echo "== fuzz build (clang, libFuzzer, address, undefined)"
  CXX=clang++ CC=clang cmake -S . -B build-fuzz -G Ninja -DYOX_FUZZ=ON -DYOX_SANITIZE=ON \
        -DYOX_JAVA=OFF -DYOX_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs"
  ctest --test-dir build-fuzz -j "$jobs" --output-on-failure -L fuzz \
        --no-tests=error
}

for s in "${stages[@]}"; do
  start=$SECONDS
  "stage_$s"
  echo "== stage $s passed in $((SECONDS - start)) s"
done
