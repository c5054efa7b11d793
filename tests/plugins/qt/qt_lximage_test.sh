#!/usr/bin/env bash
# Debian's lximage-qt, a Qt 5 image viewer that knows nothing of PDS, shows a
# Voyager image through the plugin as a user installs it: the plugin's
# install component alone in a prefix of its own, Qt's plugin path naming
# that prefix's Qt 5 plugin folder; on an X server, in a session bus and
# with a home of its own. The screen then shows the device
# bitmap's pixels, every one; a file the viewer refuses leaves lximage-qt
# running. Every step waits, bounded, for what it needs.
# usage: qt_lximage_test.sh CMAKE BUILD_DIR QT5_PLUGIN_DIR KELVORAN_INFO CORPUS_DIR IMAGES_PY
# (QT5_PLUGIN_DIR: Qt 5's plugin folder relative to the install prefix)
set -euo pipefail
if [ -z "${KELVORAN_OWN_SESSION_BUS:-}" ]; then
  exec env KELVORAN_OWN_SESSION_BUS=1 dbus-run-session -- bash "$0" "$@"
fi
cmake_cmd=$1 build=$2 plugin_dir=$3 info=$4 corpus=$5 images=$6
for tool in lximage-qt Xvfb xdotool xwininfo xdpyinfo xwd python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done
# Without the corpus there is nothing to show: skipped.
source "$(dirname "$0")/../../desktop/corpus.sh"
skip_without_corpus "$corpus"
voyager="$corpus/pds/voyager/c0896631.imq"

source "$(dirname "$0")/../../desktop/session.sh" lximage
gone() { ! kill -0 "$1" 2>/dev/null; }

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
"$cmake_cmd" --install "$build" --prefix "$work/prefix" --component qt5-imageformats >/dev/null ||
  fail "the qt5-imageformats component does not install"
installed=$(cd "$work/prefix" && find . -type f | sed 's|^\./||')
[ "$installed" = "$plugin_dir/imageformats/libkelvoran-pds.so" ] ||
  fail "the component installs $installed, not $plugin_dir/imageformats/libkelvoran-pds.so"
"$info" --ppm "$work/expect.ppm" "$voyager" >/dev/null || fail "kelvoran-info cannot load $voyager"

# A display of our own.
source "$(dirname "$0")/../../desktop/xvfb.sh"
start_xvfb 1600x1200x24

# lximage-qt as a user would run it, with everything it keeps in the work
# folder.
run_lximage() {
  env -u QT_QPA_PLATFORM -u LANGUAGE LC_ALL=C.UTF-8 DISPLAY="$display" HOME="$work/home" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime" \
    QT_PLUGIN_PATH="$work/prefix/$plugin_dir" \
    lximage-qt "$1" >>"$work/lximage.log" 2>&1 &
  viewer=$!
  pids+=("$viewer")
}
# The id of lximage-qt's visible window whose name fits the pattern $1.
window_matching() {
  local w name
  for w in $(DISPLAY=$display xdotool search --onlyvisible --pid "$viewer" 2>/dev/null); do
    name=$(DISPLAY=$display xdotool getwindowname "$w" 2>/dev/null) || continue
    # shellcheck disable=SC2053
    [[ $name == $1 ]] || continue
    DISPLAY=$display xwininfo -id "$w" 2>/dev/null | grep -q "Map State: IsViewable" && { echo "$w"; return 0; }
  done
  return 1
}
wait_window() {
  local end=$((SECONDS + $1)) w
  while :; do
    alive "$viewer" || return 1
    w=$(window_matching "$2") && { echo "$w"; return 0; }
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

run_lximage "$voyager"
# The title gives the image's size once the plugin has read it.
wait_window 30 "*/c0896631.imq (800x800) - *" >/dev/null || fail "no lximage-qt window with the 800x800 image within 30 s"
# The screen is read until it shows the bitmap (the first paint may come late).
shows_image() {
  alive "$viewer" || { echo "lximage-qt ended" >"$work/shown.txt"; return 1; }
  xwd -display "$display" -root -silent >"$work/screen.xwd" || return 1
  python3 "$images" find "$work/screen.xwd" "$work/expect.ppm" >"$work/shown.txt"
}
until_ok 20 shows_image || fail "$(cat "$work/shown.txt" 2>/dev/null || echo "the image never showed")"
kill -TERM "$viewer"
until_ok 20 gone "$viewer" || fail "lximage-qt did not end within 20 s of being told to"
wait "$viewer" 2>/dev/null || true

# A label over no image: lximage-qt gets an error from Qt, not a crash.
printf 'CCSD3ZF0000100000001NJPL3IF0PDS200000001 = SFDU_LABEL\r\nRECORD_TYPE = FIXED_LENGTH\r\nEND\r\n' \
  >"$work/hostile.imq"
run_lximage "$work/hostile.imq"
wait_window 30 "*/hostile.imq (Failed to Load) - *" >/dev/null ||
  fail "lximage-qt did not say within 30 s that it failed to load the refused file"
alive "$viewer" || fail "lximage-qt ended on the refused file"
echo "lximage-qt showed the Voyager image with the device bitmap's pixels on $display"
