#!/usr/bin/env bash
# The Debian package: built by CPack with its library dependencies worked
# out by dpkg-shlibdeps, holding the installed tree under /usr, and free of
# lintian errors.
# usage: deb_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack_cmd=$1 build=$2
source "$(dirname "$0")/common.sh" deb
needs dpkg-deb dpkg-shlibdeps lintian fakeroot

(cd "$build" && "$cpack_cmd" -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/kelvoran_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6gui6 libqt6widgets6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb -c "$deb")
for f in usr/bin/kelvoran usr/bin/kelvoran-info usr/bin/kelvoran-thumbnailer \
         usr/share/applications/kelvoran.desktop usr/share/mime/packages/kelvoran-pds.xml \
         usr/share/thumbnailers/kelvoran.thumbnailer usr/share/doc/kelvoran/copyright \
         usr/share/man/man1/kelvoran.1.gz usr/share/icons/hicolor/scalable/apps/kelvoran.svg; do
  grep -q " \./$f\$" <<<"$contents" || fail "the package lacks /$f"
done
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian: $(grep -v 'root privileges' "$work/lintian.log")"
finish "the package builds and lintian finds no error"
