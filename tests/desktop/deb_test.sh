#!/usr/bin/env bash
# The Debian packages, made by CPack from the install components: the
# viewer's, kelvoran-common with the MIME type, and (when they are built)
# the gdk-pixbuf loader's, the Qt 5 plugin's and the KIO plug-in's. Each holds its files under
# /usr with its library dependencies worked out by dpkg-shlibdeps, the
# loader and the plugin nothing of the viewer's; each is free of lintian
# errors; and all of them, the program, its man pages, the changelog and the
# metainfo give one version and one licence.
# usage: deb_test.sh CPACK BUILD_DIR SOURCE_DIR KELVORAN PIXBUF_LOADER_BUILT QT5_PLUGIN_BUILT [KIO_PLUGIN_BUILT]
set -euo pipefail
cpack_cmd=$1 build=$2 src=$3 kelvoran=$4 with_pixbuf=$5 with_qt5=$6 with_kio=${7:-0}
source "$(dirname "$0")/common.sh" deb
needs dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian fakeroot

(cd "$build" && "$cpack_cmd" -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }

# The version: the program's own word for it first.
mkdir "$work/cwd"
version=$(cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/cwd" "$kelvoran" --version)
version=${version#kelvoran }
[[ $version =~ ^[0-9]+(\.[0-9]+)+$ ]] || fail "kelvoran --version gave '$version'"
changelog=$(dpkg-parsechangelog -l "$src/desktop/debian/changelog" -S Version)
[ "$changelog" = "$version" ] || fail "the changelog's latest entry is $changelog, the program $version"
metainfo="$src/desktop/org.kelvoran.Kelvoran.metainfo.xml"
release=$(grep -m1 -o '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the metainfo's latest release is $release, the program $version"
for page in "$src"/desktop/man/*.1; do
  grep -q "^\.TH .* \"Kelvoran $version\" " "$page" || fail "$(basename "$page") does not say Kelvoran $version"
done

# The licence: the metainfo's SPDX names and the copyright file's stanzas.
[ "$(head -1 "$src/LICENSE")" = "MIT License" ] || fail "LICENSE is not the MIT licence"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo's project_license is not MIT"
metadata_license=$(grep -o '<metadata_license>[^<]*' "$metainfo" | cut -d'>' -f2)
copyright="$src/desktop/debian/copyright"
# License of the stanza for FILES: the copyright file's word for it.
stanza_license() { awk -v files="$1" '/^Files:/ { f = ($2 == files) } f && /^License:/ { print $2; exit }' "$copyright"; }
[ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not in the machine-readable format"
# Expat is the copyright format's name for the MIT licence.
[ "$(stanza_license '*')" = Expat ] || fail "Files: * is under $(stanza_license '*'), not the MIT (Expat) licence"
[ "$(stanza_license desktop/org.kelvoran.Kelvoran.metainfo.xml)" = "$metadata_license" ] ||
  fail "the metainfo's stanza does not give its metadata licence $metadata_license"

# check_package NAME ARCH MUST_DEPEND FILES...: the package's fields, that its
# Depends name each of MUST_DEPEND (space-separated) and nothing of the
# viewer's, and its files.
check_package() {
  local name=$1 arch=$2 must=$3
  shift 3
  local deb="$work/${name}_${version}_$arch.deb"
  [ -f "$deb" ] || { fail "no $(basename "$deb"); CPack made: $(cd "$work" && ls ./*.deb)"; return; }
  [ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "$name: Package is $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$name: Version is $(dpkg-deb -f "$deb" Version), not $version"
  local depends lib f
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in $must; do
    grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "$name: Depends lacks $lib: $depends"
  done
  # KIO's plug-ins are Qt 6 modules; the others need no Qt 6.
  if [ "$name" = kelvoran-kio-thumbnailer ]; then
    grep -Eq '(^|, )kelvoran( |,|$)' <<<"$depends" && fail "$name depends on the viewer: $depends"
  elif [ "$name" != kelvoran ]; then
    grep -Eq '(^|, )kelvoran( |,|$)|libqt6' <<<"$depends" && fail "$name depends on the viewer's: $depends"
  fi
  local contents
  contents=$(dpkg-deb -c "$deb")
  for f in "$@"; do
    grep -q " \./$f\$" <<<"$contents" || fail "$name lacks /$f"
  done
  # Its copyright and changelog, or (depending on it) kelvoran-common's.
  if [ "$name" = kelvoran ] || [ "$name" = kelvoran-common ]; then
    for f in "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.gz"; do
      grep -q " \./$f\$" <<<"$contents" || fail "$name lacks /$f"
    done
    cmp -s <(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$name/copyright") "$copyright" ||
      fail "$name's copyright file is not desktop/debian/copyright"
  else
    grep -q " \./usr/share/doc/$name -> kelvoran-common\$" <<<"$contents" ||
      fail "$name's /usr/share/doc/$name is not a link to kelvoran-common's"
  fi
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian on $name: $(grep -v 'root privileges' "$work/lintian.log")"
}

check_package kelvoran amd64 "kelvoran-common libc6 libqt6gui6 libqt6widgets6" \
  usr/bin/kelvoran usr/bin/kelvoran-info usr/bin/kelvoran-thumbnailer \
  usr/share/applications/kelvoran.desktop usr/share/thumbnailers/kelvoran.thumbnailer \
  usr/share/metainfo/org.kelvoran.Kelvoran.metainfo.xml usr/share/man/man1/kelvoran.1.gz \
  usr/share/man/man1/kelvoran-thumbnailer.1.gz usr/share/icons/hicolor/scalable/apps/kelvoran.svg
check_package kelvoran-common all "shared-mime-info" usr/share/mime/packages/kelvoran-pds.xml
expected=2

# triggered_by PACKAGE FOLDER: whether the installed PACKAGE's dpkg trigger
# watches FOLDER, so that installing a file there brings its cache up to date.
triggered_by() {
  grep -qx "interest-noawait $2" /var/lib/dpkg/info/"$1".triggers 2>/dev/null ||
    fail "$1's trigger does not watch $2"
}
triggered_by shared-mime-info /usr/share/mime/packages
if [ "$with_pixbuf" = 1 ]; then
  loaders="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/gdk-pixbuf-2.0/2.10.0/loaders"
  check_package kelvoran-pixbuf-loader amd64 "kelvoran-common libgdk-pixbuf-2.0-0" "$loaders/libpixbufloader-pds.so"
  triggered_by "libgdk-pixbuf-2.0-0:$(dpkg-architecture -qDEB_HOST_ARCH)" "/$loaders"
  expected=$((expected + 1))
fi
if [ "$with_qt5" = 1 ]; then
  check_package kelvoran-qt5-imageformats amd64 "kelvoran-common libqt5gui5" \
    "usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qt5/plugins/imageformats/libkelvoran-pds.so"
  expected=$((expected + 1))
fi
made=$(cd "$work" && ls ./*.deb | wc -l)
if [ "$with_kio" = 1 ]; then
  check_package kelvoran-kio-thumbnailer amd64 "kelvoran-common libkf6kiogui6" \
    "usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qt6/plugins/kf6/thumbcreator/kelvoranpdsthumbnail.so"
  expected=$((expected + 1))
fi
[ "$made" = $expected ] || fail "CPack made $made packages, not $expected: $(cd "$work" && ls ./*.deb)"
finish "$made packages of version $version, MIT-licensed, lintian finds no error"
