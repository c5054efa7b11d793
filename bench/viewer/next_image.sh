#!/usr/bin/env bash
# From the key to the next image's pixels: Kelvoran beside feh and nsxiv,
# each stepping with Space to the next image of a folder of two, on the
# shared side-by-side harness's standard set (its images, its X server
# settings, its table), by next_image.py beside this script. Not a test: it
# only measures, and prints the table.
# usage: next_image.sh [BUILD_DIR] [FILE...]
#   BUILD_DIR  a RelWithDebInfo build (default build, made when missing)
#   FILE...    the images to step to (default: the harness's standard set)
# Environment: ROUNDS (default 5), VIEWERS (default kelvoran,feh,nsxiv),
# PERF_OUT (where the harness keeps its images), KELVORAN_VIEWER_HARNESS
# (default ../shared/peers/viewers beside the repository). Needs feh, nsxiv,
# xvfb, openbox, python3-xlib, python3-numpy, python3-pil, imagemagick and
# dbus-x11, as the harness does, and a quiet machine to be worth reading.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=build
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build=$1
  shift
fi
case $build in /*) ;; *) build=$root/$build ;; esac
harness=${KELVORAN_VIEWER_HARNESS:-$root/../shared/peers/viewers}
[ -f "$harness/gen_view_images.py" ] || { echo "no harness in $harness (set KELVORAN_VIEWER_HARNESS)" >&2; exit 2; }
if [ ! -x "$build/app/kelvoran" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j 6 --target kelvoran
fi
out=${PERF_OUT:-$(dirname "$(mktemp -u)")/kelvoran-perf}/viewers
data=$out/data
mkdir -p "$data"
if [ $# -eq 0 ]; then
  # The harness's standard set, made as it makes it.
  for t in 1600x1200 4096x4096; do
    [ -f "$data/rle8photo_$t.bmp" ] && continue
    (cd "$data" && /usr/bin/python3 "$harness/gen_view_images.py" "${t%x*}" "${t#*x}" >/dev/null &&
      convert "photo_$t.bmp" -compress RLE "BMP3:rle8photo_$t.bmp")
  done
  for t in 1600x1200 4096x4096; do
    for f in photo_$t.bmp rgb_$t.bmp rle8photo_$t.bmp photo_$t.gif photo_i_$t.gif flat_$t.gif; do
      set -- "$@" "$data/$f"
    done
  done
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvoran-next.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# A display of our own, a session bus and a window manager, as the harness has.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1920x1200x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 30 n <&"$fd" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$n HOME=$work/home XDG_RUNTIME_DIR=$work/xdg XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.05; done
/usr/bin/python3 - <<'PY'
from Xlib import display
d = display.Display(); r = d.screen().root
r.change_attributes(background_pixel=0xff00ff); r.clear_area(0, 0, 0, 0); d.sync()
PY
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
KELVORAN=$build/app/kelvoran /usr/bin/python3 "$here/next_image.py" "$work/next.tsv" "${ROUNDS:-5}" \
  "${VIEWERS:-kelvoran,feh,nsxiv}" "$work" "$@" >"$work/next.log" 2>&1 ||
  { echo "measurement failed: $(tail -n 2 "$work/next.log")" >&2; exit 1; }
grep 'FAILED' "$work/next.log" || true
/usr/bin/python3 "$harness/viewer_table.py" "$work/next.tsv"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
