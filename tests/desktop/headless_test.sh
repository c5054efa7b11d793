#!/usr/bin/env bash
# Without a display: kelvoran --help, -h and --version answer on standard
# output and write nothing; the viewer itself says in one line on standard
# error that it cannot open a display and ends with status 1, whether none
# is named or the one named does not answer; scripts/run.sh says in one
# line that there is no display and prints kelvoran-info's report of the
# sample.
# usage: headless_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
source "$(dirname "$0")/common.sh" headless
mkdir "$work/config" "$work/cwd"
headless() {
  (cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE \
    XDG_CONFIG_HOME="$work/config" "$@")
}

rc=0
out=$(headless "$build/app/kelvoran" --help 2>"$work/err") || rc=$?
[ $rc = 0 ] || fail "--help exited with $rc: $(cat "$work/err")"
grep -q '^usage: kelvoran \[--fit\] \[FILE\]$' <<<"$out" || fail "--help printed: $out"
rc=0
out=$(headless "$build/app/kelvoran" --version 2>"$work/err") || rc=$?
[ $rc = 0 ] || fail "--version exited with $rc: $(cat "$work/err")"
[ "$out" = "kelvoran 1.0.002" ] || fail "--version printed: $out"
rc=0
out=$(headless "$build/app/kelvoran" -h 2>"$work/err") || rc=$?
[ $rc = 0 ] || fail "-h exited with $rc: $(cat "$work/err")"
[ "$out" = "$(headless "$build/app/kelvoran" --help)" ] || fail "-h printed: $out"

# An X display no server holds: no socket and no lock for its number.
dead=4917
while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ]; do dead=$((dead + 1)); done
# no_display WANT_LINE ENV...: the viewer, asked to open the sample with
# the environment given, writes exactly that line on stderr, nothing on
# stdout, and ends with status 1 (not a signal, no core dump).
no_display() {
  local want=$1 rc=0 out
  shift
  out=$(headless env "$@" "$build/app/kelvoran" "$build/sample/sample.bmp" 2>"$work/err") || rc=$?
  [ $rc = 1 ] || fail "without a display ($*) the viewer ended with $rc: $(head -3 "$work/err")"
  [ -z "$out" ] || fail "without a display ($*) the viewer printed: $out"
  [ "$(cat "$work/err")" = "$want" ] || fail "without a display ($*) the viewer said: $(cat "$work/err")"
}
no_display "kelvoran: cannot open a display: DISPLAY is not set, WAYLAND_DISPLAY is not set"
no_display "kelvoran: cannot open a display: DISPLAY is \":$dead\", WAYLAND_DISPLAY is not set" DISPLAY=":$dead"
no_display "kelvoran: cannot open a display: DISPLAY is not set, WAYLAND_DISPLAY is not set, QT_QPA_PLATFORM is \"xcb\"" \
  QT_QPA_PLATFORM=xcb
[ -z "$(ls -A "$work/config")" ] || fail "--help or --version wrote $(ls -A "$work/config")"

rc=0
out=$(headless bash "$src/scripts/run.sh" "$build" 2>"$work/err") || rc=$?
[ $rc = 0 ] || fail "run.sh exited with $rc: $(tail -5 "$work/err")"
[ "$(head -1 <<<"$out")" = "No display to show the viewer on; what kelvoran-info makes of $(cd "$build/sample" && pwd)/sample.bmp:" ] ||
  fail "run.sh's first line: $(head -1 <<<"$out")"
[ "$(tail -n +2 <<<"$out")" = "$("$build/tools/kelvoran-info" "$build/sample/sample.bmp")" ] ||
  fail "run.sh did not print kelvoran-info's report: $out"
[ -z "$(ls -A "$work/config")" ] || fail "run.sh wrote $(ls -A "$work/config")"
finish "the display-less cases hold"
