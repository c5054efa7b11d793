#!/usr/bin/env bash
# Builds Kelvoran and opens the sample image the build makes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/app/kelvoran ]; then
  exec build/app/kelvoran "$PWD/build/sample/sample.bmp"
fi
exec build/tools/kelvoran-info build/sample/sample.bmp
