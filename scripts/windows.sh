#!/usr/bin/env bash
# The station for 64-bit Windows in one command, from a fresh clone of this repository on Debian 12: installs
# the cross compilers, Wine and NSIS, builds Qt for Windows into the cache outside the tree (or reuses it),
# makes a Release build of kvr7-station.exe, kvr7-sim.exe, kvr7-report.exe and kvr7-lab.exe in
# build-windows/ and packs them with everything they need into the installer and the zip. Runs as root or
# through sudo.
#
#   scripts/windows.sh        # leaves build-windows/kvr7-station-VERSION-win64.exe and .zip
#
# The first run on a machine builds Qt (half an hour on two free cores, see docs/windows-build-notes.md);
# later runs reuse it. scripts/windows/check-installer.sh installs the installer in a Wine prefix of its
# own and takes readings from the simulator with the installed station.
set -euo pipefail
started=$(date +%s)
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
say() { printf 'windows: %s\n' "$*" >&2; }

scripts/windows-qt.sh >&2

build=$(readlink -m "${KVR7_WINDOWS_BUILD:-$repo/build-windows}")
version=$(sed -nE 's/^project\(kvr7_station VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { say "no version in the top CMakeLists.txt's project()"; exit 1; }
nice=(nice -n "${KVR7_WINDOWS_NICE:-10}")
# The one Windows build (with the tests where scripts/windows/test.sh has built them: nothing to redo).
KVR7_WINDOWS_BUILD=$build scripts/windows/build.sh >&2

rm -f "$build/kvr7-station-$version-win64.exe" "$build/kvr7-station-$version-win64.zip"
(cd "$build" && "${nice[@]}" cpack -G "NSIS;ZIP" >&2)
for f in "$build/kvr7-station-$version-win64.exe" "$build/kvr7-station-$version-win64.zip"; do
  [ -f "$f" ] || { say "cpack made no $(basename "$f")"; exit 1; }
  say "$(basename "$f"): $(du -k "$f" | cut -f1) KiB"
done
s=$(( $(date +%s) - started ))
say "done in $((s / 60)) min $((s % 60)) s"
echo "$build/kvr7-station-$version-win64.exe"
echo "$build/kvr7-station-$version-win64.zip"
