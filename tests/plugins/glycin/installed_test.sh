#!/usr/bin/env bash
# The loader as its package installs it: the install component put under
# /usr in a mount namespace of this check's own (bind mounts over glycin's
# two folders, gone with the namespace, so nothing is left on the system),
# then every load of gly_loads.py through glycin's sandbox, which sees only
# /usr. Needs root and glycin (Debian 13 on); elsewhere it is skipped.
# usage: installed_test.sh CMAKE BUILD_DIR KELVORAN_INFO MIME_XML CORPUS_DIR SEEDS_DIR
set -euo pipefail
cmake=$1 build=$2 info=$3 mime_xml=$4 corpus=$5 seeds=$6
[ -d /usr/share/glycin-loaders/1+/conf.d ] || { echo "no glycin here (Debian 13 on has it)"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "installing under /usr in a mount namespace needs root"; exit 77; }
command -v unshare >/dev/null || { echo "missing unshare (util-linux)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvoran-glycin-installed-XXXXXX")
trap 'rm -rf "$work"' EXIT
DESTDIR=$work/root "$cmake" --install "$build" --component glycin-loader --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
staged=$work/root/usr
[ -x "$staged/libexec/glycin-loaders/1+/kelvoran-glycin-loader" ] || { echo "FAIL: no loader installed"; exit 1; }
grep -qx 'Exec=/usr/libexec/glycin-loaders/1+/kelvoran-glycin-loader' \
  "$staged/share/glycin-loaders/1+/conf.d/kelvoran-pds.conf" || { echo "FAIL: the key file names another path"; exit 1; }
# Debian's own loaders beside ours, as on a system with both packages.
cp -a /usr/libexec/glycin-loaders/. "$staged/libexec/glycin-loaders/"
cp -a /usr/share/glycin-loaders/. "$staged/share/glycin-loaders/"
here=$(cd "$(dirname "$0")" && pwd)
unshare --mount --propagation private bash -c '
  set -e
  staged=$1; shift
  mount --bind "$staged/libexec/glycin-loaders" /usr/libexec/glycin-loaders
  mount --bind "$staged/share/glycin-loaders" /usr/share/glycin-loaders
  exec python3 "$@"' sh "$staged" "$here/gly_loads.py" /usr/libexec/glycin-loaders/1+/kelvoran-glycin-loader \
  "$info" /usr/share "$mime_xml" "$corpus" "$seeds" sandboxed
