#!/usr/bin/env bash
# Installs a build into a temporary prefix and runs the Python example there with the
# installed package alone (not the build tree's) and the installed model compiler.
#   installed_example.sh BUILD_DIR WORK_DIR PYTHON PYTHONDIR SOURCE_DIR
# The run works in a directory of its own under WORK_DIR, removed when it passes.
set -euo pipefail
build=$1 python=$3 pythondir=$4 source=$5
source "$source/tests/install_prefix.sh"
install_prefix "$build" "$2"
package="$prefix/$pythondir/yox"
[ -e "$package/__init__.py" ] || { echo "FAIL: no package in $package" >&2; exit 1; }
ls "$package"/_yox*.so >/dev/null || { echo "FAIL: no extension in $package" >&2; exit 1; }

copy="$work/grundstuecksbeschrieb.xtf"
cp "$source/tests/data/corpus/grundstuecksbeschrieb.xtf" "$copy"
chmod u+w "$copy"
# Only the installed tree: its site-packages, its bin (qarv.jar) and java.
out=$(cd "$work" && env -u PYTHONPATH PATH="$prefix/bin:$(dirname "$(command -v java)"):/usr/bin:/bin" \
        PYTHONPATH="$prefix/$pythondir" "$python" -s \
        "$source/examples/python/read_modify_save.py" "$copy" \
        "$source/tests/data/corpus/KS3-20060703.ili") || { echo "FAIL: $out" >&2; exit 1; }
echo "$out"
module=$(cd "$work" && env PYTHONPATH="$prefix/$pythondir" "$python" -s -c 'import yox; print(yox._yox.__file__)')
case "$module" in "$prefix"/*) ;; *) echo "FAIL: the module came from $module" >&2; exit 1 ;; esac
changed=$(sed -n 's/^\([0-9]*\) buildings changed$/\1/p' <<<"$out")
[ -n "$changed" ] && [ "$changed" -gt 0 ] || { echo "FAIL: nothing changed" >&2; exit 1; }
grep -qx "$changed buildings read back" <<<"$out" || { echo "FAIL: not read back" >&2; exit 1; }
[ "$(grep -o '<Gebaeudeart>Wohngebaeude</Gebaeudeart>' "$copy" | wc -l)" -eq "$changed" ] ||
  { echo "FAIL: the saved file does not have $changed changed buildings" >&2; exit 1; }
