#!/usr/bin/env bash
# Loupe, GNOME's image viewer, with the glycin loader of this build: under
# an Xvfb display of its own (the first free one, from -displayfd) and a
# session bus of its own, it shows a Voyager image pixel for pixel as
# kelvoran-info --ppm makes it. Loupe is on Debian 13 on; elsewhere the
# check is skipped.
# usage: loupe_test.sh KELVORAN_INFO GLYCIN_DATA_DIR MIME_XML CORPUS_DIR FIND_IMAGE
set -euo pipefail
info=$1 data_dir=$2 mime_xml=$3 corpus=$4 find_image=$5
command -v loupe >/dev/null || { echo "no Loupe here (it is GNOME's viewer from Debian 13 on)"; exit 77; }
for tool in Xvfb xdotool xwd dbus-run-session update-mime-database python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done
here=$(dirname "$0")
source "$here/../../desktop/corpus.sh"
skip_without_corpus "$corpus"
voyager=$corpus/pds/voyager/c3495731.imq
source "$here/../../desktop/session.sh" loupe

# A home of this run's own with the PDS type; the build's loader beside
# Debian's through XDG_DATA_DIRS.
own_home "$mime_xml" "$data_dir:/usr/share"
cp "$voyager" "$work/voyager.imq"
"$info" --ppm "$work/expect.ppm" "$voyager" >/dev/null || fail "kelvoran-info cannot load $voyager"

# A display of our own.
source "$here/../../desktop/xvfb.sh"
start_xvfb 1600x1400x24
export DISPLAY=$display GDK_BACKEND=x11 GSK_RENDERER=cairo NO_AT_BRIDGE=1 GTK_A11Y=none
export GSETTINGS_BACKEND=keyfile

start_in_bus Loupe 30 loupe "$work/voyager.imq"
loupe=$started
# Loupe's window large enough for the image at its own size.
loupe_window() { xdotool search --onlyvisible --class loupe | head -1; }
until_ok 60 loupe_window || fail "no Loupe window within 60 s"
xdotool windowsize "$(loupe_window)" 1400 1300 || fail "cannot resize Loupe's window"
await_image Loupe "$loupe" "$find_image" "$work/expect.ppm" 90
echo "Loupe shows the Voyager image through the glycin loader, pixel for pixel, on $display"
