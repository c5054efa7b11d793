#!/usr/bin/env bash
# The Debian packages, made by CPack from the install components, as the
# build lists them (desktop/packages.txt): the viewer's, kelvoran-common
# with the MIME type, and those of the loader and the plugins that are
# built. Each holds its files under /usr; its version is the changelog's
# with the mark of the Debian release it was built on; it depends on the
# package of every library its programs and modules need, as this system
# provides them, and on nothing else but kelvoran-common (the loader and
# the plugins nothing of the viewer's); and the whole set is lintian-clean,
# to the pedantic tags. All of them, the program, its man pages, the
# changelog and the metainfo give one version and one licence.
# usage: deb_test.sh CPACK BUILD_DIR SOURCE_DIR KELVORAN
set -euo pipefail
cpack_cmd=$1 build=$2 src=$3 kelvoran=$4
source "$(dirname "$0")/common.sh" deb
needs dpkg-deb dpkg-shlibdeps dpkg-parsechangelog dpkg-query readelf lintian fakeroot appstreamcli

(cd "$build" && "$cpack_cmd" -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }

# The version: the program's own word for it first.
mkdir "$work/cwd"
version=$(cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/cwd" "$kelvoran" --version)
version=${version#kelvoran }
[[ $version =~ ^[0-9]+(\.[0-9]+)+$ ]] || fail "kelvoran --version gave '$version'"
changelog=$(dpkg-parsechangelog -l "$src/desktop/debian/changelog" -S Version)
[ "${changelog%-*}" = "$version" ] || fail "the changelog's latest entry is $changelog, the program $version"
metainfo="$src/desktop/org.kelvoran.Kelvoran.metainfo.xml"
release=$(grep -m1 -o '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the metainfo's latest release is $release, the program $version"
for page in "$src"/desktop/man/*.1; do
  grep -q "^\.TH .* \"Kelvoran $version\" " "$page" || fail "$(basename "$page") does not say Kelvoran $version"
done

# The packages' version: the changelog's, marked with the release on
# Debian (1.0.002-1~deb13), and the changelog they carry says so.
# shellcheck disable=SC1091
os_id=$(. /etc/os-release && echo "${ID:-}") os_version=$(. /etc/os-release && echo "${VERSION_ID:-}")
package_version=$changelog
[ "$os_id" = debian ] && [[ $os_version =~ ^[0-9]+$ ]] && package_version="$changelog~deb$os_version"
# What kelvoran-common replaces and breaks is an older viewer, never this one.
common_deb="$work/kelvoran-common_${package_version}_all.deb"
if [ -f "$common_deb" ]; then
  for field in Replaces Breaks; do
    relation=$(dpkg-deb -f "$common_deb" "$field")
    [[ $relation =~ ^kelvoran\ \(\<\<\ ([^\)]+)\)$ ]] || { fail "kelvoran-common's $field is '$relation'"; continue; }
    dpkg --compare-versions "$package_version" lt "${BASH_REMATCH[1]}" &&
      fail "kelvoran-common's $field: $relation holds for this very viewer, $package_version"
  done
fi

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

host_arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# provider SONAME: the package of this system that holds the library the
# dynamic linker finds for SONAME (libqt5gui5 on Debian 12, libqt5gui5t64
# on Debian 13), without its architecture.
provider() {
  local path candidate owner
  path=$(ldconfig -p | awk -v so="$1" '$1 == so && /x86-64/ { print $NF; exit }')
  [ -n "$path" ] || return 1
  # dpkg knows a file by the path its package gave, before or after the
  # merge of /lib into /usr.
  for candidate in "$path" "$(realpath "$path")" "/usr${path#/usr}" "${path#/usr}"; do
    owner=$(dpkg-query -S "$candidate" 2>/dev/null | head -1) || continue
    [ -n "$owner" ] && { echo "${owner%%:*}"; return 0; }
  done
  return 1
}

# check_libraries NAME DEB ALLOWED: every library that the package's ELF
# files need is provided by a package its Depends names, and every package
# its Depends names provides one of them or is in ALLOWED (space-separated).
check_libraries() {
  local name=$1 deb=$2 allowed=$3 tree="$work/tree/$1" so p depends entry first
  local -A needed=()
  mkdir -p "$tree"
  dpkg-deb -x "$deb" "$tree"
  while IFS= read -r -d '' f; do
    [ "$(head -c4 "$f" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
    for so in $(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      p=$(provider "$so") || { fail "$name: no package of this system provides $so"; continue; }
      needed[$p]=1
    done
  done < <(find "$tree" -type f -print0)
  depends=$(dpkg-deb -f "$deb" Depends)
  # Every package that Depends names, alternatives too, one a line.
  local names
  names=$(sed 's/ *([^)]*)//g; s/ *[,|] */\n/g' <<<"$depends")
  for p in "${!needed[@]}"; do
    grep -Fxq "$p" <<<"$names" || fail "$name: Depends lacks $p, whose library it needs: $depends"
  done
  while IFS= read -r entry; do
    [ -n "$entry" ] || continue
    first=${entry%% *}
    [ -n "${needed[$first]:-}" ] && continue
    [[ " $allowed " == *" $first "* ]] && continue
    fail "$name depends on $first, which none of its libraries needs: $depends"
  done < <(sed 's/, /\n/g' <<<"$depends")
}

# check_package NAME ARCH ALLOWED FILES...: the package's fields, its
# dependencies (check_libraries), its files, copyright and changelog.
check_package() {
  local name=$1 arch=$2 allowed=$3
  shift 3
  local deb="$work/${name}_${package_version}_$arch.deb"
  [ -f "$deb" ] || { fail "no $(basename "$deb"); CPack made: $(cd "$work" && ls ./*.deb)"; return; }
  [ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "$name: Package is $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$package_version" ] ||
    fail "$name: Version is $(dpkg-deb -f "$deb" Version), not $package_version"
  check_libraries "$name" "$deb" "$allowed"
  if [ "$name" != kelvoran-common ]; then
    grep -Eq "(^|, )kelvoran-common \(= ${package_version//./\\.}\)(,|$)" <<<"$(dpkg-deb -f "$deb" Depends)" ||
      fail "$name does not depend on kelvoran-common of its own version: $(dpkg-deb -f "$deb" Depends)"
  fi
  local contents f
  contents=$(dpkg-deb -c "$deb")
  for f in "$@"; do
    grep -q " \./$f\$" <<<"$contents" || fail "$name lacks /$f"
  done
  # Its copyright and changelog, or (depending on it) kelvoran-common's.
  if [ "$name" = kelvoran ] || [ "$name" = kelvoran-common ]; then
    for f in "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.Debian.gz"; do
      grep -q " \./$f\$" <<<"$contents" || fail "$name lacks /$f"
    done
    cmp -s <(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$name/copyright") "$copyright" ||
      fail "$name's copyright file is not desktop/debian/copyright"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$name/changelog.Debian.gz" | gunzip >"$work/changelog"
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$package_version" ] ||
      fail "$name's changelog is of $(dpkg-parsechangelog -l "$work/changelog" -S Version), not $package_version"
    cmp -s <(tail -n +2 "$work/changelog") <(tail -n +2 "$src/desktop/debian/changelog") ||
      fail "$name's changelog is not desktop/debian/changelog below its first line"
  else
    grep -q " \./usr/share/doc/$name -> kelvoran-common\$" <<<"$contents" ||
      fail "$name's /usr/share/doc/$name is not a link to kelvoran-common's"
  fi
}

# The metainfo, as appstream judges the viewer's installed tree: valid, or
# (appstream 1.0) failed for want of a homepage alone, which then, and only
# then, the package's lintian override answers.
check_metainfo() {
  local tree="$work/tree/kelvoran" override="$work/tree/kelvoran/usr/share/lintian/overrides/kelvoran" others
  if appstreamcli validate-tree --no-net "$tree" >"$work/appstream.log" 2>&1; then
    [ ! -e "$override" ] || fail "kelvoran overrides lintian's appstream check, which passes"
    return
  fi
  others=$(grep -E '^ *[EW]: ' "$work/appstream.log" | grep -v ': url-homepage-missing$') || true
  [ -z "$others" ] || fail "appstream finds more than the missing homepage in kelvoran's tree: $others"
  grep -qx 'kelvoran: appstream-metadata-validation-failed' "$override" 2>/dev/null ||
    fail "appstream fails kelvoran's metainfo for want of a homepage, and no lintian override says so"
}

# triggered_by PACKAGE FOLDER: whether the installed PACKAGE's dpkg trigger
# watches FOLDER, so that installing a file there brings its cache up to date.
triggered_by() {
  grep -qx "interest-noawait $2" /var/lib/dpkg/info/"$1".triggers 2>/dev/null ||
    fail "$1's trigger does not watch $2"
}
# qt_plugins N: Qt N's plugin folder, as that Qt says.
qt_plugins() {
  if command -v "qtpaths$1" >/dev/null; then
    "qtpaths$1" --query QT_INSTALL_PLUGINS
  else
    "/usr/lib/qt$1/bin/qmake" -query QT_INSTALL_PLUGINS
  fi
}

manifest="$build/desktop/packages.txt"
[ -s "$manifest" ] || fail "the build lists no package in $manifest"
while read -r name arch; do
  [ "$arch" = any ] && arch=$host_arch
  case $name in
    kelvoran)
      check_package kelvoran "$arch" kelvoran-common \
        usr/bin/kelvoran usr/bin/kelvoran-info usr/bin/kelvoran-thumbnailer \
        usr/share/applications/kelvoran.desktop usr/share/thumbnailers/kelvoran.thumbnailer \
        usr/share/metainfo/org.kelvoran.Kelvoran.metainfo.xml usr/share/man/man1/kelvoran.1.gz \
        usr/share/man/man1/kelvoran-thumbnailer.1.gz usr/share/icons/hicolor/scalable/apps/kelvoran.svg
      check_metainfo ;;
    kelvoran-common)
      check_package kelvoran-common "$arch" shared-mime-info usr/share/mime/packages/kelvoran-pds.xml
      triggered_by shared-mime-info /usr/share/mime/packages ;;
    kelvoran-pixbuf-loader)
      loaders="usr/lib/$multiarch/gdk-pixbuf-2.0/2.10.0/loaders"
      check_package kelvoran-pixbuf-loader "$arch" kelvoran-common "$loaders/libpixbufloader-pds.so"
      triggered_by "libgdk-pixbuf-2.0-0:$host_arch" "/$loaders" ;;
    kelvoran-qt[0-9]-imageformats)
      major=${name#kelvoran-qt}
      major=${major%%-*}
      plugins=$(qt_plugins "$major") || fail "Qt $major does not say where its plugins are"
      check_package "$name" "$arch" kelvoran-common "${plugins#/}/imageformats/libkelvoran-pds.so" ;;
    kelvoran-glycin-loader)
      # glycin runs its loaders in bubblewrap.
      check_package "$name" "$arch" "kelvoran-common bubblewrap" \
        "usr/libexec/glycin-loaders/1+/kelvoran-glycin-loader" "usr/share/glycin-loaders/1+/conf.d/kelvoran-pds.conf" \
        "usr/share/glycin-loaders/2+/conf.d/kelvoran-pds.conf" ;;
    kelvoran-kio-thumbnailer)
      plugins=$(qt_plugins 6) || fail "Qt 6 does not say where its plugins are"
      check_package "$name" "$arch" kelvoran-common "${plugins#/}/kf6/thumbcreator/kelvoranpdsthumbnail.so" ;;
    *)
      check_package "$name" "$arch" kelvoran-common ;;
  esac
done <"$manifest"
for name in kelvoran kelvoran-common; do
  grep -q "^$name " "$manifest" || fail "the build makes no package $name"
done
expected=$(wc -l <"$manifest")
made=$(cd "$work" && ls ./*.deb | wc -l)
[ "$made" = "$expected" ] || fail "CPack made $made packages, not the $expected of $manifest: $(cd "$work" && ls ./*.deb)"

# All together, as one source's packages, so that lintian follows the doc
# links between them; root's warning about itself aside.
lintian -E -I --pedantic "$work"/*.deb 2>&1 | grep -v '^running with root privileges is not recommended!$' \
  >"$work/lintian.log" || true
[ -s "$work/lintian.log" ] && fail "lintian -E -I --pedantic: $(cat "$work/lintian.log")"
finish "$made packages of version $package_version, MIT-licensed, each depending on its libraries' packages; lintian finds nothing, to the pedantic tags"
