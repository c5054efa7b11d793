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
