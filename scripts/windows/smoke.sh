#!/usr/bin/env bash
# Builds scripts/windows/smoke with the Windows toolchain and runs it under Wine: offscreen, then with the
# windows platform plugin on a virtual screen, of which it takes a screenshot.
#   scripts/windows/smoke.sh [BUILD_DIR]      (default build-windows-smoke/; run scripts/windows-qt.sh first)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$(readlink -m "${1:-$repo/build-windows-smoke}")
. "$repo/scripts/windows-env.sh"
. "$repo/scripts/lib.sh"
[ -f "$KVR7_WINDOWS_QT/lib/cmake/Qt6/Qt6Config.cmake" ] || { echo "smoke: no Windows Qt in $KVR7_WINDOWS_QT" >&2; exit 1; }

cmake -S "$repo/scripts/windows/smoke" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$out"
kvr7_wine_init
exe=$out/kvr7-winsmoke.exe

echo "== offscreen"
QT_QPA_PLATFORM=offscreen "$KVR7_WINE" "$exe" --seconds 1 --grab "$(kvr7_winpath "$out/offscreen-grab.png")"

echo "== windows plugin on Xvfb"
kvr7_xvfb_pid=
trap '[ -z "$kvr7_xvfb_pid" ] || kill "$kvr7_xvfb_pid" 2>/dev/null || true' EXIT
kvr7_start_xvfb 800x500x24 || exit 1
QT_QPA_PLATFORM=windows "$KVR7_WINE" "$exe" --seconds 8 \
  --grab "$(kvr7_winpath "$out/windows-grab.png")" &
app=$!
sleep 6
import -display "$DISPLAY" -window root "$out/windows-screen.png"
status=0
wait "$app" || status=$?
wineserver -w
echo "screenshots: $out/windows-screen.png $out/offscreen-grab.png $out/windows-grab.png"
exit "$status"
