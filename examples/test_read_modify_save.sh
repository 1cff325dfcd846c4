#!/usr/bin/env bash
# Runs read_modify_save on a copy of a GB2AV file and checks what it changed.
#   test_read_modify_save.sh PROGRAM FILE.xtf WORKDIR [MODEL.ili]
set -euo pipefail
program=$1 original=$2 work=$3 model=${4:-}

rm -rf "$work"
mkdir -p "$work"
copy="$work/$(basename "$original")"
cp "$original" "$copy"
chmod u+w "$copy"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The original has one object per line.
buildings=$(grep '<GB2AV.Grundstuecksbeschrieb.Gebaeude TID=' "$original" | grep -c '<Gebaeudeart>' || true)
[ "$buildings" -gt 0 ] || fail "the fixture has no building with a Gebaeudeart"

out=$("$program" "$copy" $model) || fail "exit status $? (output: $out)"
grep -qx "$buildings buildings changed" <<<"$out" || fail "expected $buildings changes: $out"
[ "$(grep -c '^basket ' <<<"$out")" -eq "$(grep -c ' BID=' "$original")" ] || fail "not every basket walked: $out"

if [ -z "$model" ]; then
  cmp -s "$original" "$copy" || fail "the file changed without a model"
  echo "read only (no model compiler in this build)"
  exit 0
fi
grep -qx "saved $copy" <<<"$out" || fail "not saved: $out"
# Every building now has the new Gebaeudeart; nothing else changed in number.
[ "$(grep -o '<Gebaeudeart>Wohngebaeude</Gebaeudeart>' "$copy" | wc -l)" -eq "$buildings" ] ||
  fail "the saved file does not have $buildings changed buildings"
[ "$(grep -o '<Gebaeudeart>' "$copy" | wc -l)" -eq "$(grep -o '<Gebaeudeart>' "$original" | wc -l)" ] ||
  fail "the number of Gebaeudeart values changed"
[ "$(grep -o ' TID=' "$copy" | wc -l)" -eq "$(grep -o ' TID=' "$original" | wc -l)" ] ||
  fail "the number of objects changed"
echo "ok: $buildings buildings changed and saved"
