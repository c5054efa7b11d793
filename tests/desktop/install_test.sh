#!/usr/bin/env bash
# The installed tree: every program, the desktop entry, the MIME package,
# the thumbnailer's registration, the metainfo, the man pages and the icons
# where a desktop looks for them, each valid by its own tools, and the
# scalable icon of the same design as the PNGs.
# usage: install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake_cmd=$1 build=$2
source "$(dirname "$0")/common.sh" install
needs desktop-file-validate appstreamcli update-mime-database rsvg-convert identify compare man

"$cmake_cmd" --install "$build" --prefix "$work/p" >/dev/null
share="$work/p/share"
for prog in kelvoran kelvoran-info kelvoran-thumbnailer; do
  [ -x "$work/p/bin/$prog" ] || fail "no bin/$prog"
  page="$share/man/man1/$prog.1.gz"
  if [ -f "$page" ]; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot show $prog.1"
    [ -z "$warnings" ] || fail "$prog.1: $warnings"
    zcat "$page" | grep -q "^$prog \\\\- " || zcat "$page" | grep -q "^${prog//-/\\\\-} \\\\- " ||
      fail "$prog.1 has no NAME line"
  else
    fail "no man page for $prog"
  fi
done

desktop="$share/applications/kelvoran.desktop"
[ -f "$desktop" ] && desktop-file-validate "$desktop" || fail "desktop entry missing or invalid"
metainfo="$share/metainfo/org.kelvoran.Kelvoran.metainfo.xml"
# Valid, but for the one warning newer validators give for the homepage
# the project does not have: any other error or warning fails it.
if [ -f "$metainfo" ]; then
  as_rc=0
  appstreamcli validate --no-net --no-color "$metainfo" >"$work/as.log" 2>&1 || as_rc=$?
  others=$(grep -E '^[EW]: ' "$work/as.log" | grep -vE '^W: [^ ]+: url-homepage-missing( |$)' || true)
  if [ -n "$others" ] || { [ $as_rc != 0 ] && ! grep -qE '^W: [^ ]+: url-homepage-missing( |$)' "$work/as.log"; }; then
    fail "metainfo invalid: $(cat "$work/as.log")"
  fi
else
  fail "no metainfo"
fi
grep -q '<launchable type="desktop-id">kelvoran.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch the desktop entry"

mime="$share/mime/packages/kelvoran-pds.xml"
if [ -f "$mime" ]; then
  update-mime-database "$share/mime" >"$work/mime.log" 2>&1 || fail "update-mime-database failed"
  grep -qx 'image/x-pds' "$share/mime/types" || fail "image/x-pds is not in the built database"
else
  fail "no MIME package"
fi

thumbnailer="$share/thumbnailers/kelvoran.thumbnailer"
if [ -f "$thumbnailer" ]; then
  grep -qx '\[Thumbnailer Entry\]' "$thumbnailer" || fail "thumbnailer file lacks its group"
  grep -qx 'Exec=kelvoran-thumbnailer -s %s %i %o' "$thumbnailer" || fail "thumbnailer Exec line"
  grep -qx 'MimeType=image/x-pds;' "$thumbnailer" || fail "thumbnailer MimeType line"
else
  fail "no thumbnailer file"
fi

icons="$share/icons/hicolor"
for size in 16 24 32 48 64 128 256; do
  png="$icons/${size}x${size}/apps/kelvoran.png"
  [ -f "$png" ] || { fail "no ${size}x${size} icon"; continue; }
  [ "$(identify -format '%m %wx%h' "$png")" = "PNG ${size}x${size}" ] || fail "$png is $(identify "$png")"
done
svg="$icons/scalable/apps/kelvoran.svg"
if [ -f "$svg" ]; then
  # At whole multiples of the resource the SVG gives exactly the PNG.
  for size in 32 256; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$work/svg$size.png" || fail "rsvg-convert cannot draw the SVG"
    diff=$(compare -metric AE "$work/svg$size.png" "$icons/${size}x${size}/apps/kelvoran.png" null: 2>&1) || true
    [ "$diff" = 0 ] || fail "the SVG at $size differs from the PNG in $diff pixels"
  done
else
  fail "no scalable icon"
fi
finish "the installed tree is complete and valid"
