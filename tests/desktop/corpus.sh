# The corpus of real files, for the checks that need it.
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
# skip_without_corpus DEFAULT: use_corpus, then ends the check as skipped
# (77, which CTest is told means so) when the corpus is not there.
skip_without_corpus() {
  use_corpus "$1"
  [ -z "$corpus_missing" ] || { echo "$corpus_missing"; exit 77; }
}
