#!/usr/bin/env bash
# End to end, for real: installs the viewer, runs the installed binary under
# Xvfb with a window manager, opens the sample image, checks the pixels on
# the screen, presses Ctrl+N, closes the window and finds the profile written;
# then ends a session while the program runs and while it shows its start-up
# message; pans a large image by keys, zooms it and steps to the folder's next
# image. Every step waits for what it needs, polling with a time limit, so
# a slow machine only makes it slower; nothing is paced by fixed sleeps.
# usage: e2e.sh CMAKE BUILD_DIR KELVORAN_INFO
set -euo pipefail
cmake_cmd=$1 build=$2 info=$3
for tool in Xvfb openbox xdotool xwininfo xprop import compare convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done

source "$(dirname "$0")/../desktop/session.sh" e2e


# The id of the one window named exactly $1, mapped and viewable.
window_named() {
  local w
  for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q "Map State: IsViewable" && { echo "$w"; return 0; }
  done
  return 1
}
# Waits up to $1 seconds for the window named $2 and prints its id.
wait_window() {
  local end=$((SECONDS + $1)) w
  while :; do
    w=$(window_named "$2") && { echo "$w"; return 0; }
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
activate() { xdotool windowactivate "$1" >/dev/null 2>&1 || true; is_active "$1"; }
# Makes $1 the active window (asking again until the window manager does),
# so that typed keys reach it.
make_active() { until_ok 20 activate "$1" || fail "window $1 never became active (active: $(xdotool getactivewindow 2>&1))"; }
not_alive() { ! kill -0 "$1" 2>/dev/null; }
# Waits up to $2 seconds for process $1 to end, and gives its exit status.
wait_exit() {
  until_ok "$2" not_alive "$1" || return 124
  local rc=0
  wait "$1" || rc=$?
  return $rc
}

"$cmake_cmd" --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/kelvoran" ] || fail "no installed binary"
[ -f "$work/prefix/share/applications/kelvoran.desktop" ] || fail "no desktop entry"
[ -f "$work/prefix/share/icons/hicolor/32x32/apps/kelvoran.png" ] || fail "no icon"

sample="$build/sample/sample.bmp"
sample_path="$(cd "$(dirname "$sample")" && pwd)/sample.bmp"
"$info" --ppm "$work/expect.ppm" "$sample" >/dev/null || fail "kelvoran-info cannot load the sample"

# A display of our own.
source "$(dirname "$0")/../desktop/xvfb.sh"
start_xvfb 1024x768x24
export DISPLAY=$display

# The window manager is running once it has named its check window on the
# root window, and that window names it back.
openbox >"$work/openbox.log" 2>&1 &
wm=$!
pids+=("$wm")
wm_ready() {
  alive "$wm" || return 1
  local w
  w=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$w" ] && xprop -id "$w" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "$w"
}
until_ok 30 wm_ready || fail "the window manager did not start within 30 s"

export XDG_CONFIG_HOME="$work/config"
profile="$XDG_CONFIG_HOME/kelvoran/kelvoran.ini"
start() {
  "$work/prefix/bin/kelvoran" "$@" >>"$work/kelvoran.log" 2>&1 &
  app=$!
  pids+=("$app")
}

start "$sample"
wid=$(wait_window 30 "Kelvoran - SAMPLE.BMP") || fail "no window named after the file within 30 s"

# The view fills the window below the menu bar and was fitted to the image,
# so the image is the window's bottom rows. The screen is read until it
# shows them (the first paint may come late).
{ read -r _; read -r iw ih; } <"$work/expect.ppm"
shows_image() {
  local info_out x y w h
  info_out=$(xwininfo -id "$wid") || return 1
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info_out")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info_out")
  w=$(sed -n 's/.*Width: *//p' <<<"$info_out")
  h=$(sed -n 's/.*Height: *//p' <<<"$info_out")
  [ "$w" = "$iw" ] || { echo "window is $w wide, the image $iw" >"$work/shown.txt"; return 1; }
  import -window root "$work/screen.png" || return 1
  convert "$work/screen.png" -crop "${iw}x${ih}+${x}+$((y + h - ih))" +repage "$work/shown.png" || return 1
  local diff
  diff=$(compare -metric AE "$work/shown.png" "$work/expect.ppm" null: 2>&1) || true
  echo "image area differs from the document's bitmap in $diff pixels" >"$work/shown.txt"
  [ "$diff" = "0" ]
}
until_ok 20 shows_image || fail "$(cat "$work/shown.txt" 2>/dev/null || echo "the image never showed")"
# The program draws its own formats and its own icon: no image-format plugin
# of the toolkit was loaded on the way to the first paint.
plugins=$(grep -o '[^ ]*/imageformats/[^ ]*' "/proc/$app/maps" | sort -u || true)
[ -z "$plugins" ] || fail "image-format plugins loaded before the first paint: $plugins"

make_active "$wid"
xdotool key --clearmodifiers ctrl+n
wait_window 20 "Kelvoran - Untitled" >/dev/null || fail "Ctrl+N did not give Kelvoran - Untitled"

# Closing the window (the window manager's Alt+F4) ends the program, which
# writes its profile.
make_active "$wid"
xdotool key --clearmodifiers alt+F4
rc=0
wait_exit "$app" 30 || rc=$?
[ $rc = 124 ] && fail "the program did not exit within 30 s of its window closing"
[ $rc = 0 ] || fail "the program exited with $rc"
[ -f "$profile" ] || fail "no profile written"
grep -qx "\[Recent File List\]" "$profile" || fail "profile lacks its section: $(cat "$profile")"
grep -qx "File1=$sample_path" "$profile" || fail "profile lacks the sample: $(cat "$profile")"

