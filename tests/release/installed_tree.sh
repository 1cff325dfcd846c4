#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks it from the installed tree alone.
#   installed_tree.sh MODE BUILD_DIR WORK_DIR VERSION JAVA SELF_LOADING_JAR CC DATA.xtf [CFLAGS]
# (JAVA and SELF_LOADING_JAR may be empty in a build without the Java binding.)
# MODE tree:     the tool runs, `man -l` renders the man page (and `man yox` finds it in
#                the tree's manual directory), the completion loads, a
#                Java program runs with `java -cp yox.jar` (libraries from the jar, and
#                from the installed library directory), the license is installed.
# MODE versions: every place that carries the version says VERSION: the header's macros,
#                yox_version(), yox --version and --help, the man page, the jar manifests, the pom,
#                the CMake package version file, the pkg-config file (and yox.__version__
#                of the Python module when it is installed).
# Each run works in a directory of its own under WORK_DIR, removed when the run passes.
set -euo pipefail
mode=$1 build=$2 version=$4 java=$5 selfjar=$6 cc=$7 data=$8 cflags=${9:-}
source "$(dirname "$0")/../install_prefix.sh"
install_prefix "$build" "$3" "$mode"
unset LD_LIBRARY_PATH JAVA_TOOL_OPTIONS
fail() { echo "FAIL: $*" >&2; exit 1; }
libdir=$(dirname "$(find "$prefix" -name 'libyox.so' -print -quit)")
jar="$prefix/share/java/yox.jar"
mkdir "$work/tmp"

check_tree() {
  for f in bin/yox include/yox.h include/yox_version.h share/doc/yox/LICENSE \
           share/doc/yox/CHANGELOG.md share/man/man1/yox.1 share/bash-completion/completions/yox; do
    [ -e "$prefix/$f" ] || fail "$f not installed"
  done
  echo "== the tool"
  "$prefix/bin/yox" --version
  (cd "$work" && "$prefix/bin/yox" info "$data") >"$work/info.out" || fail "yox info failed"
  grep -q "basket" "$work/info.out" || fail "yox info printed no basket: $(cat "$work/info.out")"

  echo "== man -l"
  MANWIDTH=80 man -l "$prefix/share/man/man1/yox.1" >"$work/man.out" 2>"$work/man.err" ||
    fail "man failed: $(cat "$work/man.err")"
  [ ! -s "$work/man.err" ] || fail "man warned: $(cat "$work/man.err")"
  grep -q "EXIT STATUS" "$work/man.out" || fail "the man page has no EXIT STATUS"
  # `man yox` with the installed tree's manual directory, as after installing into /usr.
  MANWIDTH=80 man -M "$prefix/share/man" yox 2>/dev/null | cmp -s - "$work/man.out" ||
    fail "man -M PREFIX/share/man yox does not show the page"

  echo "== bash completion"
  out=$(bash -c 'source "$1"; COMP_WORDS=(yox val); COMP_CWORD=1; _yox; echo "${COMPREPLY[@]}"' \
        bash "$prefix/share/bash-completion/completions/yox")
  [ "$out" = validate ] || fail "completion of 'yox val' gives '$out'"

  if [ -e "$jar" ] && [ -n "$selfjar" ]; then
    echo "== java -cp yox.jar"
    unzip -p "$jar" META-INF/LICENSE | grep -q "MIT License" || fail "yox.jar has no META-INF/LICENSE"
    (cd "$work" && "$java" -Djava.io.tmpdir="$work/tmp" -cp "$jar:$selfjar" SelfLoading "$data" jar)
    [ -z "$(ls -A "$work/tmp")" ] || fail "unpacked libraries left behind: $(ls -A "$work/tmp")"
    echo "== java -Djava.library.path=$libdir"
    (cd "$work" && "$java" -Djava.library.path="$libdir" -cp "$jar:$selfjar" SelfLoading "$data" \
       java.library.path)
    m2="$prefix/share/maven-repo/ch/yox/yox/$version"
    cmp -s "$m2/yox-$version.jar" "$jar" || fail "the Maven layout's jar is not yox.jar"
    cmp -s "$m2/yox-$version.pom" "$prefix/share/java/yox.pom" || fail "the Maven layout lacks the pom"
  fi
  # The Python module checks itself (its own tests); its installed import is checked by
  # the versions mode below.
}

