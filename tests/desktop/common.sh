# What every desktop check shares: a work folder of its own, removed at the
# end; `fail` records a fault and goes on, so one run names them all;
# `needs` stops at once when a tool is missing; `use_corpus` finds the
# corpus of real files; `finish` ends the check.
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
source "$(dirname "${BASH_SOURCE[0]}")/corpus.sh"
# finish MESSAGE: prints MESSAGE when nothing failed; the exit status says:
# 0, 1 for a failure, or 77 (a skip) when the checks held but those of the
# corpus's files could not run.
finish() {
  [ $failed = 0 ] || exit 1
  if [ -n "$corpus_missing" ]; then
    echo "$1, but the corpus's files were skipped: $corpus_missing"
    exit 77
  fi
  echo "$1"
  exit 0
}
