#!/usr/bin/env bash
# Without a display: kelvoran --help and --version answer on standard
# output and write nothing; scripts/run.sh says in one line that there is
# no display and prints kelvoran-info's report of the sample.
# usage: headless_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
source "$(dirname "$0")/common.sh" headless
mkdir "$work/config" "$work/cwd"
headless() { (cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" "$@"); }

rc=0
out=$(headless "$build/app/kelvoran" --help 2>"$work/err") || rc=$?
[ $rc = 0 ] || fail "--help exited with $rc: $(cat "$work/err")"
grep -q '^usage: kelvoran \[FILE\]$' <<<"$out" || fail "--help printed: $out"
rc=0
out=$(headless "$build/app/kelvoran" --version 2>"$work/err") || rc=$?
[ $rc = 0 ] || fail "--version exited with $rc: $(cat "$work/err")"
[ "$out" = "kelvoran 1.0.001" ] || fail "--version printed: $out"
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
