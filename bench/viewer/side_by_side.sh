#!/usr/bin/env bash
# Kelvoran beside feh and nsxiv as a user sees them: the time from starting
# the viewer to the image's pixels on the screen (and the peak memory at that
# moment), under Xvfb with openbox, by the shared side-by-side harness
# (run_viewers.sh: one method for every viewer, medians of interleaved
# rounds). Not a test: it only measures, and prints the table.
# usage: side_by_side.sh [BUILD_DIR] [FILE... | NOFILE]
#   BUILD_DIR  a RelWithDebInfo build (default build, made when missing)
#   FILE...    the images to time (default: the harness's standard set);
#              NOFILE times the empty window.
# Environment: ROUNDS (default 5), VIEWERS (default kelvoran,feh,nsxiv),
# KELVORAN_VIEWER_HARNESS (default ../shared/peers/viewers/run_viewers.sh
# beside the repository). The harness installs its packages when missing
# (scripts/setup.sh lists them) and needs a quiet machine to be worth
# reading: the load before and after is printed with the table.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=build
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build=$1
  shift
fi
case $build in /*) ;; *) build=$root/$build ;; esac
harness=${KELVORAN_VIEWER_HARNESS:-$root/../shared/peers/viewers/run_viewers.sh}
if [ ! -f "$harness" ]; then
  echo "no side-by-side harness at $harness (set KELVORAN_VIEWER_HARNESS)" >&2
  exit 2
fi
if [ ! -x "$build/app/kelvoran" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j 6 --target kelvoran
fi
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
ROUNDS=${ROUNDS:-5} KELVORAN=$build/app/kelvoran bash "$harness" "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
