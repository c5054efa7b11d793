# A home of the check's own, with the PDS MIME type in its database and a
# gdk-pixbuf loader cache of Debian's loaders and ours, as a user's install
# has them. A program without the sanitizers loads a sanitized module only
# with their run times loaded first: `with_module` runs a command so.
# usage: source pixbuf_home.sh after session.sh, with `module`, `query`,
# `mime_xml` and `preload` set; exports GDK_PIXBUF_MODULE_FILE and the XDG
# folders.
own_home "$mime_xml" /usr/share
with_module() {
  if [ -n "$preload" ]; then
    LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 "$@"
  else
    "$@"
  fi
}
system_loaders=$(dirname "$query")/2.10.0/loaders
with_module "$query" "$system_loaders"/*.so "$module" >"$work/loaders.cache" 2>"$work/query.log" ||
  fail "gdk-pixbuf-query-loaders failed"
grep -q '"image/x-pds"' "$work/loaders.cache" || fail "the cache lists no image/x-pds: $(cat "$work/loaders.cache")"
export GDK_PIXBUF_MODULE_FILE=$work/loaders.cache
