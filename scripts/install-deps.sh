#!/usr/bin/env bash
# Installs the Debian packages Mervane needs, when any is missing.
#   scripts/install-deps.sh build   what building and running the station needs
#   scripts/install-deps.sh test    that, plus the test, fuzzing and packaging tools
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config qt6-base-dev libcfitsio-dev libcurl4-openssl-dev libsystemd-dev help2man
          libcairo2-dev libpng-dev fonts-dejavu-core libcpp-httplib-dev)
if [ "${1:-build}" = test ]; then
  packages+=(googletest libgtest-dev libbenchmark-dev fitsverify python3-astropy python3-numpy python3-matplotlib
             clang libclang-rt-14-dev desktop-file-utils dpkg-dev file tzdata lintian systemd man-db
             python3-pyftpdlib openssh-server openssh-client prometheus-node-exporter chromium)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
