#!/usr/bin/env bash
# Stands in for the KIO plug-in's tests in a build without KF6's KIO: a
# skip where the release has no KF6 (Debian 12), a failure where it has.
. /etc/os-release 2>/dev/null || true
if [ "${ID:-}" = debian ] && [ "${VERSION_ID:-0}" -ge 13 ] 2>/dev/null; then
  echo "FAIL: KF6 KIO (libkf6kio-dev) was not found at build time on Debian ${VERSION_ID}, so the KIO plug-in was not built"
  exit 1
fi
echo "skipped: no KF6 KIO at build time (Debian 12 has none; the KIO thumbnail plug-in is built on Debian 13)"
exit 77
