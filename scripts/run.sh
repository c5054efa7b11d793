#!/usr/bin/env bash
# Builds the viewer, kelvoran-info, the samples and what installing the
# build or making its packages needs (the thumbnailer, the loader and the
# plugins, the man pages and changelog; no test, fuzzer or benchmark) and
# opens the sample image the build makes. Without
# a display it says so and prints kelvoran-info's report of the sample
# instead. Given a build folder, it uses that build as it is.
# usage: run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
  build=$1
else
  build=build
  bash scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target kelvoran kelvoran-info sample kelvoran_installed
fi
sample="$(cd "$build/sample" && pwd)/sample.bmp"

# A display is there when the toolkit is told which platform to use, when
# a Wayland one is named, or when the X display named answers.
has_display() {
  [ -n "${QT_QPA_PLATFORM:-}" ] && return 0
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  [ -n "${DISPLAY:-}" ] || return 1
  command -v xdpyinfo >/dev/null || return 0
  xdpyinfo >/dev/null 2>&1
}
if [ -x "$build/app/kelvoran" ] && has_display; then
  exec "$build/app/kelvoran" "$sample"
fi
if [ -x "$build/app/kelvoran" ]; then
  echo "No display to show the viewer on; what kelvoran-info makes of $sample:"
fi
exec "$build/tools/kelvoran-info" "$sample"
