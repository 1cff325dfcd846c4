#!/usr/bin/env bash
# Makes the Debian package with cpack, checks its control data (dpkg-deb -I) and its
# contents, unpacks it with dpkg -x into a temporary root and runs what it carries from
# there: the tool on an example, the model compiler through the tool, a Java program.
#   deb_package.sh BUILD_DIR WORK_DIR VERSION JAVA SELF_LOADING_JAR DATA.xtf MODEL.ili
set -euo pipefail
build=$1 version=$3 java=$4 selfjar=$5 data=$6 model=$7
mkdir -p "$2"
work=$(mktemp -d "$2/deb-XXXXXX")
trap 'rc=$?; [ $rc -eq 0 ] && rm -rf "$work"; exit $rc' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset LD_LIBRARY_PATH JAVA_TOOL_OPTIONS

echo "== cpack -G DEB"
cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(find "$work/pkg" -maxdepth 1 -name '*.deb' -print -quit)
[ -n "$deb" ] || fail "no .deb made: $(cat "$work/cpack.log")"
echo "$(basename "$deb")"

echo "== dpkg-deb -I"
dpkg-deb -I "$deb" | tee "$work/info"
field() { sed -n "s/^ $1: //p" "$work/info"; }
[ "$(field Package)" = yox ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version '$(field Version)', not $version"
depends=$(field Depends)
for dep in libxerces-c3.2 libstdc++6; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done
if [ -n "$java" ]; then
  [[ $depends == *"default-jre-headless"*"|"*"openjdk-17-jre-headless"* ]] ||
    fail "Depends lacks the Java runtime: $depends"
fi

echo "== contents"
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
need=(./usr/bin/yox ./usr/include/yox.h ./usr/include/yox_version.h ./usr/lib/cmake/yox/yoxConfig.cmake
      ./usr/lib/cmake/yox/yoxConfigVersion.cmake ./usr/lib/pkgconfig/yox.pc
      ./usr/share/doc/yox/LICENSE ./usr/share/man/man1/yox.1
      ./usr/share/bash-completion/completions/yox)
[ -z "$java" ] || need+=(./usr/share/java/yox.jar ./usr/share/java/yox.pom ./usr/bin/qarv.jar ./usr/bin/qarv
                         ./usr/lib/libyox_java.so ./usr/lib/libyox_java_ext.so)
for f in "${need[@]}"; do
  grep -qx -- "$f" "$work/contents" || fail "the package lacks $f"
done
grep -q '^\./usr/lib/libyox\.so\.' "$work/contents" || fail "the package lacks the shared library"

echo "== dpkg -x and run"
root="$work/root"
dpkg -x "$deb" "$root"
export LD_LIBRARY_PATH="$root/usr/lib"
[ "$("$root/usr/bin/yox" --version)" = "yox $version" ] || fail "yox --version: $("$root/usr/bin/yox" --version)"
(cd "$work" && "$root/usr/bin/yox" info "$data") >"$work/info.out" || fail "yox info failed"
grep -q basket "$work/info.out" || fail "yox info printed no basket"
if [ -n "$java" ]; then
  # The packaged model compiler, found beside the packaged tool.
  (cd "$work" && env PATH="$(dirname "$java"):/usr/bin:/bin" "$root/usr/bin/yox" compile "$model") \
    | grep -q "(class)" || fail "the packaged yox does not compile $model"
  unset LD_LIBRARY_PATH
  mkdir "$work/tmp"
  (cd "$work" && "$java" -Djava.io.tmpdir="$work/tmp" -cp "$root/usr/share/java/yox.jar:$selfjar" \
     SelfLoading "$data" jar)
fi
init=$(find "$root" -path '*-packages/yox/__init__.py' -print -quit)
[ -n "$init" ] || [ "${YOX_TEST_PYTHON_EXPECTED:-0}" != 1 ] || fail "the Python module is not in the package"
if [ -n "$init" ] && [ "${YOX_TEST_PYTHON_IMPORT:-1}" = 1 ]; then
  # The Python module: it imports from the unpacked tree and has the package's version.
  pyversion=$(cd "$work" && PYTHONPATH="$(dirname "$(dirname "$init")")" python3 -c 'import yox; print(yox.__version__)')
  [ "$pyversion" = "$version" ] || fail "yox.__version__ of the package is '$pyversion'"
  echo "python module $pyversion"
fi
echo "passed"
