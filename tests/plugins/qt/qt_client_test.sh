#!/usr/bin/env bash
# A Qt image viewer of the desktop that knows nothing of PDS, lximage-qt or
# gwenview, shows a Voyager image through the plugin of the Qt it links (Qt
# 5 on Debian 12, Qt 6 on Debian 13), as a user installs it: the plugin's
# install components in a prefix of its own, Qt's plugin path naming that
# prefix's plugin folders, and the MIME type registered there as
# "Installing" says; on an X server, in a session bus and with a home of
# its own. The screen then shows the device bitmap's pixels, every one; a
# file the viewer refuses leaves the viewer running. Every step waits,
# bounded, for what it needs. Gwenview is checked where it reads images
# through Qt 6 (Debian 13): elsewhere the check is skipped, saying why.
# usage: qt_client_test.sh CLIENT CMAKE BUILD_DIR KELVORAN_INFO CORPUS_DIR FIND_IMAGE QT5_PLUGIN_DIR QT6_PLUGIN_DIR
# (QTn_PLUGIN_DIR: Qt n's plugin folder relative to the install prefix,
# empty when the build has no plugin for Qt n)
set -euo pipefail
if [ -z "${KELVORAN_OWN_SESSION_BUS:-}" ]; then
  exec env KELVORAN_OWN_SESSION_BUS=1 dbus-run-session -- bash "$0" "$@"
fi
client=$1 cmake_cmd=$2 build=$3 info=$4 corpus=$5 find_image=$6
declare -A plugin_dirs=([5]=$7 [6]=$8)
# shellcheck disable=SC1091
debian=$(. /etc/os-release && [ "${ID:-}" = debian ] && echo "${VERSION_ID:-}") || true
if ! command -v "$client" >/dev/null; then
  # Debian 13's desktop has both viewers, and the project's set-up installs them there.
  if [ "$client" = gwenview ] && [[ ${debian:-0} =~ ^[0-9]+$ ]] && [ "${debian:-0}" -lt 13 ]; then
    echo "skipped: no gwenview here; it is checked on Debian 13, where it reads images through Qt 6"
    exit 77
  fi
  echo "missing $client (scripts/setup.sh installs it)"
  exit 1
fi
for tool in Xvfb xdotool xwininfo xwd python3 update-mime-database; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done
# The Qt the viewer reads images with.
major=$(ldd "$(command -v "$client")" | grep -o 'libQt[56]Gui\.so' | head -1 | tr -dc 56) || true
[ -n "$major" ] || { echo "FAIL: $client links neither Qt 5's nor Qt 6's Gui"; exit 1; }
if [ "$client" = gwenview ] && [ "$major" != 6 ]; then
  echo "skipped: this gwenview reads images through Qt $major; it is checked where it is a Qt 6 program (Debian 13)"
  exit 77
fi
plugin_dir=${plugin_dirs[$major]}
[ -n "$plugin_dir" ] || { echo "FAIL: $client is a Qt $major program, and the build has no plugin for Qt $major"; exit 1; }
# Without the corpus there is nothing to show: skipped.
source "$(dirname "$0")/../../desktop/corpus.sh"
skip_without_corpus "$corpus"
voyager="$corpus/pds/voyager/c0896631.imq"

source "$(dirname "$0")/../../desktop/session.sh" "$client"
gone() { ! kill -0 "$1" 2>/dev/null; }

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# Each Qt's plugin that the build has, in that Qt's folder under the
# prefix, and Qt's plugin path naming them all, as "Installing" says: each
# Qt takes the plugin built for it and passes over the other.
expect="" qt_plugin_path=""
for n in 5 6; do
  [ -n "${plugin_dirs[$n]}" ] || continue
  component=qt$n-imageformats
  "$cmake_cmd" --install "$build" --prefix "$work/prefix" --component "$component" >/dev/null ||
    fail "the $component component does not install"
  expect+="${expect:+$'\n'}${plugin_dirs[$n]}/imageformats/libkelvoran-pds.so"
  installed=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)
  [ "$installed" = "$expect" ] || fail "with $component the prefix holds $installed, not $expect"
  qt_plugin_path+="${qt_plugin_path:+:}$work/prefix/${plugin_dirs[$n]}"
done
# The type, as kelvoran-common installs it, for the viewers that choose by it.
"$cmake_cmd" --install "$build" --prefix "$work/prefix" --component common >/dev/null ||
  fail "the common component does not install"
update-mime-database "$work/prefix/share/mime" || fail "update-mime-database fails on the prefix"
"$info" --ppm "$work/expect.ppm" "$voyager" >/dev/null || fail "kelvoran-info cannot load $voyager"

source "$(dirname "$0")/../../desktop/xvfb.sh"
start_xvfb 1600x1200x24

# The viewer as a user would run it, with everything it keeps in the work
# folder.
run_client() {
  env -u QT_QPA_PLATFORM -u LANGUAGE LC_ALL=C.UTF-8 DISPLAY="$display" HOME="$work/home" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" \
    XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_DIRS="$work/prefix/share:/usr/local/share:/usr/share" \
    QT_PLUGIN_PATH="$qt_plugin_path" \
    "$client" "$1" >>"$work/$client.log" 2>&1 &
  viewer=$!
  pids+=("$viewer")
}
# The id of the viewer's visible window whose name fits the pattern $1.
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

# What each viewer's title says once it has read the image, and once it
# has refused the file.
case $client in
  lximage-qt)
    shown_title="*/c0896631.imq (800x800) - *"
    refused_title="*/hostile.imq (Failed to Load) - *" ;;
  gwenview)
    shown_title="c0896631.imq - 800x800 - 100%*"
    refused_title="hostile.imq*" ;;
  *) fail "no check for $client" ;;
esac

run_client "$voyager"
if [ "$client" = gwenview ]; then
  # Gwenview fits the image to its window: made larger than the image, the
  # window shows it at 100%.
  w=$(wait_window 30 "c0896631.imq - 800x800 - *") || fail "no gwenview window with the 800x800 image within 30 s"
  DISPLAY=$display xdotool windowsize "$w" 1500 1100 || fail "gwenview's window cannot be resized"
fi
# The title gives the image's size once the plugin has read it.
wait_window 30 "$shown_title" >/dev/null || fail "no $client window titled '$shown_title' within 30 s"
await_image "$client" "$viewer" "$find_image" "$work/expect.ppm" 20
kill -TERM "$viewer"
until_ok 20 gone "$viewer" || fail "$client did not end within 20 s of being told to"
wait "$viewer" 2>/dev/null || true

# A label over no image: the viewer gets an error from Qt, not a crash.
printf 'CCSD3ZF0000100000001NJPL3IF0PDS200000001 = SFDU_LABEL\r\nRECORD_TYPE = FIXED_LENGTH\r\nEND\r\n' \
  >"$work/hostile.imq"
run_client "$work/hostile.imq"
wait_window 30 "$refused_title" >/dev/null ||
  fail "$client did not show a window titled '$refused_title' for the refused file within 30 s"
alive "$viewer" || fail "$client ended on the refused file"
echo "$client (Qt $major) showed the Voyager image with the device bitmap's pixels on $display"
