#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need: as root with apt-get;
# otherwise prints the line to run and exits 1. Sourced by test.sh and run-example.sh;
# a script that needs more (test.sh's fuzz stage: clang) lists it in extra_packages.
packages=(build-essential cmake ninja-build pkg-config libxerces-c-dev libgtest-dev
          libbenchmark-dev openjdk-17-jdk-headless junit4 python3 nlohmann-json3-dev
          libgdal-dev gdal-bin libsqlite3-dev sqlite3 postgresql postgresql-15-postgis-3
          python3-dev python3-pybind11 python3-pytest python3-shapely doxygen man-db unzip
          ${extra_packages[@]+"${extra_packages[@]}"})
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi
