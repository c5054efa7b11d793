# A display of the check's own. The server's lock file is taken atomically;
# should another server win the race for a number, ours exits and the next
# number is tried. The display is ours once the lock names our server and
# it answers.
# usage: start_xvfb FIRST LAST GEOMETRY: sets `display` and adds the
# server to the caller's `pids`; uses the caller's `alive`, `fail` and
# `work`.
start_xvfb() {
  local first=$1 last=$2 geometry=$3 n xvfb rc end
  display=""
  for n in $(seq "$first" "$last"); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    # -noreset: by default the server resets when its last client leaves,
    # and a client connecting during the reset (a window manager, right
    # after the probe below) is refused.
    Xvfb ":$n" -screen 0 "$geometry" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    end=$((SECONDS + 30))
    while :; do
      rc=0
      xvfb_up "$n" "$xvfb" >/dev/null 2>&1 || rc=$?
      [ $rc = 0 ] && break
      [ $rc = 2 ] && break  # lost the number to another server
      [ $SECONDS -lt $end ] || break
      sleep 0.1
    done
    if [ $rc = 0 ]; then
      pids+=("$xvfb")
      display=":$n"
      return 0
    fi
    kill -KILL "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    [ $rc = 2 ] || fail "Xvfb on :$n did not accept connections within 30 s"
  done
  fail "no free display from :$first to :$last"
}
ours() { [ "$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)" = "$2" ] && xdpyinfo -display ":$1"; }
xvfb_up() { alive "$2" || return 2; ours "$1" "$2"; }
# A display that the server chooses itself, free by its own locks
# (-displayfd: it names the number once it accepts connections).
# usage: start_free_xvfb GEOMETRY: sets `display` and adds the server to
# the caller's `pids`; uses the caller's `until_ok`, `fail` and `work`.
start_free_xvfb() {
  : >"$work/display.txt"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$work/display.txt" >"$work/xvfb.log" 2>&1 &
  pids+=("$!")
  until_ok 30 grep -qx '[0-9][0-9]*' "$work/display.txt" || fail "Xvfb named no display within 30 s"
  display=":$(cat "$work/display.txt")"
}
