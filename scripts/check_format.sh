#!/usr/bin/env bash
# Checks that every C++ source is formatted as .clang-format says; names the
# files that are not and exits 1. To fix one: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=()
while IFS= read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files '*.cpp' '*.h')
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not formatted: %s\n' "${bad[@]}" >&2
  echo "check_format: ${#bad[@]} file(s) differ from .clang-format (clang-format -i FILE)" >&2
  exit 1
fi
echo "check_format: every C++ source is formatted"
