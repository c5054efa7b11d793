#!/usr/bin/env bash
# The loader in the programs that use gdk-pixbuf, as installed: a loader
# cache of Debian's loaders and ours, and the PDS MIME type, both in a
# folder of this run's own. gdk-pixbuf-thumbnailer makes a thumbnail of a
# Voyager image and fails on a cut-short one; eog, under an Xvfb display and
# a session bus of its own, shows the image pixel for pixel.
# usage: pixbuf_clients.sh MODULE KELVORAN_INFO QUERY_LOADERS MIME_XML CORPUS_DIR IMAGES_PY [PRELOAD]
set -euo pipefail
module=$1 info=$2 query=$3 mime_xml=$4 corpus=$5 images=$6 preload=${7:-}
for tool in gdk-pixbuf-thumbnailer eog Xvfb xwd xdotool dbus-run-session update-mime-database python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done
source "$(dirname "$0")/../desktop/corpus.sh"
skip_without_corpus "$corpus"
voyager=$corpus/pds/voyager/c3495731.imq

source "$(dirname "$0")/../desktop/session.sh" pixbuf

source "$(dirname "$0")/pixbuf_home.sh"
cp "$voyager" "$work/voyager.imq"
"$info" --ppm "$work/expect.ppm" "$voyager" >/dev/null || fail "kelvoran-info cannot load $voyager"

# gdk-pixbuf-thumbnailer: a thumbnail of 128 pixels a side, which is the
# image scaled down (its mean brightness that of the image's, and not one
# flat grey).
with_module gdk-pixbuf-thumbnailer -s 128 "$work/voyager.imq" "$work/thumb.png" 2>"$work/thumbnailer.log" ||
  fail "gdk-pixbuf-thumbnailer failed"
thumb=$(identify -regard-warnings -format '%m %wx%h %[fx:mean*255] %[fx:standard_deviation*255]' "$work/thumb.png" 2>&1) ||
  fail "the thumbnail does not read: $thumb"
image=$(identify -format '%[fx:mean*255]' "$work/expect.ppm")
read -r format size mean spread <<<"$thumb"
echo "thumbnail mean $mean, image mean $image"
[ "$format $size" = "PNG 128x128" ] || fail "the thumbnail is $format $size, not a 128x128 PNG"
awk -v a="$mean" -v b="$image" -v s="$spread" 'BEGIN { exit !((a - b < 2 && b - a < 2) && s > 5) }' ||
  fail "the thumbnail's brightness ($mean, spread $spread) is not the image's ($image)"
# A file cut short inside its label is refused, with no thumbnail and no crash.
head -c 2000 "$voyager" >"$work/cut.imq"
rc=0
with_module gdk-pixbuf-thumbnailer -s 128 "$work/cut.imq" "$work/cut.png" 2>"$work/cut.log" || rc=$?
[ $rc != 0 ] && [ $rc -lt 128 ] || fail "gdk-pixbuf-thumbnailer on a cut-short file: exit status $rc"
[ ! -e "$work/cut.png" ] || fail "a thumbnail of a cut-short file"

# eog with the sanitizers' run times preloaded hangs in its own start-up
# (gettext's lock, before any image is opened): in the sanitized build the
# loader's pixels are held by the test programs that link the sanitizers.
if [ -n "$preload" ]; then
  echo "gdk-pixbuf-thumbnailer passed; eog is checked in the build without the sanitizers"
  exit 0
fi

# A display of our own.
source "$(dirname "$0")/../desktop/xvfb.sh"
start_xvfb 1600x1400x24
export DISPLAY=$display GDK_BACKEND=x11 NO_AT_BRIDGE=1
# eog's settings from a key file of this run's own: no side pane beside the
# image, so the screen holds the whole of it.
export GSETTINGS_BACKEND=keyfile
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
printf '[org/gnome/eog/ui]\nsidebar=false\nimage-gallery=false\nstatusbar=false\n' \
  >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"

# eog in a session bus of its own, on the image at its own size (the
# screen holds it whole); the screen is read until the image is on it.
start_in_bus eog 20 eog --new-instance "$work/voyager.imq"
eog=$started
# eog makes its first window smaller than the image; once the window is
# there it is made large enough for the image at its own size.
eog_window() { xdotool search --onlyvisible --name '^voyager\.imq' | head -1; }
until_ok 40 eog_window || fail "no eog window within 40 s"
xdotool windowsize "$(eog_window)" 1200 1100 || fail "cannot resize eog's window"
await_image eog "$eog" "$images" "$work/expect.ppm" 40
echo "gdk-pixbuf clients passed on $display"
