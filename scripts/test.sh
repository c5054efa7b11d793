#!/usr/bin/env bash
# Builds Kelvoran and runs every test: once with AddressSanitizer and
# UndefinedBehaviorSanitizer, once as shipped. The last lines are CTest's summary.
# The tests read the corpus of real files from $KELVORAN_CORPUS_DIR, else from
# ../shared/corpus beside the repository; without it they skip, saying so.
set -euo pipefail
# Made absolute from where the script was started: each test runs in a
# folder of its own.
if [ -n "${KELVORAN_CORPUS_DIR:-}" ]; then
  KELVORAN_CORPUS_DIR=$(realpath -m -- "$KELVORAN_CORPUS_DIR")
  export KELVORAN_CORPUS_DIR
fi
cd "$(dirname "$0")/.."
corpus=${KELVORAN_CORPUS_DIR:-$(realpath -m ../shared/corpus)}
[ -f "$corpus/bmp/expect.tsv" ] && [ -f "$corpus/gif/expect.tsv" ] && [ -f "$corpus/pds/expect.tsv" ] ||
  echo "test: no corpus of real files in $corpus: the tests that need it will be skipped (KELVORAN_CORPUS_DIR names its folder)"
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVORAN_SANITIZE=ON -DKELVORAN_BENCH=OFF -DKELVORAN_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$jobs"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORAN_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
