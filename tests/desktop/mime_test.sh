#!/usr/bin/env bash
# The MIME package and the desktop entry, installed into a prefix of their
# own: GIO must type the Voyager files, a label-only PDS file and any
# `.imq` as image/x-pds, leave a zero-filled disk.img as the system types it
# without Kelvoran, keep GIF and BMP as they were, and offer Kelvoran for
# every type the entry claims.
# usage: mime_test.sh SOURCE_DIR CORPUS_DIR SAMPLE_DIR
set -euo pipefail
src=$1 samples=$3
source "$(dirname "$0")/common.sh" mime
use_corpus "$2"
needs update-mime-database update-desktop-database gio

mkdir -p "$work/share/mime/packages" "$work/share/applications" "$work/files" "$work/home" "$work/bare"
head -c 65536 /dev/zero >"$work/files/disk.img"
# What the system alone makes of a disk image, whatever it calls it.
system_img=$(XDG_DATA_HOME="$work/bare" XDG_DATA_DIRS=/usr/share HOME="$work/home" \
  gio info -a standard::content-type "$work/files/disk.img" | sed -n 's/^ *standard::content-type: //p')
[ -n "$system_img" ] && [ "$system_img" != image/x-pds ] || fail "the system types disk.img '$system_img'"
cp "$src/desktop/kelvoran-pds.xml" "$work/share/mime/packages/"
cp "$src/app/kelvoran.desktop" "$work/share/applications/"
update-mime-database "$work/share/mime" 2>/dev/null
update-desktop-database "$work/share/applications"
export XDG_DATA_HOME="$work/share" XDG_DATA_DIRS="/usr/share" HOME="$work/home"
export XDG_CONFIG_HOME="$work/home/.config" XDG_CONFIG_DIRS="$work/none"

type_of() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
expect_type() {
  local got
  got=$(type_of "$2")
  [ "$got" = "$1" ] || fail "$(basename "$2") is typed '$got', not $1"
}

if [ -z "$corpus_missing" ]; then
  for f in "$corpus"/pds/voyager/*.imq; do expect_type image/x-pds "$f"; done
fi
# A label alone (no image behind it) under a name that no glob knows.
printf 'NJPL1I00PDS100000000 = SFDU_LABEL\r\nRECORD_TYPE = FIXED_LENGTH\r\nEND\r\n' >"$work/files/c1234567.label"
expect_type image/x-pds "$work/files/c1234567.label"
# Found as far into the file as the viewer looks, and no farther.
{ head -c 489 /dev/zero; printf 'SFDU_LABEL'; } >"$work/files/late-label"
expect_type image/x-pds "$work/files/late-label"
printf 'njpl1i00pds100000000 = sfdu_label\nend\n' >"$work/files/lower-case-label"
expect_type image/x-pds "$work/files/lower-case-label"
{ head -c 490 /dev/zero | tr '\0' ' '; printf 'SFDU_LABEL'; } >"$work/files/too-late-label"
[ "$(type_of "$work/files/too-late-label")" != image/x-pds ] || fail "SFDU_LABEL at byte 490 is typed image/x-pds"
expect_type "$system_img" "$work/files/disk.img"
# Named .imq, a file is a PDS image without its label too.
head -c 4096 /dev/zero >"$work/files/blank.imq"
expect_type image/x-pds "$work/files/blank.imq"
expect_type image/gif "$samples/sample.gif"
expect_type image/bmp "$samples/sample.bmp"
expect_type image/x-pds "$samples/sample.imq"

# "Open With": the entry is registered for each type it claims. GIO offers
# only programs it finds on PATH; a stand-in does here.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/kelvoran"
chmod +x "$work/bin/kelvoran"
export PATH="$work/bin:$PATH"
for t in image/bmp image/x-bmp image/x-ms-bmp image/gif image/x-pds; do
  apps=$(gio mime "$t")
  grep -q 'kelvoran.desktop' <<<"$apps" || fail "Kelvoran is not offered for $t"
done
finish "MIME types as expected"
