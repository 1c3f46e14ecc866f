#!/usr/bin/env bash
# The one Windows build: Release, as the installer ships it. The tests under Wine (scripts/windows/test.sh)
# and the installer and zip (scripts/windows.sh) both come from it, so the libraries are compiled once and
# the tests run the code that is shipped.
#   scripts/windows/build.sh [--tests]     # KVR7_WINDOWS_BUILD=DIR moves it (default build-windows/)
# --tests adds the test programs; without it a new build folder has none, and an existing one keeps what
# it has. Run scripts/windows-qt.sh first (the toolchain and the Windows Qt).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(readlink -m "${KVR7_WINDOWS_BUILD:-$repo/build-windows}")
tests=()
if [ "${1:-}" == --tests ]; then
  tests=(-DKVR7_TESTS=ON)
elif [ ! -f "$build/CMakeCache.txt" ]; then
  tests=(-DKVR7_TESTS=OFF)
fi
# Two shared cores: the build yields to interactive work.
nice=(nice -n "${KVR7_WINDOWS_NICE:-10}")
"${nice[@]}" cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKVR7_WERROR=ON "${tests[@]}" >/dev/null
"${nice[@]}" cmake --build "$build" -j"$(nproc)"
