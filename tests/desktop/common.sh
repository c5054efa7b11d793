# What every desktop check shares: a work folder of its own, removed at the
# end; `fail` records a fault and goes on, so one run names them all;
# `needs` stops at once when a tool is missing; `finish` ends the check.
# usage: source common.sh NAME
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvoran-$1-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
needs() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
  done
}
# finish MESSAGE: prints MESSAGE when nothing failed; the exit status says.
finish() {
  [ $failed = 0 ] && echo "$1"
  exit $failed
}
