#!/usr/bin/env bash
# Installs a build into a temporary prefix and builds a small outside program against
# the installed tree twice: through find_package(yox) and through pkg-config.
#   run.sh BUILD_DIR WORK_DIR CXX [EXTRA_FLAGS]
# Each run works in a directory of its own under WORK_DIR, removed when the run passes.
set -euo pipefail
build=$1 cxx=$3 flags=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../../tests/install_prefix.sh"
install_prefix "$build" "$2"

for f in include/yox.h bin/yox; do
  [ -e "$prefix/$f" ] || { echo "FAIL: $f not installed" >&2; exit 1; }
done
"$prefix/bin/yox" --help >/dev/null || { echo "FAIL: the installed yox tool does not run" >&2; exit 1; }
if [ -e "$prefix/bin/qarv.jar" ]; then
  # The installed tool finds the installed compiler without help from PATH or the
  # current directory.
  echo "== installed yox compile"
  model="$here/../../tools/yox/tests/data/Tiny.ili"
  (cd "$work" && env PATH="$(dirname "$(command -v java)"):/usr/bin:/bin" "$prefix/bin/yox" compile "$model") \
    | grep -qx "Tiny.Things.House (class)" || { echo "FAIL: the installed yox does not compile" >&2; exit 1; }
fi

echo "== find_package(yox)"
cmake -S "$here/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

echo "== pkg-config"
pcdir=$(dirname "$(find "$prefix" -name yox.pc -print -quit)")
export PKG_CONFIG_PATH="$pcdir"
libdir=$(pkg-config --variable=libdir yox)
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++17 $flags "$here/consumer/main.cpp" $(pkg-config --cflags --libs yox) \
       -Wl,-rpath,"$libdir" -o "$work/pkg-consumer"
"$work/pkg-consumer"
