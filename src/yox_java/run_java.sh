#!/bin/sh
# Runs a Java command, passes its output through and fails when it fails.
#   run_java.sh [--no-warnings] [--expect FILE] java ARGS...
#   --no-warnings  also fail when the JVM prints a line containing "WARNING" (as
#                  -Xcheck:jni does for every misuse of JNI it detects)
#   --expect FILE  also fail unless standard output equals FILE
set -u
nowarn=0
expect=
while :; do
  case "$1" in
    --no-warnings) nowarn=1; shift ;;
    --expect) expect=$2; shift 2 ;;
    *) break ;;
  esac
done
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
rc=$?
cat "$out"
cat "$err" >&2
if [ $rc -ne 0 ]; then
  echo "run_java.sh: command failed with status $rc" >&2
  exit 1
fi
if [ $nowarn -eq 1 ] && grep -h "WARNING" "$out" "$err" >/dev/null; then
  echo "run_java.sh: the JVM printed warnings:" >&2
  grep -h "WARNING" "$out" "$err" >&2
  exit 1
fi
if [ -n "$expect" ] && ! diff -u "$expect" "$out" >&2; then
  echo "run_java.sh: output differs from $expect" >&2
  exit 1
fi
exit 0
