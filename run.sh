#!/usr/bin/env bash
# Installs what is missing, builds the Release build and starts the station.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVR7_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/kvr7-station
