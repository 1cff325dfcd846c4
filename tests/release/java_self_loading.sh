#!/usr/bin/env bash
# yox.jar loads its own native libraries: a program runs with `java -cp yox.jar` and
# neither -Djava.library.path nor LD_LIBRARY_PATH, and leaves no unpacked file behind;
# when unpacking is impossible, the error says what to do.
#   java_self_loading.sh JAVA CLASSPATH FILE.xtf WORK_DIR
set -euo pipefail
java=$1 cp=$2 data=$3
mkdir -p "$4"
work=$(mktemp -d "$4/run-XXXXXX")
trap 'rc=$?; [ $rc -eq 0 ] && rm -rf "$work"; exit $rc' EXIT
mkdir "$work/tmp"
unset LD_LIBRARY_PATH JAVA_TOOL_OPTIONS

echo "== from the jar"
(cd "$work" && "$java" -Djava.io.tmpdir="$work/tmp" -cp "$cp" SelfLoading "$data" jar) | tee "$work/out"
grep -qx "objects [1-9][0-9]*" "$work/out"
if [ -n "$(ls -A "$work/tmp")" ]; then
  echo "FAIL: files left in the temporary directory: $(ls -A "$work/tmp")" >&2; exit 1
fi

echo "== unpacking impossible"
set +e
(cd "$work" && "$java" -Dyox.native.dir="$work/missing" -cp "$cp" SelfLoading "$data" jar) \
  >"$work/fail.out" 2>&1
status=$?
set -e
cat "$work/fail.out"
[ $status -ne 0 ] || { echo "FAIL: ran without its libraries" >&2; exit 1; }
for words in "UnsatisfiedLinkError" "cannot load the native library libyox_java.so" \
             "-Djava.library.path=DIR" "-Dyox.native.dir=DIR"; do
  grep -qF -- "$words" "$work/fail.out" || { echo "FAIL: the error does not say '$words'" >&2; exit 1; }
done
echo "passed"