same() {  # same WHAT VALUE
  [ "$2" = "$version" ] || fail "$1 says '$2', the project $version"
  echo "$1: $2"
}

check_versions() {
  same "yox --version" "$("$prefix/bin/yox" --version | sed -n 's/^yox \([^ ]*\)$/\1/p')"
  same "yox --help" "$("$prefix/bin/yox" --help | sed -n "s/^'yox --version' prints the version, \(.*\)\.$/\1/p")"
  cat >"$work/v.c" <<'C'
#include <stdio.h>
#include <yox.h>
int main(void) {
    printf("%d.%d.%d %s %s\n", YOX_VERSION_MAJOR, YOX_VERSION_MINOR, YOX_VERSION_PATCH,
           YOX_VERSION_STRING, yox_version());
    return 0;
}
C
  # shellcheck disable=SC2086
  "$cc" $cflags -I"$prefix/include" "$work/v.c" -L"$libdir" -lyox -Wl,-rpath,"$libdir" -o "$work/v"
  read -r macros string library < <("$work/v")
  same "YOX_VERSION_MAJOR.MINOR.PATCH" "$macros"
  same "YOX_VERSION_STRING" "$string"
  same "yox_version()" "$library"
  same "the man page" "$(sed -n 's/^\.TH YOX 1 "[^"]*" "yox \([^"]*\)".*/\1/p' "$prefix/share/man/man1/yox.1")"
  same "pkg-config" "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion yox)"
  cat >"$work/v.cmake" <<CM
set(PACKAGE_FIND_VERSION "$version")
string(REPLACE "." ";" parts "$version")
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)
set(PACKAGE_FIND_VERSION_COUNT 3)
include("$libdir/cmake/yox/yoxConfigVersion.cmake")
if(NOT PACKAGE_VERSION_EXACT)
  message(FATAL_ERROR "not exact")
endif()
message("\${PACKAGE_VERSION}")
CM
  same "yoxConfigVersion.cmake" "$(cmake -P "$work/v.cmake" 2>&1)"
  if [ -e "$jar" ] && [ -n "$selfjar" ]; then
    manifest() { unzip -p "$1" META-INF/MANIFEST.MF | tr -d '\r' | sed -n 's/^Implementation-Version: //p'; }
    same "yox.jar's manifest" "$(manifest "$jar")"
    [ ! -e "$prefix/bin/qarv.jar" ] || same "qarv.jar's manifest" "$(manifest "$prefix/bin/qarv.jar")"
    # The pom as a build tool reads it: ch.yox:yox:VERSION, packaging jar.
    same "yox.pom" "$(python3 - "$prefix/share/java/yox.pom" <<'PY'
import sys, xml.etree.ElementTree as ET
ns = {"m": "http://maven.apache.org/POM/4.0.0"}
pom = ET.parse(sys.argv[1]).getroot()
coordinates = [pom.findtext("m:" + k, namespaces=ns) for k in ("groupId", "artifactId", "packaging")]
print(pom.findtext("m:version", namespaces=ns) if coordinates == ["ch.yox", "yox", "jar"]
      else "coordinates %s" % coordinates)
PY
)"
    same "the jar's native library" "$(cd "$work" && "$java" -Djava.io.tmpdir="$work/tmp" \
      -cp "$jar:$selfjar" SelfLoading "$data" jar | sed -n 's/^version //p')"
  fi
  init=$(find "$prefix" -path '*-packages/yox/__init__.py' -print -quit)
  [ -n "$init" ] || [ "${YOX_TEST_PYTHON_EXPECTED:-0}" != 1 ] || fail "the Python module is not in the installed tree"
  if [ -n "$init" ] && [ "${YOX_TEST_PYTHON_IMPORT:-1}" = 1 ]; then
    site=$(dirname "$(dirname "$init")")
    same "yox.__version__" "$(cd "$work" && PYTHONPATH="$site" python3 -c 'import yox; print(yox.__version__)')"
  fi
}

case $mode in
  tree) check_tree ;;
  versions) check_versions ;;
  *) fail "unknown mode $mode" ;;
esac
echo "passed"
