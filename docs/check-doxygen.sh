#!/usr/bin/env bash
# Makes the API reference with the Doxyfile in DIR and fails on any warning.
#   check-doxygen.sh DOXYGEN DIR
set -euo pipefail
doxygen=$1 dir=$2
rm -rf "$dir/html" "$dir/warnings.log"
cd "$dir"
if ! "$doxygen" Doxyfile; then
  echo "FAIL: doxygen stopped at a warning:" >&2
  cat warnings.log >&2
  exit 1
fi
if [ -s warnings.log ]; then
  echo "FAIL: doxygen warned:" >&2
  cat warnings.log >&2
  exit 1
fi
[ -s html/index.html ] && grep -q 'yox_open' html/group__files.html ||
  { echo "FAIL: the reference lacks the page of the transfer file functions" >&2; exit 1; }
