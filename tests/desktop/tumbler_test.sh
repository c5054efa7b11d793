#!/usr/bin/env bash
# Debian's tumbler, the thumbnail service of Xfce's file manager, makes the
# normal and large thumbnails of the build's PDS sample and of every Voyager
# image of the corpus through the thumbnailer's shipped entry. It runs in a
# session bus of its own, started by D-Bus activation as a desktop starts
# it, with its data, cache and home in a folder of this test's: the entry
# is the one the package installs, finding the built thumbnailer on PATH,
# and the MIME database holds the system's types and image/x-pds.
# usage: tumbler_test.sh THUMBNAILER SOURCE_DIR SAMPLE_DIR CORPUS_DIR LIBRARY_ARCHITECTURE
set -euo pipefail
thumbnailer=$1 src=$2 samples=$3 corpus=${KELVORAN_CORPUS_DIR:-$4} arch=$5
source "$(dirname "$0")/common.sh" tumbler
needs dbus-run-session gdbus dbus-monitor stdbuf update-mime-database python3 convert identify
tumblerd=/usr/lib/$arch/tumbler-1/tumblerd
[ -x "$tumblerd" ] || { echo "missing $tumblerd (scripts/setup.sh installs tumbler)"; exit 1; }

share="$work/share"
mkdir -p "$share/thumbnailers" "$share/mime/packages" "$work/home" "$work/cache" "$work/config/tumbler"
ln -s "$src/desktop/kelvoran.thumbnailer" "$share/thumbnailers/kelvoran.thumbnailer"
[ "$(basename "$thumbnailer")" = kelvoran-thumbnailer ] || { echo "$thumbnailer is not kelvoran-thumbnailer"; exit 1; }
path="$(dirname "$thumbnailer"):$PATH"
cp /usr/share/mime/packages/freedesktop.org.xml "$src/desktop/kelvoran-pds.xml" "$share/mime/packages/"
update-mime-database "$share/mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log"; exit 1; }
# tumbler's own image thumbnailer would take image/x-pds too once a
# gdk-pixbuf loader for it is installed: off here, so that this test is of
# the thumbnailer's entry alone.
sed '/^\[PixbufThumbnailer\]/,/^\[/s/^Disabled=false/Disabled=true/' /etc/xdg/tumbler/tumbler.rc \
  >"$work/config/tumbler/tumbler.rc"

