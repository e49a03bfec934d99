#!/usr/bin/env bash
# Builds Mervane and runs every test: the toolkit-free core on its own, then
# the whole suite (core, windows, simulator, end to end) once under
# AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target for a
# few seconds (clang, same sanitizers), then checks the installed desktop
# entry and service units and builds the Debian packages from a Release build
# of the installed programs alone: the headless package and the desktop package,
# their control files and maintainer script, and lintian without an error or
# a warning for each.
# Benchmarks are built, not run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

jobs=$(nproc)

echo "== core alone (no Qt)"
cmake -S . -B build/core -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMERVANE_GUI=OFF -DMERVANE_BENCH=OFF >/dev/null
cmake --build build/core -j "$jobs"
ctest --test-dir build/core --output-on-failure -j "$jobs"

echo "== full suite with sanitizers"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMERVANE_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

echo "== fuzz targets, ${MERVANE_FUZZ_SECONDS:-10} s each"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVANE_GUI=OFF \
  -DMERVANE_TESTS=OFF -DMERVANE_BENCH=OFF -DMERVANE_FUZZ=ON -DMERVANE_FUZZ_SECONDS="${MERVANE_FUZZ_SECONDS:-10}" >/dev/null
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz -L fuzz --output-on-failure

echo "== installed desktop entry"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install build/sanitize --prefix /usr >/dev/null
desktop-file-validate "$stage/usr/share/applications/mervane.desktop"

echo "== installed service units"
# Each unit is checked as an instance within the installed tree, so the
# program it starts and the manual page it names are the ones just installed;
# the targets it is ordered against are not in that tree and are left out of
# the check. The system unit's exposure must stay at 3.0 or below (pipefail
# keeps the verdict).
ln -s "$stage/usr/lib/systemd/user/mervane@.service" "$stage/mervane@home-obs-station.service"
for unit in mervane@north.service "$stage/mervane@home-obs-station.service"; do
  MANPATH="$stage/usr/share/man" systemd-analyze verify --root="$stage" --recursive-errors=no "$unit"
done
systemd-analyze security --offline=true --threshold=30 "$stage/lib/systemd/system/mervane@.service" | tail -n 1

echo "== Debian packages"
# The same build folder and options as the installed build of docs/service.md.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMERVANE_TESTS=OFF -DMERVANE_BENCH=OFF >/dev/null
cmake --build build/release -j "$jobs"
rm -f build/release/mervane_*.deb build/release/mervaned_*.deb
(cd build/release && cpack -G DEB >/dev/null)
tests/packaging/check_packages.sh build/release/mervaned_*.deb build/release/mervane_*.deb
