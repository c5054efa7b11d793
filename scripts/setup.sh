#!/usr/bin/env bash
# Installs everything the build, the tests and the viewer need on Debian 12
# (bookworm) or 13 (trixie), with the package names of the release it runs
# on, and any further packages named on the command line.
# Idempotent: packages already present are left alone.
# usage: setup.sh [PACKAGE...]
set -euo pipefail

release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
case "$release" in
  bookworm)
    clang_runtime=libclang-rt-14-dev
    # the release's own programs that the tests run
    release_packages=()
    ;;
  trixie)
    clang_runtime=libclang-rt-19-dev
    # the tests enter bubblewrap sandboxes and run Gwenview, glycin (Loupe)
    # and KIO, which only this release has; LXImage-Qt and Ristretto, which
    # both releases install, are here the Qt 6 one and 0.13
    release_packages=(
      mount qmake6
      gwenview loupe kde-cli-tools
      gir1.2-gly-1 libglycin-1-dev glycin-loaders python3-gi bubblewrap libglib2.0-dev
      libkf6kio-dev extra-cmake-modules kio-extras
    )
    ;;
  *)
    system=$(. /etc/os-release 2>/dev/null && echo "${PRETTY_NAME:-}")
    echo "setup: Kelvoran is set up on Debian 12 (bookworm) or 13 (trixie), not on ${system:-this system}" >&2
    exit 1
    ;;
esac

packages=(
  build-essential cmake ninja-build pkg-config python3
  clang clang-format "$clang_runtime" llvm
  googletest libgtest-dev libgmock-dev libbenchmark-dev libstb-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libfontconfig-dev
  xvfb xdotool x11-apps x11-utils openbox imagemagick fonts-dejavu-core
  shared-mime-info desktop-file-utils appstream xdg-utils libglib2.0-bin librsvg2-bin
  dpkg-dev fakeroot file lintian man-db git
  # the PDS loader and image plugin for other programs, and the programs that test them
  libgdk-pixbuf-2.0-dev qtbase5-dev tumbler eog ristretto lximage-qt dbus dbus-x11
  # profiling the start
  strace
  # peers for the benchmarks only
  libgif-dev
  # peers for the benchmarks only: the viewers timed beside Kelvoran
  # (bench/viewer/side_by_side.sh) and what their harness runs on
  feh nsxiv python3-xlib python3-numpy python3-pil
  "${release_packages[@]}"
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "setup: to install ${missing[*]}, run this as root (there is no sudo)" >&2
    exit 1
  }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

# Another apt (an unattended upgrade, another install) may hold apt's locks
# for a while: each apt-get waits for them, up to five minutes, rather than
# giving up at once. dpkg's lock apt waits for itself; the package lists'
# and the download folder's locks it does not, so it is asked again.
lock_wait=300
err=$(mktemp)
trap 'rm -f "$err"' EXIT
apt_get() {
  local end=$((SECONDS + lock_wait)) rc said=0
  while :; do
    rc=0
    $sudo apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>"$err" || rc=$?
    if [ $rc != 0 ] && [ $SECONDS -lt $end ] && grep -qE 'Could not get lock|Unable to lock|Unable to acquire' "$err"; then
      [ $said = 1 ] || echo "setup: another apt holds its lock; waiting for it (up to ${lock_wait}s)" >&2
      said=1
      sleep 5
      continue
    fi
    cat "$err" >&2
    return $rc
  done
}
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
