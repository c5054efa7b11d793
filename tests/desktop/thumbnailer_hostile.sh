#!/usr/bin/env bash
# The thumbnailer on what a file manager may hand it: every corpus file that
# is to be refused or merely survived, every fuzzer seed and regression
# file, a FIFO that never delivers a byte, and an output it cannot write.
# Each run must end by itself with 0 (a PNG written) or a failure status
# with no output and no temporary file left; never by a signal.
# usage: thumbnailer_hostile.sh THUMBNAILER KELVORAN_INFO CORPUS_DIR FUZZ_DIR
set -euo pipefail
thumbnailer=$1 info=$2 fuzz=$4
source "$(dirname "$0")/common.sh" thumb
use_corpus "$3"

# check INPUT [STATUSES...]: runs it, and requires one of the statuses
# (default: 0 or 1) and an output exactly when the status is 0.
check() {
  local input=$1 rc=0
  shift
  local allowed=("${@:-0}")
  [ $# -gt 0 ] || allowed=(0 1)
  rm -rf "$work/out" && mkdir "$work/out"
  "$thumbnailer" -s 128 "$input" "$work/out/thumb.png" >/dev/null 2>"$work/stderr" || rc=$?
  local ok=0 s
  for s in "${allowed[@]}"; do [ "$rc" = "$s" ] && ok=1; done
  [ $ok = 1 ] || { fail "$input: exit status $rc: $(tail -3 "$work/stderr")"; return; }
  if [ "$rc" = 0 ]; then
    [ "$(ls "$work/out")" = thumb.png ] || fail "$input: left $(ls "$work/out")"
    [ "$(head -c 8 "$work/out/thumb.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
      fail "$input: the output is no PNG"
  else
    [ -z "$(ls "$work/out")" ] || fail "$input: failed with $rc but left $(ls "$work/out")"
  fi
}

n=0
for format in bmp gif pds; do
  [ -z "$corpus_missing" ] || break
  while IFS=$'\t' read -r file expect _; do
    case "$expect" in refuse | survive) ;; *) continue ;; esac
    # A refused file fails; one that may only survive may also load.
    if [ "$expect" = refuse ]; then check "$corpus/$format/$file" 1; else check "$corpus/$format/$file"; fi
    n=$((n + 1))
  done < <(tail -n +2 "$corpus/$format/expect.tsv")
done
[ -n "$corpus_missing" ] || [ $n -gt 250 ] || fail "only $n hostile files found in the corpus"
seeds=0
while IFS= read -r -d '' f; do
  check "$f"
  seeds=$((seeds + 1))
done < <(find "$fuzz/seeds" "$fuzz/regressions" -type f -print0)
[ $seeds -gt 50 ] || fail "only $seeds fuzzer seeds and regression files found"
n=$((n + seeds))

# A header alone that claims 9000 x 9000 pixels: the viewer shows it (its
# rows missing), but its 324 MB device bitmap is beyond the thumbnailer's
# smaller memory cap.
python3 "$(dirname "$0")/../support/images.py" bmp header-only 9000 9000 "$work/huge.bmp"
grep -qx 'loaded: yes' <<<"$("$info" "$work/huge.bmp")" || fail "the viewer does not load the 9000 x 9000 header"
check "$work/huge.bmp" 1

# A FIFO that no one writes would block a reader for ever: the file layer
# refuses it at once, before the time bound is needed.
mkfifo "$work/never.imq"
check "$work/never.imq" 1
# An output folder that does not exist: a failure, not a crash.
rc=0
"$thumbnailer" -s 128 "$fuzz/seeds/pds_fuzz/compressed.imq" "$work/missing/thumb.png" 2>/dev/null || rc=$?
[ $rc = 1 ] || fail "an unwritable output gave status $rc"
# Sizes it cannot honour are usage errors.
for size in 0 -5 x 99999; do
  rc=0
  "$thumbnailer" -s "$size" "$fuzz/seeds/pds_fuzz/compressed.imq" "$work/t.png" 2>/dev/null || rc=$?
  [ $rc = 2 ] && [ ! -e "$work/t.png" ] || fail "size '$size' gave status $rc"
done
finish "the thumbnailer held on $n hostile files"
