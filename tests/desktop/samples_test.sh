#!/usr/bin/env bash
# The build's samples, one of each format, as the README promises them:
# each loads as its format; the GIF carries a comment of two lines; the PDS
# image is small and Huffman first-difference compressed.
# usage: samples_test.sh KELVORAN_INFO SAMPLE_DIR
set -euo pipefail
info=$1 samples=$2
source "$(dirname "$0")/common.sh" samples

for s in bmp:BMP:200:100 gif:GIF: imq:PDS:; do
  IFS=: read -r ext format width height <<<"$s"
  report=$("$info" --comment "$work/$ext.comment" "$samples/sample.$ext") || fail "sample.$ext does not load"
  grep -qx "format: $format" <<<"$report" || fail "sample.$ext is not read as $format"
  [ -z "$width" ] || grep -qx "width: $width" <<<"$report" || fail "sample.$ext is not $width wide"
  [ -z "$height" ] || grep -qx "height: $height" <<<"$report" || fail "sample.$ext is not $height high"
done
# Two lines: one line break inside, none at the end.
comment="$work/gif.comment"
[ -s "$comment" ] || fail "sample.gif has no comment"
[ "$(tr -cd '\n' <"$comment" | wc -c)" = 1 ] && [ "$(tail -c 1 "$comment" | od -An -c | tr -d ' ')" != '\n' ] ||
  fail "sample.gif's comment is not two lines: $(cat -A "$comment")"
grep -aq '\^ENCODING_HISTOGRAM' "$samples/sample.imq" && grep -aq 'HUFFMAN_FIRST_DIFFERENCE' "$samples/sample.imq" ||
  fail "sample.imq is not Huffman first-difference compressed"
size=$(stat -c %s "$samples/sample.imq")
report=$("$info" "$samples/sample.imq")
pixels=$(( $(sed -n 's/^width: //p' <<<"$report") * $(sed -n 's/^height: //p' <<<"$report") ))
[ "$size" -lt "$pixels" ] && [ "$size" -lt 16384 ] || fail "sample.imq is $size bytes for $pixels samples"
finish "the samples are as the README says"