# Without the corpus the sample alone is tried, and the run says so; a run
# that requires the corpus ($KELVORAN_REQUIRE_CORPUS) fails instead.
files=("$samples/sample.imq")
corpus_missing=""
if [ -f "$corpus/pds/expect.tsv" ]; then
  files+=("$corpus"/pds/voyager/*.imq)
  [ ${#files[@]} -ge 4 ] && [ -f "${files[1]}" ] || fail "no Voyager images in $corpus/pds/voyager"
else
  corpus_missing="no corpus of real files in $corpus; set KELVORAN_CORPUS_DIR to its folder"
  case "${KELVORAN_REQUIRE_CORPUS:-}" in
    "" | 0 | [Oo][Ff][Ff] | [Nn][Oo] | [Ff][Aa][Ll][Ss][Ee]) ;;
    *) fail "$corpus_missing (KELVORAN_REQUIRE_CORPUS is set)" ;;
  esac
fi

# In the session: for each flavour, queue every file at once, then wait,
# bounded, until Finished arrives for that request (tumbler has written or
# given up on each file by then).
cat >"$work/session.sh" <<'EOF'
set -euo pipefail
work=$1
shift
uris="" mimes=""
for f in "$@"; do
  uri=$(python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).absolute().as_uri())' "$f")
  uris+="${uris:+, }'$uri'" mimes+="${mimes:+, }'image/x-pds'"
done
# until_seen SECONDS COMMAND...: true once the command succeeds, false
# when it has not within the time.
until_seen() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
# tumbler sends its signals to the caller alone: a monitor sees them, once
# the bus has made it one (it then loses its own name).
stdbuf -oL dbus-monitor --session "type='signal',interface='org.freedesktop.thumbnails.Thumbnailer1'" \
  >"$work/signals.log" 2>&1 &
monitor=$!
trap 'kill $monitor 2>/dev/null || true' EXIT
monitoring() { grep -q 'member=NameLost$' "$work/signals.log"; }
until_seen 30 monitoring || { echo "dbus-monitor did not start within 30 s"; exit 1; }
finished() { grep -A1 'member=Finished$' "$work/signals.log" | grep -qx "   uint32 $1"; }
for flavor in normal large; do
  reply=$(gdbus call --session --timeout 60 --dest org.freedesktop.thumbnails.Thumbnailer1 \
    --object-path /org/freedesktop/thumbnails/Thumbnailer1 \
    --method org.freedesktop.thumbnails.Thumbnailer1.Queue "[$uris]" "[$mimes]" "$flavor" default 0)
  handle=$(sed -E 's/^\(uint32 ([0-9]+),\)$/\1/' <<<"$reply")
  echo "$flavor: handle $handle" >>"$work/queued.log"
  until_seen 120 finished "$handle" || { echo "no Finished for the $flavor request within 120 s"; exit 1; }
done
EOF
(cd "$work" && env -i PATH="$path" HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
  XDG_DATA_DIRS="$share" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
  XDG_CONFIG_DIRS="$work/config" XDG_RUNTIME_DIR="$work/home" \
  dbus-run-session -- bash "$work/session.sh" "$work" "${files[@]}") >"$work/session.log" 2>&1 ||
  fail "the session failed: $(tail -5 "$work/session.log")"

# thumbnail_of FILE FOLDER SIZE: prints the path of FILE's thumbnail in
# FOLDER, a whole PNG (ImageMagick reads it without a warning) named by the
# MD5 of the file's URI, at most SIZE pixels a side, whose Thumb::URI and
# Thumb::MTime name the file as it is now; or says what is wrong and fails.
thumbnail_of() {
  local uri thumb dims format w h seconds micro mtime
  uri=$(python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).absolute().as_uri())' "$1")
  thumb="$2/$(printf %s "$uri" | md5sum | cut -d' ' -f1).png"
  [ -f "$thumb" ] || { echo "no $thumb"; return 1; }
  dims=$(identify -regard-warnings -format '%m %w %h' "$thumb" 2>&1) || { echo "$thumb: $dims"; return 1; }
  read -r format w h <<<"$dims"
  [ "$format" = PNG ] && [ "$w" -le "$3" ] && [ "$h" -le "$3" ] ||
    { echo "$thumb is $dims, not a PNG of at most $3 pixels a side"; return 1; }
  [ "$(identify -format '%[Thumb::URI]' "$thumb")" = "$uri" ] ||
    { echo "$thumb: Thumb::URI $(identify -format '%[Thumb::URI]' "$thumb"), not $uri"; return 1; }
  # The file's mtime in seconds, or (as tumbler 4.18 writes it) to the
  # microsecond.
  seconds=$(stat -c %Y "$1") micro=$(($(stat -c %.6Y "$1" | sed 's/.*\.//; s/^0*//') + 0))
  mtime=$(identify -format '%[Thumb::MTime]' "$thumb")
  [ "$mtime" = "$seconds" ] || [ "$mtime" = "$(printf '%s.%06d' "$seconds" "$micro")" ] ||
    { echo "$thumb: Thumb::MTime $mtime, not $seconds.$(printf %06d "$micro")"; return 1; }
  echo "$thumb"
}

# Each thumbnail is as above, and its size and pixels are the thumbnailer's
# own for the flavour.
for f in "${files[@]}"; do
  for flavor in normal:128 large:256; do
    size=${flavor#*:} flavor=${flavor%:*}
    report=$(thumbnail_of "$f" "$work/cache/thumbnails/$flavor" "$size" 2>&1) ||
      { fail "$(basename "$f") $flavor: $report"; continue; }
    "$thumbnailer" -s "$size" "$f" "$work/own.png" || { fail "the thumbnailer failed on $f"; continue; }
    [ "$(identify -format '%wx%h' "$report")" = "$(identify -format '%wx%h' "$work/own.png")" ] &&
      [ "$(convert "$report" rgb:- | md5sum)" = "$(convert "$work/own.png" rgb:- | md5sum)" ] ||
      fail "$(basename "$f") $flavor: the size or pixels are not the thumbnailer's"
  done
done
[ $failed = 0 ] || { echo "tumbler said:"; grep -A6 -E 'member=(Error|Finished)$' "$work/signals.log" || true; }
[ $failed = 0 ] || exit 1
if [ -n "$corpus_missing" ]; then
  echo "tumbler made both flavours of the sample; the Voyager images were skipped: $corpus_missing"
  exit 77
fi
finish "tumbler made both flavours of the sample and $((${#files[@]} - 1)) Voyager images"
