#!/usr/bin/env bash
# A user's install of the gdk-pixbuf loader, registered with the README's
# own commands: the loader lands under the prefix where pkg-config's path
# says, and gdk-pixbuf-thumbnailer then makes a thumbnail of a Voyager file.
# usage: pixbuf_install.sh CMAKE BUILD_DIR README CORPUS_DIR [PRELOAD]
set -euo pipefail
cmake_cmd=$1 build=$2 readme=$3 corpus=$4 preload=${5:-}
source "$(dirname "$0")/../desktop/common.sh" pixbuf-install
needs gdk-pixbuf-thumbnailer update-mime-database

export HOME=$work/home
unset XDG_DATA_HOME XDG_DATA_DIRS GDK_PIXBUF_MODULE_FILE
mkdir -p "$HOME"
"$cmake_cmd" --install "$build" --prefix "$HOME/.local" >/dev/null
moduledir=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
prefix=$(pkg-config --variable=prefix gdk-pixbuf-2.0)
[ -f "$HOME/.local/${moduledir#"$prefix"/}/libpixbufloader-pds.so" ] ||
  fail "no loader in $HOME/.local/${moduledir#"$prefix"/}: $(find "$HOME/.local" -name '*.so')"

# The README's commands, as written there.
commands=$(sed -n '/^    .*gdk-pixbuf-query-loaders/,/^    export GDK_PIXBUF_MODULE_FILE/p' "$readme" | sed 's/^    //')
[ -n "$commands" ] || fail "no registration commands in $readme"
if [ -n "$preload" ]; then
  commands=${commands//\/usr\/lib\/x86_64-linux-gnu\/gdk-pixbuf-2.0\/gdk-pixbuf-query-loaders/env LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 \/usr\/lib\/x86_64-linux-gnu\/gdk-pixbuf-2.0\/gdk-pixbuf-query-loaders}
fi
eval "$commands"
update-mime-database "$HOME/.local/share/mime" >/dev/null 2>&1 || fail "update-mime-database failed"
grep -q '"image/x-pds"' "$GDK_PIXBUF_MODULE_FILE" || fail "the cache lists no PDS loader"
grep -q 'libpixbufloader-bmp' "$GDK_PIXBUF_MODULE_FILE" ||
  fail "the cache lost Debian's loaders"

cp "$corpus/pds/voyager/c4369805.imq" "$work/voyager.imq"
${preload:+env LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0} \
  gdk-pixbuf-thumbnailer -s 64 "$work/voyager.imq" "$work/thumb.png" 2>"$work/thumbnailer.log" ||
  fail "gdk-pixbuf-thumbnailer failed: $(cat "$work/thumbnailer.log")"
[ "$(head -c 8 "$work/thumb.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG"
finish "a user's install registers the loader as the README says"
