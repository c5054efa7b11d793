#!/usr/bin/env bash
# End to end, for real: installs the viewer, runs the installed binary under
# Xvfb with a window manager, opens the sample image, checks the pixels on
# the screen, presses Ctrl+N, closes the window and finds the profile written.
# usage: e2e.sh CMAKE BUILD_DIR KELVORAN_INFO
set -euo pipefail
cmake_cmd=$1 build=$2 info=$3
for tool in Xvfb openbox xdotool xwininfo import compare; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvoran-e2e-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "${keep:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; keep=1; exit 1; }

# Waits up to $1 seconds for a window whose name is exactly $2.
wait_window() {
  local end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do
    if wid=$(xdotool search --name "^$2\$" 2>/dev/null | head -1) && [ -n "$wid" ]; then
      echo "$wid"; return 0
    fi
    sleep 0.2
  done
  return 1
}

"$cmake_cmd" --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/kelvoran" ] || fail "no installed binary"
[ -f "$work/prefix/share/applications/kelvoran.desktop" ] || fail "no desktop entry"
[ -f "$work/prefix/share/icons/hicolor/32x32/apps/kelvoran.png" ] || fail "no icon"

sample="$build/sample/sample.bmp"
"$info" --ppm "$work/expect.ppm" "$sample" >/dev/null || fail "kelvoran-info cannot load the sample"

# A display of our own, whichever number is free.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

export XDG_CONFIG_HOME="$work/config"
"$work/prefix/bin/kelvoran" "$sample" >"$work/kelvoran.log" 2>&1 &
app=$!
pids+=($app)

wid=$(wait_window 20 "Kelvoran - SAMPLE.BMP") || fail "no window named after the file"
sleep 1
import -window root "$work/screen.png"
# The view fills the window below the menu bar and was fitted to the image,
# so the image is the window's bottom rows.
info_out=$(xwininfo -id "$wid")
X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info_out")
Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info_out")
WIDTH=$(sed -n 's/.*Width: *//p' <<<"$info_out")
HEIGHT=$(sed -n 's/.*Height: *//p' <<<"$info_out")
{ read -r _; read -r iw ih; } <"$work/expect.ppm"
[ "$WIDTH" = "$iw" ] || fail "window is $WIDTH wide, the image $iw"
convert "$work/screen.png" -crop "${iw}x${ih}+${X}+$((Y + HEIGHT - ih))" +repage "$work/shown.png"
diff=$(compare -metric AE "$work/shown.png" "$work/expect.ppm" null: 2>&1 || true)
[ "$diff" = "0" ] || fail "image area differs from the document's bitmap in $diff pixels"

xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool key --clearmodifiers ctrl+n
wait_window 10 "Kelvoran - Untitled" >/dev/null || fail "Ctrl+N did not give Kelvoran - Untitled"

# Closing the window ends the program, which writes its profile.
xdotool key --clearmodifiers alt+F4
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program did not exit when its window closed"
wait "$app" || fail "the program exited with $?"
profile="$XDG_CONFIG_HOME/kelvoran/kelvoran.ini"
[ -f "$profile" ] || fail "no profile written"
grep -qx "File1=$(cd "$(dirname "$sample")" && pwd)/sample.bmp" "$profile" || fail "profile lacks the sample: $(cat "$profile")"
grep -qx "\[Recent File List\]" "$profile" || fail "profile lacks its section"
# When the session ends the program is told to stop; it exits as by File >
# Exit and the profile keeps the file it has just shown.
rm -f "$profile"
"$work/prefix/bin/kelvoran" "$sample" >>"$work/kelvoran.log" 2>&1 &
app=$!
pids+=($app)
wait_window 20 "Kelvoran - SAMPLE.BMP" >/dev/null || fail "no window on the second start"
kill -TERM "$app"
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program did not end when told to"
wait "$app" || fail "the program ended with $? when told to"
grep -qx "File1=$(cd "$(dirname "$sample")" && pwd)/sample.bmp" "$profile" || fail "no profile written at the session's end"
echo "end-to-end check passed"
