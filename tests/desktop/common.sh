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
# use_corpus DEFAULT: sets corpus to $KELVORAN_CORPUS_DIR, or DEFAULT when
# that is unset, and corpus_missing to the line that says the corpus is not
# there (empty when it is). When the run requires the corpus
# ($KELVORAN_REQUIRE_CORPUS), a missing one fails at once.
corpus_missing=""
use_corpus() {
  corpus=${KELVORAN_CORPUS_DIR:-$1}
  local format
  for format in bmp gif pds; do
    [ -f "$corpus/$format/expect.tsv" ] && continue
    corpus_missing="no corpus of real files in $corpus (no $format/expect.tsv there); set KELVORAN_CORPUS_DIR to its folder"
    break
  done
  [ -n "$corpus_missing" ] || return 0
  case "${KELVORAN_REQUIRE_CORPUS:-}" in
    "" | 0 | [Oo][Ff][Ff] | [Nn][Oo] | [Ff][Aa][Ll][Ss][Ee]) ;;
    *) echo "FAIL: $corpus_missing (KELVORAN_REQUIRE_CORPUS is set)"; exit 1 ;;
  esac
}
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
