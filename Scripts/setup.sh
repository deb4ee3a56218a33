#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks (which CI runs once each) and the
# program need.
# Only missing packages are installed; `apt-get update` runs once, and only
# when something is missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libsimdjson-dev libplist-dev libicu-dev libssl-dev
  zlib1g-dev libxml2-dev libsqlite3-dev
  libcairo2-dev libpango1.0-dev fonts-dejavu-core fonts-liberation2 fonts-comic-neue
  libturbojpeg0-dev libpng-dev libsdl2-dev libcpp-httplib-dev libical-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-libav gstreamer1.0-plugins-bad
  libarchive-dev libarchive-tools libpulse-dev libglib2.0-dev
  at-spi2-core libatk1.0-dev libatk-bridge2.0-dev libatspi2.0-dev dbus-daemon
  xvfb
  python3 strace iproute2 procps util-linux
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "setup: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
