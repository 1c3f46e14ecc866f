#!/usr/bin/env bash
# Installs what is missing, builds the Release build, and starts the instrument simulator and the station
# (the demo in build/demo/). Without a display it runs the same demo on a virtual screen and keeps
# screenshots (scripts/headless-demo.sh).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/lib.sh
scripts/install-deps.sh run
kvr7_configure build Release -DKVR7_TESTS=OFF
cmake --build build -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -x scripts/headless-demo.sh ]; then
  exec scripts/headless-demo.sh build
fi
exec scripts/demo.sh build "$@"
