#!/usr/bin/env bash
# The module shows its host Qt's entry points and nothing else: the core it
# carries (GlobalAlloc, CDocument...) can never bind to a host's symbols of
# the same name, nor theirs to it.
# usage: qt_exports_test.sh MODULE ENTRY_POINT...
set -euo pipefail
module=$1
shift
command -v nm >/dev/null || { echo "missing nm (scripts/setup.sh installs build-essential)"; exit 1; }
exported=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$exported" != "$expected" ]; then
  echo "FAIL: $module exports:"
  echo "$exported"
  exit 1
fi
echo "$module exports only $*"
