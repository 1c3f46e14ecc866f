#!/usr/bin/env bash
# Runs a Windows program built here under the project's private Wine: CMake's CMAKE_CROSSCOMPILING_EMULATOR,
# so ctest runs the Windows test programs as it runs the Linux ones.
#   scripts/windows/wine-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../windows-env.sh"
kvr7_wine_init
exec "$KVR7_WINE" "$@"
