# Sourced by the tests that check an installed tree. install_prefix BUILD_DIR WORK_DIR [NAME]
# makes a directory of its own under WORK_DIR ($work, removed when the script passes) and
# installs the build into $work/prefix ($prefix); a failed install shows its log and exits.
install_prefix() {
  mkdir -p "$2"
  work=$(mktemp -d "$2/${3:-run}-XXXXXX")
  trap 'rc=$?; [ $rc -eq 0 ] && rm -rf "$work"; exit $rc' EXIT
  prefix="$work/prefix"
  cmake --install "$1" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log"; exit 1; }
}
