#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays every regression file,
# then fuzzes each target for the given seconds (default 60) from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/setup.sh
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVORAN_FUZZ=ON -DKELVORAN_SANITIZE=ON -DKELVORAN_VIEWER=OFF -DBUILD_TESTING=OFF -DKELVORAN_WERROR=ON \
  -DKELVORAN_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1
shopt -s nullglob
for fuzzer in build-fuzz/fuzz/*_fuzz; do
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
  KELVORAN_MEMORY_CAP=33554432 "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=10 -print_final_stats=0 "${dict[@]}" -artifact_prefix="$work/" "$work" "${seeds[@]}" 2>&1 | tail -3
  rm -rf "$work"
done
