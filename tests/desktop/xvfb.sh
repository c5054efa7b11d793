# A display of the check's own: Xvfb takes the first number no other server
# holds and writes it on a descriptor once it accepts connections, so two
# runs of the checks, or a user's own server, never meet on one display.
# usage: start_xvfb GEOMETRY: sets `display` and adds the server to the
# caller's `pids`; uses the caller's `alive`, `fail`, `until_ok` and `work`.
start_xvfb() {
  local geometry=$1 xvfb
  display=""
  : >"$work/xvfb.display"
  # -noreset: by default the server resets when its last client leaves,
  # and a client connecting during the reset is refused.
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset \
    3>"$work/xvfb.display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  xvfb_named() { alive "$xvfb" && grep -qx '[0-9][0-9]*' "$work/xvfb.display"; }
  until_ok 30 xvfb_named || fail "Xvfb named no display within 30 s"
  display=":$(cat "$work/xvfb.display")"
}

# The screen read until it shows the P6 image EXPECT whole, at one place
# (the first paint may come late), for at most SECONDS; a failure of the
# check, naming NAME, when the program PID ends first or the image never
# shows. Reads the screen of the display `start_xvfb` started.
# usage: await_image NAME PID IMAGES_PY EXPECT SECONDS: prints where it lies.
await_image() {
  local name=$1 pid=$2 images=$3 expect=$4 seconds=$5
  shows_image() {
    alive "$pid" || { echo "$name ended" >"$work/shown.txt"; return 1; }
    xwd -display "$display" -root -silent >"$work/screen.xwd" || return 1
    python3 "$images" find "$work/screen.xwd" "$expect" >"$work/shown.txt"
  }
  until_ok "$seconds" shows_image || fail "$name: $(cat "$work/shown.txt" 2>/dev/null || echo "the image never showed")"
  echo "$name: $(cat "$work/shown.txt")"
}
