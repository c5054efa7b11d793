#!/usr/bin/env bash
# Installs everything the build, the tests and the viewer need on Debian 12.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  clang clang-format libclang-rt-14-dev llvm
  googletest libgtest-dev libgmock-dev libbenchmark-dev libstb-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libfontconfig-dev
  xvfb xdotool x11-apps x11-utils openbox imagemagick fonts-dejavu-core
  shared-mime-info desktop-file-utils appstream xdg-utils libglib2.0-bin librsvg2-bin
  dpkg-dev fakeroot file lintian man-db git
  # the PDS loader and image plugin for other programs, and the programs that test them
  libgdk-pixbuf-2.0-dev qtbase5-dev tumbler eog lximage-qt dbus dbus-x11
  # profiling the start
  strace
  # peers for the benchmarks only
  libgif-dev
  # peers for the benchmarks only: the viewers timed beside Kelvoran
  # (bench/viewer/side_by_side.sh) and what their harness runs on
  feh nsxiv python3-xlib python3-numpy python3-pil
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
