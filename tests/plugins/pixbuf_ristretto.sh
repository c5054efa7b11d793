#!/usr/bin/env bash
# Ristretto shows a Voyager image through the loader, pixel for pixel, once
# the user's libmagic knows the type as desktop/kelvoran-pds.magic gives it
# (in ~/.magic): Ristretto 0.12 takes a file's type from libmagic before
# GIO, and libmagic's own database gives PDS images no type, so without
# these lines it refuses them as an "Unsupported mime type".
# usage: pixbuf_ristretto.sh MODULE KELVORAN_INFO QUERY_LOADERS MIME_XML MAGIC CORPUS_DIR FIND_IMAGE
set -euo pipefail
module=$1 info=$2 query=$3 mime_xml=$4 magic=$5 corpus=$6 find_image=$7 preload=""
for tool in ristretto Xvfb xwd xdotool dbus-run-session update-mime-database python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done
source "$(dirname "$0")/../desktop/corpus.sh"
skip_without_corpus "$corpus"
voyager=$corpus/pds/voyager/c3495731.imq

source "$(dirname "$0")/../desktop/session.sh" ristretto
source "$(dirname "$0")/pixbuf_home.sh"
cp "$magic" "$HOME/.magic"
cp "$voyager" "$work/voyager.imq"
"$info" --ppm "$work/expect.ppm" "$voyager" >/dev/null || fail "kelvoran-info cannot load $voyager"

# A display of our own, large enough for the image at its
# own size beside Ristretto's thumbnail bar.
source "$(dirname "$0")/../desktop/xvfb.sh"
start_xvfb 1600x1400x24
export DISPLAY=$display GDK_BACKEND=x11 NO_AT_BRIDGE=1

start_in_bus Ristretto 20 ristretto "$work/voyager.imq"
ristretto=$started
# Ristretto's window is smaller than the image at first, and the image is
# scaled down to it; in a window large enough it is shown at its own size.
ristretto_window() { xdotool search --onlyvisible --name '^voyager\.imq' | head -1; }
until_ok 40 ristretto_window || fail "no Ristretto window within 40 s (it refuses a file it cannot type)"
xdotool windowsize "$(ristretto_window)" 1400 1200 || fail "cannot resize Ristretto's window"
await_image "Ristretto $(ristretto --version 2>/dev/null | head -1 | awk '{print $2}')" "$ristretto" "$find_image" \
  "$work/expect.ppm" 40
echo "Ristretto showed the Voyager image on $display"
