#!/usr/bin/env bash
# Builds Mervane and starts the station on a copy of the demo folder
# (examples/, copied to build/demo/station/) against the simulated receiver,
# with windows when there is a display and headless otherwise. Close the main
# window (or press Ctrl-C) to stop both. The checkout's examples/ stays as
# the repository holds it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build

# A build folder of its own: the installed build (build/release, see the
# manual's service page) keeps its options and is never rebuilt from scratch by the demo.
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMERVANE_TESTS=OFF -DMERVANE_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(nproc)"

# The demo station's mervane.cfg names this device: the simulator links it
# to the pseudo-terminal it opens.
device=/tmp/mervane-rx
build/demo/bin/mervane-rxsim --link "$device" >/dev/null &
simulator=$!
trap 'kill "$simulator" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$device" ] && break; sleep 0.1; done

# The station files are refreshed from examples/ on every run; what the
# station wrote there in earlier runs stays.
station=build/demo/station
mkdir -p "$station"
cp -R examples/. "$station"
cd "$station"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the headless station; the host log in $station/log/ shows it at work."
  ../bin/mervaned
else
  ../bin/mervane
fi
