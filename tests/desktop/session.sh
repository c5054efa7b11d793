# What every check that runs programs under a display of its own shares: a
# work folder (kept when the check fails), the programs it started ended on
# the way out, `fail` that names the fault with the tails of the logs and
# stops, `until_ok` polling with a time limit, `alive`, and `start_in_bus`
# for a program that needs a session bus of its own, `own_home` for one
# that needs a home of its own.
# usage: source session.sh NAME
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvoran-$1-XXXXXX")
pids=()  # everything this check started, and nothing else
bus=""   # start_in_bus's runner of the session bus, which ends its bus once the program has ended
cleanup() {
  local p
  if [ -n "$bus" ]; then
    [ -s "$work/bus.pid" ] && kill -TERM "$(cat "$work/bus.pid")" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$bus" 2>/dev/null || break; sleep 0.1; done
    kill -TERM "$bus" 2>/dev/null || true
    wait "$bus" 2>/dev/null || true
  fi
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
# start_in_bus NAME SECONDS COMMAND...: COMMAND in a session bus of its
# own, its output in $work/name.log (NAME in lower case); sets `started` to
# its pid once it runs, a failure "NAME did not start" when it has not
# within SECONDS. The program, then the bus, are ended on the way out,
# before everything in `pids`.
start_in_bus() {
  local name=$1 seconds=$2
  shift 2
  dbus-run-session -- sh -c 'echo $$ >"$1" && shift && exec "$@"' sh "$work/bus.pid" \
    "$@" >"$work/${name,,}.log" 2>&1 &
  bus=$!
  until_ok "$seconds" test -s "$work/bus.pid" || fail "$name did not start"
  started=$(cat "$work/bus.pid")
}
# own_home MIME_XML DATA_DIRS: HOME and the XDG folders in the work
# folder, XDG_DATA_DIRS set to DATA_DIRS, and the type of MIME_XML in the
# home's MIME database.
own_home() {
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
  export XDG_DATA_HOME=$work/home/.local/share XDG_DATA_DIRS=$2 XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$XDG_DATA_HOME/mime/packages" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  cp "$1" "$XDG_DATA_HOME/mime/packages/"
  update-mime-database "$XDG_DATA_HOME/mime" >/dev/null 2>&1 || fail "update-mime-database failed"
}