# Ends the session as a desktop does (SIGTERM) and requires a clean exit.
end_session() {
  kill -TERM "$app"
  local rc=0
  wait_exit "$app" 30 || rc=$?
  [ $rc = 124 ] && fail "the program did not end within 30 s $1"
  [ $rc = 0 ] || fail "the program ended with $rc $1"
  return 0
}

# When the session ends the program is told to stop; it exits as by File >
# Exit and the profile keeps the file it has just shown.
rm -f "$profile"
start "$sample"
wait_window 30 "Kelvoran - SAMPLE.BMP" >/dev/null || fail "no window on the second start"
end_session "when told to"
grep -qx "File1=$sample_path" "$profile" || fail "no profile written at the session's end"

# Also while start-up shows its message for a file that is not there: the
# message goes, then the program, as by File > Exit.
rm -f "$profile"
start "$work/missing.gif"
wait_window 30 "KELVORAN Windows Application" >/dev/null || fail "no message for the missing file"
end_session "when told to during its start-up message"
[ -f "$profile" ] || fail "no profile written when the session ended during the start-up message"
# A large image pans from the keyboard. Each of its pixels tells where it
# lies: red and green are the low bytes of x and y, blue their high
# nibbles, so the pixel at the window's centre gives the scroll position.
# Page Down moves a tenth of the image's height, End to its right edge.
python3 "$(dirname "$0")/../support/images.py" bmp coordinates 2000 1500 "$work/big.bmp"
# The image coordinates of the pixel shown at the window's centre.
centre() {
  local info_out x y w h px
  info_out=$(xwininfo -id "$big") || return 1
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info_out")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info_out")
  w=$(sed -n 's/.*Width: *//p' <<<"$info_out")
  h=$(sed -n 's/.*Height: *//p' <<<"$info_out")
  px=$(import -window root -crop "1x1+$((x + w / 2))+$((y + h / 2))" txt:- 2>/dev/null |
    sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p')
  [ -n "$px" ] || return 1
  local r g b
  read -r r g b <<<"$px"
  echo "$((r | (b & 15) << 8)) $((g | (b >> 4) << 8))"
}
# moved X0 Y0: the centre now shows the image 150 rows lower, and far
# enough right that the view stands at the image's right edge.
moved() {
  local at
  at=$(centre) || return 1
  echo "$at" >"$work/centre.txt"
  [ "${at#* }" -eq $(($2 + 150)) ] && [ "${at% *}" -ge $(($1 + 1000)) ]
}
cp "$work/big.bmp" "$work/big2.bmp"
start "$work/big.bmp"
big=$(wait_window 30 "Kelvoran - BIG.BMP") || fail "no window for the large image"
# Scrolled nowhere yet, the centre shows a pixel of the image's top-left part.
unmoved() { local at; at=$(centre) && [ "${at% *}" -lt 1000 ] && [ "${at#* }" -lt 1000 ]; }
until_ok 20 unmoved || fail "the large image never showed at its top-left"
read -r x0 y0 < <(centre)
make_active "$big"
xdotool key --clearmodifiers Next End
until_ok 20 moved "$x0" "$y0" ||
  fail "Page Down and End moved the image from $x0 $y0 to $(cat "$work/centre.txt" 2>/dev/null)"

# The View menu's keys, typed for real: Best Fit shrinks the image into the
# window (its title then ends with the zoom), Ctrl++ zooms in a step, Space
# opens the folder's next image at the same zoom, Ctrl+0 goes back to one
# pixel a pixel.
# title_is PATTERN: the window's title matches the extended regex.
title_is() {
  local t
  t=$(xdotool getwindowname "$big" 2>/dev/null) || return 1
  echo "$t" >"$work/title.txt"
  [[ $t =~ $1 ]]
}
expect_title() {
  until_ok 20 title_is "$1" || fail "$2 (title: $(cat "$work/title.txt" 2>/dev/null))"
}
# The zoom the title ends with, in percent.
zoom_in_title() { sed -n 's/.* (\([0-9]*\)%)$/\1/p' "$work/title.txt"; }
make_active "$big"
xdotool key --clearmodifiers f
expect_title '^Kelvoran - BIG\.BMP \([0-9]+%\)$' "F did not fit the image to the window"
fit=$(zoom_in_title)
[ "$fit" -lt 100 ] || fail "Best Fit shows the 2000x1500 image at $fit %"
zoomed_in() { title_is '^Kelvoran - BIG\.BMP \([0-9]+%\)$' && [ "$(zoom_in_title)" -gt "$fit" ]; }
xdotool key --clearmodifiers ctrl+plus
until_ok 20 zoomed_in || fail "Ctrl++ did not zoom in from $fit % (title: $(cat "$work/title.txt"))"
zoomed=$(zoom_in_title)
xdotool key --clearmodifiers space
expect_title "^Kelvoran - BIG2\\.BMP \\($zoomed%\\)\$" "Space did not open the next image at $zoomed %"
xdotool key --clearmodifiers ctrl+0
expect_title '^Kelvoran - BIG2\.BMP$' "Ctrl+0 did not go back to actual size"
end_session "after zooming and stepping to the next image"

echo "end-to-end check passed on $display"
