# What every check that runs programs under a display of its own shares: a
# work folder (kept when the check fails), the programs it started ended on
# the way out, `fail` that names the fault with the tails of the logs and
# stops, `until_ok` polling with a time limit, and `alive`.
# usage: source session.sh NAME; a check with more to end defines
# `end_more`, which runs first.
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvoran-$1-XXXXXX")
pids=()  # everything this check started, and nothing else
end_more() { :; }
cleanup() {
  local p
  end_more
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  if [ "${keep:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $log"; tail -20 "$log"; }; done
  keep=1
  exit 1
}
# until_ok SECONDS COMMAND...: runs the command every 0.1 s until it
# succeeds; false when it has not within the time.
until_ok() {
  local end=$((SECONDS + $1))
  shift
  while :; do
    "$@" >/dev/null 2>&1 && return 0
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
alive() { kill -0 "$1" 2>/dev/null; }
