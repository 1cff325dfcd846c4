#!/usr/bin/env bash
# The main job: installs what the build needs (as root; otherwise says what to install),
# builds yox (Release, into build/), and runs the yox tool on the GB2AV example shipped in
# examples/data/: `yox info` prints the summary of the transfer file, `yox copy` compiles
# its model and writes the file again in the model's order to build/example-copy.xtf.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/install-deps.sh

echo "== build (Release, build/)"
mkdir -p build
log=build/run-example-build.log
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release &&
       cmake --build build -j "$(nproc)"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "the build failed; the whole log is $log" >&2
  exit 1
fi

input=examples/data/grundstuecksbeschrieb.xtf
model=examples/data/KS3-20060703.ili
copy=build/example-copy.xtf

echo
echo "== yox info $input"
status=0
build/yox info "$input" || status=$?

echo
echo "== yox copy $input $copy --model $model"
build/yox copy "$input" "$copy" --model "$model" || status=$?

echo
if [ "$status" -eq 0 ]; then
  echo "The copy was written to $copy (one object per line, in the order of the model)."
else
  echo "yox reported problems (exit status $status); see above." >&2
fi
exit "$status"
