#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays every regression file,
# then fuzzes each target for the given seconds (default 60) from its seeds:
# every target the build makes, or those named after the seconds.
# $KELVORAN_FUZZ_BUILD names the build folder (default build-fuzz).
# usage: fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
only=("$@")
build=${KELVORAN_FUZZ_BUILD:-build-fuzz}
bash scripts/setup.sh
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVORAN_FUZZ=ON -DKELVORAN_SANITIZE=ON -DKELVORAN_VIEWER=OFF -DBUILD_TESTING=OFF -DKELVORAN_WERROR=ON \
  -DKELVORAN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1
shopt -s nullglob
fuzzers=("$build"/fuzz/*_fuzz)
if [ ${#only[@]} -gt 0 ]; then
  fuzzers=()
  for target in "${only[@]}"; do
    [ -x "$build/fuzz/$target" ] || {
      echo "fuzz: the build makes no target $target" >&2
      exit 1
    }
    fuzzers+=("$build/fuzz/$target")
  done
fi
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  # Another build of a source (the Qt plugin's for Qt 6) shares its seeds.
  [ -f "$fuzzer.source" ] && name=$(cat "$fuzzer.source")
  regressions=(fuzz/regressions/"$name"/*)
  if [ ${#regressions[@]} -gt 0 ]; then
    "$fuzzer" -rss_limit_mb=2048 "${regressions[@]}" >/dev/null 2>&1 || {
      echo "fuzz: $(basename "$fuzzer") fails on a regression file" >&2
      "$fuzzer" -rss_limit_mb=2048 "${regressions[@]}" 2>&1 | tail -40 >&2
      exit 1
    }
  fi
  work=$(mktemp -d)
  seeds=()
  [ -d fuzz/seeds/"$name" ] && seeds=(fuzz/seeds/"$name")
  dict=()
  [ -f fuzz/dicts/"$name".dict ] && dict=(-dict=fuzz/dicts/"$name".dict)
  echo "fuzz: $(basename "$fuzzer") for ${seconds}s"
  # The last lines say how it went; a failure shows what it found, and why.
  rc=0
  KELVORAN_MEMORY_CAP=33554432 "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=10 -print_final_stats=0 "${dict[@]}" -artifact_prefix="$work/" "$work" "${seeds[@]}" \
    >"$work.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "fuzz: $(basename "$fuzzer") failed (exit $rc):" >&2
    { grep -v '^#[0-9]' "$work.log" || true; } | tail -60 >&2
    rm -rf "$work" "$work.log"
    exit "$rc"
  fi
  tail -3 "$work.log"
  rm -rf "$work" "$work.log"
done
